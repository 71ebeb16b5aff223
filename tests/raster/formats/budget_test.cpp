// Small files that declare enormous work: every reader refuses them before the library behind
// it allocates or loops, and still reads the ordinary pictures of its kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/raster/formats/codecs.h"
#include "tests/raster/formats/helpers.h"

namespace rp::test {
namespace {

using namespace raster;

// The hostile files are kept with the picture fuzzer's regressions, which replays them too.
std::vector<uint8_t> fixture(const char* name) {
  const auto bytes = load(std::string(RIDGEPAK_SOURCE_DIR) + "/fuzz/regressions/kit_read/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

}  // namespace

// Code streams of a few bytes to 49 KB that declare tens of thousands of components or tiles,
// or blocks of one sample: OpenJPEG would take gigabytes for them.
TEST(Jpeg2000Budget, DeclaredWorkIsRefusedBeforeDecoding) {
  for (const char* name : {"j2k-16384-components.j2k", "j2k-65025-tiles.j2k", "j2k-16384-square.j2k",
                           "j2k-one-sample-precincts.j2k", "jp2-4096-components.jp2"}) {
    SCOPED_TRACE(name);
    const auto bytes = fixture(name);
    EXPECT_GT(jpeg2000_working_bytes(bytes.data(), bytes.size(), 3), kJpeg2000Budget);
    Image out;
    EXPECT_EQ(read_jpeg2000(bytes.data(), bytes.size(), out), CodecStatus::BadSize);
    EXPECT_FALSE(out.valid());
  }
}

// The budget follows the declared sizes: a 9000 x 9000 RGB picture with the usual blocks fits,
// the same picture with 4 x 4 blocks or at 16384 x 16384 does not.
TEST(Jpeg2000Budget, OrdinaryPicturesFit) {
  // SOC, SIZ of one tile and `comps` 8-bit components, COD with the given block exponents.
  const auto stream = [](uint32_t side, uint16_t comps, uint8_t block) {
    std::vector<uint8_t> b = {0xFF, 0x4F, 0xFF, 0x51};
    auto u16 = [&](uint32_t v) { b.push_back(static_cast<uint8_t>(v >> 8)), b.push_back(static_cast<uint8_t>(v)); };
    auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    u16(38 + 3 * comps);
    u16(0);
    for (uint32_t v : {side, side, 0u, 0u, side, side, 0u, 0u}) u32(v);
    u16(comps);
    for (uint16_t c = 0; c < comps; ++c) b.insert(b.end(), {7, 1, 1});
    b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, block, block, 0, 1, 0xFF, 0xD9});
    return b;
  };
  struct Case {
    uint32_t side;
    uint16_t comps;
    uint8_t block;
    bool fits;
  } cases[] = {
      {9000, 3, 4, true}, {11000, 1, 4, true}, {9000, 3, 0, false}, {16384, 1, 4, false}, {2048, 300, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " x " + std::to_string(c.comps));
    const auto b = stream(c.side, c.comps, c.block);
    EXPECT_EQ(jpeg2000_working_bytes(b.data(), b.size(), 3) <= kJpeg2000Budget, c.fits);
  }
}

// A code stream of five components shows the first three, with and without the component
// transform (which ties the three to the rest: then all five are decoded).
TEST(Jpeg2000Budget, ExtraComponentsAreLeftOut) {
  RP_NEED_TOOL("/usr/bin/opj_compress");
  TempDir dir;
  const int32_t w = 24, h = 16, comps = 5;
  std::vector<uint8_t> planes(static_cast<size_t>(w) * h * comps);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 37 + i / 7);
  save(dir.file("in.raw"), planes);
  for (const char* transform : {"0", "1"}) {
    SCOPED_TRACE(std::string("transform ") + transform);
    ASSERT_TRUE(run("opj_compress -i " + dir.file("in.raw") + " -F 24,16,5,8,u -n 3 -mct " + transform + " -o " +
                    dir.file("o.j2k")));
    const auto bytes = load(dir.file("o.j2k"));
    bool shown_only = true;
    EXPECT_LT(jpeg2000_working_bytes(bytes.data(), bytes.size(), 3, &shown_only), uint64_t{1} << 20);
    EXPECT_EQ(shown_only, transform[0] == '0');
    Image out;
    ASSERT_EQ(read_jpeg2000(bytes.data(), bytes.size(), out), CodecStatus::Ok);
    ASSERT_EQ(out.bpp, 24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x, plane = static_cast<size_t>(w) * h;
        const Rgbq p = pixel_at(out, x, h - 1 - y);
        ASSERT_EQ(p.r, planes[i]);
        ASSERT_EQ(p.g, planes[plane + i]);
        ASSERT_EQ(p.b, planes[2 * plane + i]);
      }
  }
}

// Pictures above the tiling threshold are written a tile at a time; losslessly they read
// back unchanged, edge tiles included. (Smooth pictures: they code fast.)
TEST(Jpeg2000Budget, LargePicturesAreWrittenInTiles) {
  const int32_t w = 4201, h = 1001;  // past 2^22 pixels; five tiles across, one down and a row
  ASSERT_GT(uint64_t{w} * h, kJpeg2000TiledAbove);
  const std::pair<int32_t, Jpeg2000Kind> cases[] = {{8, Jpeg2000Kind::J2k}, {24, Jpeg2000Kind::Jp2}};
  for (const auto& [bpp, kind] : cases) {
    SCOPED_TRACE(bpp);
    Image in = gray8(1, 1);
    ASSERT_TRUE(create_image(in, w, h, bpp));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w * bpp / 8; ++x) in.row(y)[x] = static_cast<uint8_t>((x / 3 + y / 2) ^ (x % 3) * 40);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(write_jpeg2000(in, kind, 1, bytes), CodecStatus::Ok);
    Image back;
    ASSERT_EQ(read_jpeg2000(bytes.data(), bytes.size(), back), CodecStatus::Ok);
    EXPECT_TRUE(same_pixels(in, back));
  }
}

// MNG files that loop for ever (2^31 - 1 iterations of a frame without delay, two such loops
// nested, a TERM chunk repeating the whole animation): the reader shows the first frame and
// stops at once.
TEST(MngBudget, FirstFrameThenStop) {
  for (const char* name : {"mng-endless-loop.mng", "mng-nested-loops.mng", "mng-term-repeat.mng"}) {
    SCOPED_TRACE(name);
    const auto bytes = fixture(name);
    Image out;
    ASSERT_EQ(read_mng(bytes.data(), bytes.size(), out), CodecStatus::Ok);
    ASSERT_EQ(out.width, 1);
    ASSERT_EQ(out.height, 1);
    const Rgbq p = pixel_at(out, 0, 0);
    EXPECT_EQ(p.r, 0x80);
    EXPECT_EQ(p.g, 0x80);
    EXPECT_EQ(p.b, 0x80);
  }
}

// Stopping at the first frame still takes the whole of it, also when it arrives in passes.
TEST(MngBudget, InterlacedFrameFromAPeerIsWhole) {
  RP_NEED_TOOL(kConvert);
  TempDir dir;
  save_pnm(dir.file("in.ppm"), pattern(61, 37, 24, 7));
  ASSERT_TRUE(run(std::string(kConvert) + " ppm:" + dir.file("in.ppm") + " -interlace PNG mng:" + dir.file("x.mng")));
  const auto bytes = load(dir.file("x.mng"));
  Image out;
  ASSERT_EQ(read_mng(bytes.data(), bytes.size(), out), CodecStatus::Ok);
  EXPECT_TRUE(same_pixels(pattern(61, 37, 24, 7), out));
}

// A DNG of 184 bytes declaring 8192 x 8192 lossless-JPEG samples: the data cannot be in the
// file, so nothing is developed.
TEST(RawBudget, DeclaredSizeMustFitTheFile) {
  const auto bytes = fixture("dng-8192-square-no-data.dng");
  Image out;
  EXPECT_EQ(read_raw(bytes.data(), bytes.size(), out), CodecStatus::BadSize);
  EXPECT_FALSE(out.valid());
}

}  // namespace rp::test
