// WSQ streams for the file and byte-array tests, and what the core decoder makes of them.
#pragma once

#include <cstring>
#include <string>

#include "common/wsq_fixtures.h"
#include "wsq/decoder.h"

namespace rp::test {

// A 64 x 64 stream with some coefficients, so that its picture is not flat.
inline Bytes wsq_stream(const StreamOptions& o = {}) {
  std::vector<int16_t> coeffs(600);
  for (size_t i = 0; i < coeffs.size(); ++i) coeffs[i] = static_cast<int16_t>((i * 37) % 41) - 20;
  return make_stream(64, 64, coeffs, o);
}

// The stream with the NIST_COM block's "PPI" field renamed: its decode fails.
inline Bytes without_ppi_field(Bytes b) {
  for (size_t i = 0; i + 4 < b.size(); ++i)
    if (std::memcmp(&b[i], "\nPPI ", 5) == 0) b[i + 3] = 'X';
  return b;
}

// The gray picture (top row first) the core decoder makes of a stream.
inline std::vector<uint8_t> decoded_gray(const Bytes& stream, int32_t* ppi = nullptr) {
  uint8_t* data = nullptr;
  int32_t w, h, d, p, lossy, enc, sw;
  EXPECT_EQ(wsq::wsq_decode_mem(data, w, h, d, p, lossy, enc, sw, stream.data(), static_cast<int32_t>(stream.size())),
            0);
  std::vector<uint8_t> gray(data, data + static_cast<size_t>(w) * static_cast<size_t>(h));
  std::free(data);
  if (ppi) *ppi = p;
  return gray;
}

// Decodes a WSQ file with the core decoder: picture, ppi, Software field and last comment.
struct DecodedFile {
  std::vector<uint8_t> gray;
  int32_t width = 0, height = 0, ppi = 0, software = 0;
  std::string comment;
};
inline DecodedFile decode_file(const std::vector<uint8_t>& bytes) {
  DecodedFile f;
  uint8_t* data = nullptr;
  int32_t d, lossy, enc;
  if (wsq::wsq_decode_mem(data, f.width, f.height, d, f.ppi, lossy, enc, f.software, bytes.data(),
                          static_cast<int32_t>(bytes.size())) != 0) {
    ADD_FAILURE() << "not a WSQ stream";
    return f;
  }
  f.gray.assign(data, data + static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
  std::free(data);
  wsq::HeaderComments c;
  EXPECT_EQ(wsq::read_header_comments(c, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  f.comment = c.last_text;
  return f;
}

// The gray picture a 24-bit bitmap shows (each pixel's three bytes must agree), top row first.
inline std::vector<uint8_t> gray_of(const raster::Image& im) {
  std::vector<uint8_t> gray;
  for (int32_t r = 0; r < im.height; ++r)
    for (int32_t x = 0; x < im.width; ++x) {
      const raster::Rgbq p = raster::pixel_at(im, x, im.height - 1 - r);
      EXPECT_TRUE(p.r == p.g && p.g == p.b);
      gray.push_back(p.g);
    }
  return gray;
}

}  // namespace rp::test
