// Pictures, comparisons and peer tools shared by the codec tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "raster/codec_common.h"
#include "raster/codec_pnm.h"
#include "tests/common/file_bytes.h"

namespace rp::test {

using raster::CodecStatus;
using raster::Image;
using raster::Rgbq;

// A picture of the given depth whose pixels differ from their neighbours and whose colours
// cover the range; palette images use `colours` entries of a colourful palette.
inline Image pattern(int32_t width, int32_t height, int32_t bpp, uint32_t seed = 1, bool gray = false) {
  Image im;
  EXPECT_TRUE(raster::create_image(im, width, height, bpp));
  uint32_t s = seed * 2654435761u + 12345;
  auto next = [&] { return s = s * 1103515245u + 12345u, static_cast<uint8_t>(s >> 16); };
  if (bpp <= 8 && !gray) {
    for (size_t i = 0; i < im.palette.size(); ++i) im.palette[i] = {next(), next(), next(), 0};
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = im.row(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t v = static_cast<uint8_t>((x * 7 + y * 13) ^ next());
      switch (bpp) {
        case 1: if (v & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>(x & 1 ? v & 15 : (v & 15) << 4); break;
        case 8: row[x] = v; break;
        case 24: row[3 * x] = v, row[3 * x + 1] = next(), row[3 * x + 2] = static_cast<uint8_t>(x * 255 / width); break;
        case 32: row[4 * x] = v, row[4 * x + 1] = next(), row[4 * x + 2] = next(), row[4 * x + 3] = next(); break;
      }
      if (gray && bpp >= 24) row[x * bpp / 8 + 1] = row[x * bpp / 8 + 2] = row[x * bpp / 8];
    }
  }
  return im;
}

// Every pixel as blue, green, red, alpha (alpha 255 unless 32 bits), top row first.
inline std::vector<Rgbq> pixels(const Image& im, bool keep_alpha = false) {
  std::vector<Rgbq> out;
  for (int32_t r = 0; r < im.height; ++r)
    for (int32_t x = 0; x < im.width; ++x) {
      Rgbq p = raster::pixel_at(im, x, im.height - 1 - r);
      if (!keep_alpha) p.reserved = 255;
      out.push_back(p);
    }
  return out;
}

// Largest difference of any colour channel between two pictures of equal size (256 when
// the sizes differ).
inline int max_difference(const Image& a, const Image& b, bool alpha = false) {
  if (a.width != b.width || a.height != b.height) return 256;
  const auto pa = pixels(a, alpha), pb = pixels(b, alpha);
  int worst = 0;
  for (size_t i = 0; i < pa.size(); ++i) {
    worst = std::max({worst, std::abs(pa[i].r - pb[i].r), std::abs(pa[i].g - pb[i].g), std::abs(pa[i].b - pb[i].b),
                      std::abs(pa[i].reserved - pb[i].reserved)});
  }
  return worst;
}

inline ::testing::AssertionResult same_pixels(const Image& a, const Image& b, bool alpha = false) {
  if (a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure() << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
  const auto pa = pixels(a, alpha), pb = pixels(b, alpha);
  for (size_t i = 0; i < pa.size(); ++i)
    if (!(pa[i] == pb[i]))
      return ::testing::AssertionFailure()
             << "pixel " << i % a.width << "," << i / a.width << ": (" << int(pa[i].r) << "," << int(pa[i].g) << ","
             << int(pa[i].b) << "," << int(pa[i].reserved) << ") vs (" << int(pb[i].r) << "," << int(pb[i].g) << ","
             << int(pb[i].b) << "," << int(pb[i].reserved) << ")";
  return ::testing::AssertionSuccess();
}

// A fresh folder for one test's files, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "rp_formats_XXXXXX";
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool have_tool(const char* path) { return access(path, X_OK) == 0; }

// Debian's ImageMagick, explicitly: another "convert" may come first on the path.
inline constexpr char kConvert[] = "/usr/bin/convert";

#define RP_NEED_TOOL(path) \
  if (!::rp::test::have_tool(path)) GTEST_SKIP() << path << " is not installed"

// Runs a shell command quietly; true when it exits with 0.
inline bool run(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

// Puts each value in place of its key ("{in}", "{out}", ...) wherever it stands.
inline std::string fill(std::string command, std::initializer_list<std::pair<std::string, std::string>> values) {
  for (const auto& [key, value] : values)
    for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
  return command;
}

inline std::vector<uint8_t> load(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file_bytes(path, bytes)) << path;
  return bytes;
}

inline void save(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(write_file_bytes(path, bytes)) << path;
}

// Reads a PNM that a peer tool wrote.
inline Image load_pnm(const std::string& path) {
  const auto bytes = load(path);
  Image im;
  EXPECT_EQ(raster::read_pnm(bytes.data(), bytes.size(), im), CodecStatus::Ok) << path;
  return im;
}

// Writes a picture as a binary any-map for a peer tool to start from.
inline void save_pnm(const std::string& path, const Image& im) {
  std::vector<uint8_t> bytes;
  ASSERT_EQ(raster::write_pnm(im, bytes), CodecStatus::Ok);
  save(path, bytes);
}

}  // namespace rp::test
