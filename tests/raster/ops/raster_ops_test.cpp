// The raster operations: bitmaps of every depth to gray and colour buffers, the layouts of the
// bitmaps handed back, the gray rules and the working picture's resolution.
#include "raster/raster_ops.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/core_dib.h"
#include "platform/dib.h"

namespace rp {
namespace {

using platform::DibColor;
using platform::DibHeader;
using raster::GrayRule;
using raster::RasterStatus;
using test::Colour;
using test::TestDib;

using test::make_dib;
using Owned = test::OwnedDib;

// A bitmap's header, palette and stored rows.
struct Read {
  // Filled by get_object; a negative height marks rows stored top-down.
  DibHeader header;
  std::vector<DibColor> palette;
  std::vector<uint8_t> rows;
};
// Sizes the row buffer as stride times row count, then fetches the bits. The top-down flag comes
// from the sign of the height, so rows come back in stored order. On failure it only records an
// EXPECT failure and returns what it has.
Read read(HBITMAP h) {
  Read r;
  EXPECT_TRUE(platform::get_object(h, &r.header, &r.palette));
  r.rows.resize(platform::dib_stride(r.header.width, r.header.bpp) * platform::dib_rows(r.header));
  EXPECT_TRUE(platform::get_dib_bits(h, r.header.bpp, r.header.height < 0, r.rows.data(), r.rows.size()));
  return r;
}

TEST(GrayLevel, BothRules) {
  struct Case {
    uint8_t r, g, b, luminance, average;
  };
  // Average is the integer mean, so (10 + 200 + 90) / 3 = 100 and 255 / 3 = 85. Equal channels
  // give the same level under both rules.
  const Case cases[] = {
      {255, 255, 255, 255, 255}, {0, 0, 0, 0, 0},     {255, 0, 0, 76, 85},
      {0, 255, 0, 149, 85},      {0, 0, 255, 29, 85}, {128, 128, 128, 128, 128},
      {10, 200, 90, 130, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raster::gray_level(c.r, c.g, c.b, GrayRule::Luminance), c.luminance);
    EXPECT_EQ(raster::gray_level(c.r, c.g, c.b, GrayRule::Average), c.average);
  }
}

// Every depth and row order reads as the gray level of each pixel's colour, top row first;
// 16- and 32-bit pixels as 24 bits (no unused bit or fourth byte shows).
TEST(GrayFromBitmap, EveryDepthBothRules) {
  struct Source {
    int32_t bpp, palette_size;
    bool ramp;
  };
  // Only 4- and 8-bit sources try a partial palette size; the ramp case is 8-bit only.
  const Source sources[] = {{1, 0, false}, {4, 0, false}, {4, 9, false}, {8, 0, false}, {8, 77, false},
                            {8, 0, true},  {16, 0, false}, {24, 0, false}, {32, 0, false}};
  for (const Source& s : sources) {
    for (bool top_down : {false, true}) {
      // A width of 17 leaves row padding at every depth; 24 bits gives 51 data bytes in a 52-byte
      // stride. The seed bpp + 100 * palette_size differs per source, so {8, 77} uses 7708.
      TestDib d = test::random_dib(17, 9, s.bpp, top_down, static_cast<uint32_t>(s.bpp + 100 * s.palette_size), s.palette_size);
      if (s.ramp) test::make_gray_ramp(d);
      Owned h(make_dib(d));
      for (GrayRule rule : {GrayRule::Luminance, GrayRule::Average}) {
        SCOPED_TRACE(testing::Message() << s.bpp << " bits, palette " << s.palette_size << (s.ramp ? " ramp" : "")
                                        << (top_down ? " top-down" : " bottom-up")
                                        << (rule == GrayRule::Average ? " average" : " luminance"));
        raster::Image work;
        std::vector<uint8_t> gray;
        int32_t w = 0, ht = 0;
        ASSERT_EQ(raster::gray_from_bitmap(work, h.get(), rule, 500, gray, w, ht), RasterStatus::Ok);
        ASSERT_EQ(w, 17);
        ASSERT_EQ(ht, 9);
        for (int32_t r = 0; r < 9; ++r)
          for (int32_t x = 0; x < 17; ++x) {
            const Colour c = d.colour(x, r);
            // For a gray ramp, the stored index is the expected level under either rule.
            const uint8_t want = s.ramp ? static_cast<uint8_t>(d.raw(x, r))
                                        : rule == GrayRule::Luminance ? test::luminance(c) : test::average(c);
            // The gray buffer has no padding and puts the top row first, whatever the source's row
            // order.
            ASSERT_EQ(gray[static_cast<size_t>(r) * 17 + x], want) << "x " << x << " r " << r;
          }
      }
    }
  }
}

TEST(GrayFromBitmap, RefusesWhatCannotBeRead) {
  // The handle is deleted at once, so it stands for one that no longer names a bitmap.
  HBITMAP deleted = make_dib(test::random_dib(3, 3, 24, false, 1));
  platform::delete_object(deleted);
  for (HBITMAP h : {HBITMAP{}, deleted}) {
    raster::Image work;
    std::vector<uint8_t> gray, planes;
    // The -1 starting values show that a failed call leaves the outputs untouched.
    int32_t w = -1, ht = -1;
    EXPECT_EQ(raster::gray_from_bitmap(work, h, GrayRule::Luminance, 500, gray, w, ht), RasterStatus::LoadFailed);
    EXPECT_EQ(raster::planes_from_bitmap(work, h, planes, w, ht), RasterStatus::LoadFailed);
    EXPECT_EQ(raster::gray256_from_bitmap(work, h, GrayRule::Luminance), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_FALSE(work.valid());
  }
}

TEST(Resolution, PixelsPerMetre) {
  struct Case {
    int32_t ppi, ppm;
  };
  // 96 ppi gives 3780 ppm, 500 gives 19685 and 1 gives 39. Zero and negative ppi give the 96-ppi
  // value 3780, and INT32_MAX stays INT32_MAX.
  const Case cases[] = {{96, 3780}, {500, 19685}, {1000, 39370}, {72, 2835}, {1, 39},
                        {0, 3780},  {-1, 3780},   {INT32_MAX, INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(raster::ppm_from_ppi(c.ppi), c.ppm) << c.ppi;
}

// The working picture starts at 96 ppi, a load keeps what it holds, gray_from_bitmap leaves
// the ppi it is given (below 1: 96), and the gray bitmap carries it as pixels per metre.
TEST(Resolution, WorkingPictureKeepsIt) {
  Owned h(make_dib(test::random_dib(4, 3, 24, false, 2)));
  raster::Image work;
  EXPECT_EQ(work.xdpi, 96);
  Owned g(raster::gray256_from_bitmap(work, h.get(), GrayRule::Luminance));
  // Before any gray_from_bitmap call, the gray bitmap carries the default 96 ppi as 3780 ppm.
  EXPECT_EQ(read(g.get()).header.x_ppm, 3780);
  std::vector<uint8_t> gray;
  int32_t w, ht;
  // Each tuple holds the ppi passed, the dpi the working picture must then hold, and the ppm the
  // next gray bitmap must carry. A ppi of 0 falls back to 96.
  for (auto [ppi, dpi, ppm] : {std::tuple{500, 500, 19685}, {0, 96, 3780}, {1000, 1000, 39370}}) {
    ASSERT_EQ(raster::gray_from_bitmap(work, h.get(), GrayRule::Luminance, ppi, gray, w, ht), RasterStatus::Ok);
    EXPECT_EQ(work.xdpi, dpi);
    EXPECT_EQ(work.ydpi, dpi);
    // Reloading the same bitmap must not reset the resolution that gray_from_bitmap set.
    EXPECT_TRUE(raster::load_bitmap(work, h.get()));
    EXPECT_EQ(work.xdpi, dpi);
    Owned again(raster::gray256_from_bitmap(work, h.get(), GrayRule::Luminance));
    EXPECT_EQ(read(again.get()).header.x_ppm, ppm);
    EXPECT_EQ(read(again.get()).header.y_ppm, ppm);
  }
}

// The returned colour bitmap: 24 bits, positive height, resolution 0, no palette, rows of
// ((w * 24 + 31) / 32) * 4 bytes bottom row first, each gray byte three times, padding 0.
TEST(BitmapFromGray, LayoutAndRoundTrip) {
  // Widths 1, 3 and 5 all need padding: 3 data bytes in a 4-byte stride, 9 in 12, and 15 in 16.
  for (auto [w, h] : {std::pair{1, 1}, {1, 5}, {3, 2}, {5, 4}, {64, 3}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const std::vector<uint8_t> gray = test::random_gray(w, h, static_cast<uint32_t>(w * 31 + h));
    Owned bmp(raster::bitmap_from_gray(gray.data(), w, h));
    ASSERT_TRUE(bmp);
    const Read r = read(bmp.get());
    EXPECT_EQ(r.header.width, w);
    EXPECT_EQ(r.header.height, h);
    EXPECT_EQ(r.header.bpp, 24);
    EXPECT_EQ(r.header.x_ppm, 0);
    EXPECT_EQ(r.header.y_ppm, 0);
    EXPECT_TRUE(r.palette.empty());
    // For w = 3: (72 + 31) / 32 * 4 = 3 * 4 = 12 bytes.
    const size_t stride = static_cast<size_t>((w * 24 + 31) / 32 * 4);
    ASSERT_EQ(r.rows.size(), stride * h);
    for (int32_t s = 0; s < h; ++s)
      for (size_t i = 0; i < stride; ++i) {
        // Stored row s holds picture row h - 1 - s, and byte i is the gray of pixel i / 3.
        const uint8_t want = i < static_cast<size_t>(3 * w) ? gray[static_cast<size_t>(h - 1 - s) * w + i / 3] : 0;
        ASSERT_EQ(r.rows[s * stride + i], want) << "stored row " << s << " byte " << i;
      }
    for (GrayRule rule : {GrayRule::Luminance, GrayRule::Average}) {
      raster::Image work;
      std::vector<uint8_t> back;
      int32_t bw, bh;
      ASSERT_EQ(raster::gray_from_bitmap(work, bmp.get(), rule, 500, back, bw, bh), RasterStatus::Ok);
      // Each pixel has three equal channels, so both rules return the original gray exactly.
      EXPECT_EQ(back, gray);
    }
  }
  // A single pixel, enough for calls that must fail on their size alone.
  const uint8_t one = 0;
  EXPECT_EQ(raster::bitmap_from_gray(nullptr, 1, 1), nullptr);
  EXPECT_EQ(raster::bitmap_from_gray(&one, 0, 1), nullptr);
  EXPECT_EQ(raster::bitmap_from_gray(&one, 1, 0), nullptr);
  EXPECT_EQ(raster::bitmap_from_gray(&one, 1, -1), nullptr);
  // 65536 x 65536 pixels passes every sign check, so only a size cap can refuse it.
  EXPECT_EQ(raster::bitmap_from_gray(&one, 65536, 65536), nullptr);  // over the bitmap cap
}

TEST(Planes, LayoutAndRoundTrip) {
  const int32_t w = 7, h = 3;
  // Buffer of w x 3h bytes, read as three consecutive w x h planes.
  const std::vector<uint8_t> planes = test::random_gray(w, 3 * h, 11);  // 3 planes of w x h
  Owned bmp(raster::bitmap_from_planes(planes.data(), w, h));
  ASSERT_TRUE(bmp);
  const Read r = read(bmp.get());
  EXPECT_EQ(r.header.bpp, 24);
  EXPECT_EQ(r.header.height, h);
  // 7 pixels * 3 bytes = 21, padded to a 24-byte stride.
  const size_t stride = 24, plane = static_cast<size_t>(w * h);
  for (int32_t s = 0; s < h; ++s)
    for (int32_t x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(h - 1 - s) * w + x;
      const uint8_t* p = &r.rows[s * stride + 3 * x];
      // Within each pixel, the bytes run in the reverse of plane order: byte 0 from the third
      // plane, byte 2 from the first.
      EXPECT_EQ(p[0], planes[2 * plane + at]);
      EXPECT_EQ(p[1], planes[plane + at]);
      EXPECT_EQ(p[2], planes[at]);
    }
  raster::Image work;
  std::vector<uint8_t> back;
  int32_t bw, bh;
  ASSERT_EQ(raster::planes_from_bitmap(work, bmp.get(), back, bw, bh), RasterStatus::Ok);
  EXPECT_EQ(back, planes);
}

// Palette pictures, gray ramps included, come out as their colours in three planes.
TEST(Planes, FromEveryDepth) {
  for (int32_t bpp : {1, 4, 8, 16, 32}) {
    for (bool ramp : {false, true}) {
      if (ramp && bpp != 8) continue;
      // Only 4-bit sources are top-down, so both row orders are covered. The seed is the depth.
      TestDib d = test::random_dib(9, 4, bpp, bpp == 4, static_cast<uint32_t>(bpp));
      if (ramp) test::make_gray_ramp(d);
      Owned h(make_dib(d));
      raster::Image work;
      std::vector<uint8_t> planes;
      int32_t w, ht;
      ASSERT_EQ(raster::planes_from_bitmap(work, h.get(), planes, w, ht), RasterStatus::Ok);
      for (int32_t r = 0; r < 4; ++r)
        for (int32_t x = 0; x < 9; ++x) {
          const Colour c = d.colour(x, r);
          const size_t at = static_cast<size_t>(r) * 9 + x;
          // A 9 x 4 picture makes planes of 36 bytes at offsets 0, 36 and 72. The Colour is built
          // from the third, second and first plane, in that order.
          ASSERT_EQ((Colour{planes[72 + at], planes[36 + at], planes[at]}), c) << bpp << " x " << x << " r " << r;
        }
    }
  }
}

// The 8-bit gray bitmap: the 256-entry gray table, positive height, padded rows bottom-up.
TEST(Gray256, LayoutAndLevels) {
  struct Case {
    const char* what;
    TestDib dib;
    // Expected gray for pixel x in row top, counted from the top.
    uint8_t (*want)(const TestDib&, int32_t x, int32_t top);
  };
  TestDib red = test::random_dib(3, 2, 24, false, 1);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t x = 0; x < 3; ++x) red.set_raw(x, r, 0x0000FF << 16);  // blue 0, green 0, red 255
  TestDib ramp = test::random_dib(5, 3, 8, true, 2);
  test::make_gray_ramp(ramp);
  TestDib bilevel = test::random_dib(10, 2, 1, false, 3);
  // Palette entry 0 is set to black and entry 1 to white, so each raw bit maps to 0 or 255.
  for (int c = 0; c < 3; ++c) {
    bilevel.info.palette[0][c] = 0;
    bilevel.info.palette[1][c] = 255;
  }
  const Case cases[] = {
      {"red 24-bit", red, [](const TestDib&, int32_t, int32_t) -> uint8_t { return 76; }},
      {"gray ramp", ramp, [](const TestDib& d, int32_t x, int32_t top) { return uint8_t(d.raw(x, top)); }},
      {"black and white", bilevel,
       [](const TestDib& d, int32_t x, int32_t top) -> uint8_t { return d.raw(x, top) ? 255 : 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owned h(make_dib(c.dib));
    raster::Image work;
    Owned g(raster::gray256_from_bitmap(work, h.get(), GrayRule::Luminance));
    ASSERT_TRUE(g);
    const Read r = read(g.get());
    const int32_t w = c.dib.width(), ht = c.dib.rows_count();
    EXPECT_EQ(r.header.bpp, 8);
    EXPECT_EQ(r.header.width, w);
    EXPECT_EQ(r.header.height, ht);
    ASSERT_EQ(r.palette.size(), 256u);
    // The palette is a full ramp: entry i is (i, i, i, 0).
    for (int i = 0; i < 256; ++i) EXPECT_EQ(r.palette[i], (DibColor{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
    // Stride for the 8-bit rows: width 3 gives 4 bytes, 5 gives 8, and 10 gives 12.
    const size_t stride = static_cast<size_t>((w * 8 + 31) / 32 * 4);
    for (int32_t s = 0; s < ht; ++s)
      for (int32_t x = 0; x < w; ++x) {
        // Stored row s holds the row counted ht - 1 - s from the top.
        ASSERT_EQ(r.rows[s * stride + x], c.want(c.dib, x, ht - 1 - s)) << "x " << x << " stored row " << s;
      }
  }
}

}  // namespace
}  // namespace rp
