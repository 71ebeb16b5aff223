// Every codec reads back what it writes: same pixels for lossless formats, close ones for
// lossy formats, and the depth each codec promises.
#include <gtest/gtest.h>

#include <set>

#include "tests/raster/formats/codecs.h"
#include "tests/raster/formats/helpers.h"

namespace rp::test {
namespace {

// Builds the source picture for a case by its kind name. Named kinds come from the helpers, and
// any other name falls through to a 24-bit picture drawn here. For "smooth24" at 37 x 23, pixel x
// = 36 gets a first channel of 36 * 255 / 37 = 248, so no channel reaches 255, and the third
// channel stays at or below 122.
Image picture(const std::string& kind, int32_t w, int32_t h) {
  if (kind == "bw1") return bilevel(w, h);
  if (kind == "pal4") return pattern(w, h, 4, 7);
  if (kind == "pal8") return pattern(w, h, 8, 9);
  if (kind == "gray8") return gray8(w, h);
  if (kind == "rgb24") return pattern(w, h, 24, 11);
  if (kind == "rgba32") return pattern(w, h, 32, 13);
  Image im;
  // EXPECT only records a failure, so the loop below still runs on whatever create_image left
  // behind.
  EXPECT_TRUE(raster::create_image(im, w, h, 24));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // row() supplies the start of each stored row, so any row padding is skipped, and each pixel
      // takes 3 bytes.
      uint8_t* p = im.row(y) + 3 * x;
      if (kind == "few24") {  // 48 colours
        // Channel values 0/80/160/240, 0/80/160/240 and 0/120/240 give 4 * 4 * 3 = 48 colours.
        // That is few enough for the 8-bit GIF read-back in the table to be exact.
        p[0] = static_cast<uint8_t>((x % 4) * 80), p[1] = static_cast<uint8_t>((y % 4) * 80), p[2] = static_cast<uint8_t>(((x + y) % 3) * 120);
      } else {  // "smooth24": gentle gradients
        p[0] = static_cast<uint8_t>(x * 255 / w), p[1] = static_cast<uint8_t>(y * 255 / h), p[2] = static_cast<uint8_t>((x + y) * 127 / (w + h));
      }
    }
  return im;
}

struct Case {
  const char* codec;
  const char* kind;
  // Depth can differ from the source: bmp rgba32 reads back at 24 bits, and pcx bw1 reads back at
  // 8.
  int32_t bpp;          // depth read back
  // 0 selects the exact same_pixels check; any other value bounds max_difference, checked only on
  // pictures at least 16 x 16.
  int tolerance = 0;    // largest channel difference allowed
  bool alpha = false;   // alpha must survive too
};

// Only the two jpg rows carry a tolerance, and only the rows marked true compare alpha. mng reads
// every kind back at 24 bits.
const Case kCases[] = {
    {"bmp", "bw1", 1},        {"bmp", "pal4", 4},          {"bmp", "pal8", 8},
    {"bmp", "gray8", 8},      {"bmp", "rgb24", 24},        {"bmp", "rgba32", 24},
    {"tga", "pal4", 8},       {"tga", "pal8", 8},          {"tga", "gray8", 8},
    {"tga", "rgb24", 24},     {"tga", "rgba32", 32, 0, true},
    {"rle.tga", "pal8", 8},   {"rle.tga", "gray8", 8},     {"rle.tga", "rgb24", 24},
    {"rle.tga", "few24", 24}, {"rle.tga", "rgba32", 32, 0, true},
    {"pcx", "bw1", 8},        {"pcx", "pal4", 8},          {"pcx", "pal8", 8},
    {"pcx", "rgb24", 24},     {"pcx", "few24", 24},        {"pcx", "rgba32", 24},
    {"sgi", "gray8", 8},      {"sgi", "pal8", 24},         {"sgi", "rgb24", 24},
    {"sgi", "few24", 24},     {"sgi", "rgba32", 32, 0, true},
    {"verbatim.sgi", "gray8", 8}, {"verbatim.sgi", "rgb24", 24}, {"verbatim.sgi", "rgba32", 32, 0, true},
    {"ras", "bw1", 8},        {"ras", "pal8", 8},          {"ras", "rgb24", 24},
    {"ras", "rgba32", 24},
    {"wbmp", "bw1", 1},
    {"pgx", "gray8", 8},
    {"pnm", "bw1", 1},        {"pnm", "gray8", 8},         {"pnm", "pal8", 24},
    {"pnm", "rgb24", 24},
    {"png", "bw1", 8},        {"png", "pal4", 8},          {"png", "pal8", 8},
    {"png", "gray8", 8},      {"png", "rgb24", 24},        {"png", "rgba32", 32, 0, true},
    {"tif", "bw1", 1},        {"tif", "pal4", 8},          {"tif", "pal8", 8},
    {"tif", "gray8", 8},      {"tif", "rgb24", 24},        {"tif", "rgba32", 32, 0, true},
    {"gif", "bw1", 8},        {"gif", "pal8", 8},          {"gif", "gray8", 8},
    {"gif", "few24", 8},
    {"mng", "gray8", 24},     {"mng", "rgb24", 24},        {"mng", "pal8", 24},
    {"jp2", "gray8", 8},      {"jp2", "rgb24", 24},        {"j2k", "gray8", 8},
    {"j2k", "rgb24", 24},     {"j2k", "pal4", 24},
    {"jpg", "smooth24", 24, 10}, {"jpg", "gray8", 8, 60},
};

// Lets gtest print a case as "codec kind" in failure messages instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.codec << " " << c.kind; }

class RoundTrip : public ::testing::TestWithParam<Case> {};

// Per size: write, check that detect_format names the codec's format, read back, then check depth,
// pixels and, for gray, the ramp palette.
TEST_P(RoundTrip, ReadsBackWhatItWrote) {
  const Case& c = GetParam();
  const Codec& codec = test::codec(c.codec);
  // Odd sizes exercise row padding; 1 x 1 the smallest picture.
  for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{64, 2}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Image in = picture(c.kind, w, h);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(codec.write(in, bytes), CodecStatus::Ok);
    // Kept non-fatal so the read-back is still tried when detection disagrees.
    EXPECT_EQ(raster::detect_format(bytes.data(), bytes.size()), codec.format);
    Image out;
    ASSERT_EQ(codec.read(bytes.data(), bytes.size(), out), CodecStatus::Ok);
    EXPECT_EQ(out.bpp, c.bpp);
    if (c.tolerance == 0) {
      EXPECT_TRUE(same_pixels(in, out, c.alpha));
    } else if (w >= 16 && h >= 16) {  // lossy coding of a tiny picture says little
      EXPECT_LE(max_difference(in, out), c.tolerance);
    }
    // Skipped where a gray source reads back at 24 bits, as with mng.
    if (std::string(c.kind) == "gray8" && out.bpp == 8) {
      EXPECT_TRUE(raster::is_gray_ramp(out));
    }
  }
}

// gtest test names take only letters, digits and underscores, so "rle.tga" with "pal8" becomes
// "rle_tga_pal8". Each codec and kind pair appears once in the table, so names stay unique.
INSTANTIATE_TEST_SUITE_P(Codecs, RoundTrip, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = std::string(info.param.codec) + "_" + info.param.kind;
  for (char& ch : n)
    if (ch == '.') ch = '_';
  return n;
});

TEST(RoundTrip, ResolutionSurvivesWhereTheFormatKeepsIt) {
  for (const char* name : {"bmp", "png", "tif", "jpg", "pcx"}) {
    SCOPED_TRACE(name);
    Image in = pattern(8, 8, 24);
    // Different x and y values catch a writer or reader that swaps the two fields.
    in.xdpi = 500, in.ydpi = 250;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(codec(name).write(in, bytes), CodecStatus::Ok);
    Image out;
    ASSERT_EQ(codec(name).read(bytes.data(), bytes.size(), out), CodecStatus::Ok);
    EXPECT_EQ(out.xdpi, 500);
    EXPECT_EQ(out.ydpi, 250);
  }
}

// What no writer takes: an empty picture.
TEST(RoundTrip, WritersRefuseAnEmptyPicture) {
  for (const Codec& c : codecs()) {
    // Starts non-empty so the test can see that a refusing writer clears its output.
    std::vector<uint8_t> bytes{1};
    EXPECT_NE(c.write(Image{}, bytes), CodecStatus::Ok) << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
  }
}

}  // namespace
}  // namespace rp::test
