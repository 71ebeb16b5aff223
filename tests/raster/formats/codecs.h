// Every codec behind one signature, for the table-driven tests.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/codec_bmp.h"
#include "raster/codec_gif.h"
#include "raster/codec_ico.h"
#include "raster/codec_jpeg.h"
#include "raster/codec_jpeg2000.h"
#include "raster/codec_mng.h"
#include "raster/codec_pcx.h"
#include "raster/codec_pgx.h"
#include "raster/codec_png.h"
#include "raster/codec_pnm.h"
#include "raster/codec_ras.h"
#include "raster/codec_raw.h"
#include "raster/codec_sgi.h"
#include "raster/codec_tga.h"
#include "raster/codec_tiff.h"
#include "raster/codec_wbmp.h"
#include "raster/detect.h"
#include "tests/raster/formats/helpers.h"

namespace rp::test {

using Reader = std::function<CodecStatus(const uint8_t*, size_t, Image&)>;
using Writer = std::function<CodecStatus(const Image&, std::vector<uint8_t>&)>;

// Each entry gives one codec a common reader and writer signature; the lambdas fix the extra
// arguments of writers that take more, so "tga" and "rle.tga" differ only in the flag passed to
// write_tga, and "jp2" and "j2k" only in the Jpeg2000Kind.
struct Codec {
  std::string name;  // also the file extension peers know it by
  Reader read;
  Writer write;
  // Not unique per entry: tga and rle.tga share Format::Tga, sgi and verbatim.sgi share
  // Format::Sgi, so only name tells entries apart.
  raster::Format format;
};

inline const std::vector<Codec>& codecs() {
  using namespace raster;
  // A function-local static, built once on the first call and returned by reference, so references
  // into it stay valid for the whole run.
  static const std::vector<Codec> all = {
      {"bmp", read_bmp, write_bmp, Format::Bmp},
      {"tga", read_tga, [](const Image& i, std::vector<uint8_t>& o) { return write_tga(i, o, false); }, Format::Tga},
      {"rle.tga", read_tga, [](const Image& i, std::vector<uint8_t>& o) { return write_tga(i, o, true); }, Format::Tga},
      {"pcx", read_pcx, write_pcx, Format::Pcx},
      {"sgi", read_sgi, [](const Image& i, std::vector<uint8_t>& o) { return write_sgi(i, o, false); }, Format::Sgi},
      {"verbatim.sgi", read_sgi, [](const Image& i, std::vector<uint8_t>& o) { return write_sgi(i, o, true); },
       Format::Sgi},
      {"ras", read_ras, write_ras, Format::Ras},
      {"wbmp", read_wbmp, write_wbmp, Format::Wbmp},
      {"pgx", read_pgx, write_pgx, Format::Pgx},
      {"pnm", read_pnm, write_pnm, Format::Pnm},
      {"png", read_png, write_png, Format::Png},
      {"tif", read_tiff, [](const Image& i, std::vector<uint8_t>& o) { return write_tiff(i, o); }, Format::Tiff},
      {"gif", read_gif, write_gif, Format::Gif},
      {"mng", read_mng, write_mng, Format::Mng},
      {"jp2", read_jpeg2000,
       [](const Image& i, std::vector<uint8_t>& o) { return write_jpeg2000(i, Jpeg2000Kind::Jp2, 1, o); },
       Format::Jp2},
      {"j2k", read_jpeg2000,
       [](const Image& i, std::vector<uint8_t>& o) { return write_jpeg2000(i, Jpeg2000Kind::J2k, 1, o); },
       Format::J2k},
      {"jpg", read_jpeg, [](const Image& i, std::vector<uint8_t>& o) { return write_jpeg(i, o); }, Format::Jpeg},
  };
  return all;
}

// Linear search for an exact name match; an unknown name throws rather than returning a default,
// so codec("jpeg") throws because the table's entry is "jpg".
inline const Codec& codec(const std::string& name) {
  for (const Codec& c : codecs())
    if (c.name == name) return c;
  throw std::runtime_error("no codec " + name);
}

// A 1-bit picture with the palette black, white.
inline Image bilevel(int32_t w, int32_t h, uint32_t seed = 3) {
  Image im = pattern(w, h, 1, seed);
  // Replaces the random palette that pattern gives 1-bit pictures, so bit 0 shows black and bit 1
  // shows white.
  im.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  return im;
}

// An 8-bit picture with the gray ramp.
inline Image gray8(int32_t w, int32_t h, uint32_t seed = 5) { return pattern(w, h, 8, seed, true); }

// An 8-bit picture using 64 colours of its palette: few enough that no tool reduces them.
inline Image pal64(int32_t w, int32_t h) {
  Image im = pattern(w, h, 8, 29);
  // Keeps every index within the first 64 palette entries; a byte of 0xC7, for example, becomes
  // 0x07.
  for (auto& b : im.bits) b &= 63;
  return im;
}

// A 24-bit picture of smooth colour ramps, for the lossy formats.
inline Image smooth24(int32_t w, int32_t h) {
  Image im;
  // EXPECT, not ASSERT, because gtest's ASSERT macros can only return from void functions.
  EXPECT_TRUE(raster::create_image(im, w, h, 24));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = im.row(y) + 3 * x;
      // Each channel stays below 255: with w = 100, x = 99 gives 99 * 255 / 100 = 252, and the
      // third channel stays under 127 because x + y < w + h.
      p[0] = static_cast<uint8_t>(x * 255 / w), p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = static_cast<uint8_t>((x + y) * 127 / (w + h));
    }
  return im;
}

}  // namespace rp::test
