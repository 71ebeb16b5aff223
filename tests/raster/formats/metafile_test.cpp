// Windows metafiles and enhanced metafiles: the picture size comes from the header (not from
// what is drawn), shapes land on the pixels the records name, bitmaps come back pixel for
// pixel, hostile files fail cleanly and within bounds, and ImageMagick's rendering of the same
// Windows metafile agrees where it is right.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "raster/codec_emf.h"
#include "raster/codec_wmf.h"
#include "raster/detect.h"
#include "tests/raster/formats/helpers.h"
#include "tests/raster/formats/metafiles.h"

namespace rp::test {
namespace {

using raster::read_emf;
using raster::read_metafile;
using raster::read_wmf;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Colour of pixel x of row y from the top, as 0xRRGGBB.
uint32_t at(const Image& im, int32_t x, int32_t y) {
  const Rgbq p = raster::pixel_at(im, x, im.height - 1 - y);
  return uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
}

// Pixels of a colour inside [l, r) x [t, b) and white outside, as a failure message or "".
std::string box_check(const Image& im, int l, int t, int r, int b, uint32_t inside) {
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const uint32_t want = x >= l && x < r && y >= t && y < b ? inside : 0xFFFFFF;
      if (at(im, x, y) != want)
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(at(im, x, y));
    }
  return "";
}

// Calls the reader on an exact-size heap copy of the first n bytes.
CodecStatus read_exact(CodecStatus (*read)(const uint8_t*, size_t, Image&), const std::vector<uint8_t>& bytes, size_t n,
                       Image& out) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(exact.get(), bytes.data(), n);
  return read(exact.get(), n, out);
}

uint32_t pattern_colour(int x, int y) { return uint32_t((x * 37 + y * 11) & 0xFF) << 16 | uint32_t(x * 5 & 0xFF) << 8 | uint32_t(y * 9 & 0xFF); }

// ---- size -----------------------------------------------------------------------------------

TEST(MetafileSize, WindowsMetafileFromItsBoxUnitsPerInchAndDefault) {
  struct Case {
    const char* what;
    bool placeable;
    int l, t, r, b, inch;
    int window_w, window_h;  // 0: no window extent record
    int32_t width, height;
    CodecStatus status;
  };
  const Case cases[] = {
      {"twips", true, 0, 0, 1440, 720, 1440, 1440, 720, 96, 48, CodecStatus::Ok},
      {"pixels", true, 0, 0, 120, 80, 96, 0, 0, 120, 80, CodecStatus::Ok},
      {"no units per inch: pixels", true, 10, 20, 60, 45, 0, 0, 0, 50, 25, CodecStatus::Ok},
      {"box given corners swapped", true, 300, 200, 0, 0, 300, 0, 0, 96, 64, CodecStatus::Ok},
      {"centimetres of a thousand units", true, -500, -500, 500, 500, 1000, 0, 0, 96, 96, CodecStatus::Ok},
      {"plain: window extent as pixels", false, 0, 0, 0, 0, 0, 200, 100, 200, 100, CodecStatus::Ok},
      {"plain: y-up window", false, 0, 0, 0, 0, 0, 64, -32, 64, 32, CodecStatus::Ok},
      {"plain without a window extent", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, CodecStatus::Unsupported},
      {"empty box", true, 5, 5, 5, 40, 96, 0, 0, 0, 0, CodecStatus::BadSize},
      {"box beyond a picture", true, -32768, -32768, 32767, 32767, 1, 0, 0, 0, 0, CodecStatus::BadSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mf::Wmf w;
    if (c.window_w) w.window(0, 0, c.window_w, c.window_h);
    // A small drawing in one corner: the size does not follow it.
    w.brush(kRed).select(0).rectangle(0, 0, 2, 2);
    Image im;
    ASSERT_EQ(read_wmf(w.bytes(c.placeable, c.l, c.t, c.r, c.b, c.inch).data(),
                       w.bytes(c.placeable, c.l, c.t, c.r, c.b, c.inch).size(), im),
              c.status);
    if (c.status != CodecStatus::Ok) {
      EXPECT_FALSE(im.valid());
      continue;
    }
    EXPECT_EQ(im.width, c.width);
    EXPECT_EQ(im.height, c.height);
    EXPECT_EQ(im.bpp, 24);
    EXPECT_EQ(im.xdpi, 96);
  }
}

TEST(MetafileSize, EnhancedMetafileFromItsFrameAtTheReferenceResolution) {
  struct Case {
    const char* what;
    int fl, ft, fr, fb, dev_w, dev_h, mm_w, mm_h;
    int32_t width, height, dpi;
  };
  const Case cases[] = {
      // 1920 pixels over 508 mm: 96 pixels per inch; 100 x 50 pixels is 2645.8 x 1322.9 hundredths.
      {"96 ppi", 0, 0, 2646, 1323, 1920, 1080, 508, 286, 100, 50, 96},
      // 4 pixels a millimetre (101.6 ppi): a 25 mm frame is 100 pixels.
      {"4 px/mm", 0, 0, 2500, 1250, 1000, 1000, 250, 250, 100, 50, 102},
      {"offset frame", 1000, 500, 3500, 1750, 1000, 1000, 250, 250, 100, 50, 102},
      {"300 ppi printer", 0, 0, 2540, 2540, 3000, 3000, 254, 254, 300, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mf::Emf e;
    e.brush(1, kRed).select(1).rectangle(0, 0, 1, 1);
    const auto bytes = e.bytes(c.fl, c.ft, c.fr, c.fb, c.dev_w, c.dev_h, c.mm_w, c.mm_h);
    Image im;
    ASSERT_EQ(read_emf(bytes.data(), bytes.size(), im), CodecStatus::Ok);
    EXPECT_EQ(im.width, c.width);
    EXPECT_EQ(im.height, c.height);
    EXPECT_EQ(im.xdpi, c.dpi);
    EXPECT_EQ(im.bpp, 24);
  }
}

TEST(MetafileSize, EnhancedMetafileWithoutAFrameUsesItsBoundsAt96Ppi) {
  mf::Emf e;
  auto bytes = e.bytes(0, 0, 0, 0, 1000, 1000, 250, 250);
  const int32_t bounds[4] = {10, 20, 49, 39};  // inclusive: 40 x 20 pixels
  for (int i = 0; i < 4; ++i) std::memcpy(&bytes[8 + 4 * i], &bounds[i], 4);
  Image im;
  ASSERT_EQ(read_emf(bytes.data(), bytes.size(), im), CodecStatus::Ok);
  EXPECT_EQ(im.width, 40);
  EXPECT_EQ(im.height, 20);
  EXPECT_EQ(im.xdpi, 96);
}

// ---- drawing ----------------------------------------------------------------------------------

// The same drawing through either kind of file: a 40 x 30 picture, one unit a pixel.
struct Scene {
  const char* what;
  void (*wmf)(mf::Wmf&);
  void (*emf)(mf::Emf&);
  int l, t, r, b;  // the covered box
  uint32_t colour;
};

const Scene kScenes[] = {
    {"filled rectangle without outline: columns l to r - 1",
     [](mf::Wmf& w) { w.brush(kRed).pen(0, 1, 5).select(0).select(1).rectangle(5, 6, 15, 20); },
     [](mf::Emf& e) { e.brush(1, kRed).pen(2, 0, 1, 5).select(1).select(2).rectangle(5, 6, 15, 20); }, 5, 6, 15, 20,
     kRed},
    {"one-pixel outline lies on the box's last column and row",
     [](mf::Wmf& w) { w.brush(kBlue).pen(kBlue).select(0).select(1).rectangle(2, 3, 12, 9); },
     [](mf::Emf& e) { e.brush(1, kBlue).pen(2, kBlue).select(1).select(2).rectangle(2, 3, 12, 9); }, 2, 3, 12, 9,
     kBlue},
    {"polygon of an axis-aligned square",
     [](mf::Wmf& w) { w.brush(kGreen).pen(0, 1, 5).select(0).select(1).polygon({20, 10, 30, 10, 30, 25, 20, 25}); },
     [](mf::Emf& e) {
       e.brush(1, kGreen).pen(2, 0, 1, 5).select(1).select(2).polygon({20, 10, 30, 10, 30, 25, 20, 25});
     },
     20, 10, 30, 25, kGreen},
    {"horizontal line leaves out its last point",
     [](mf::Wmf& w) { w.pen(kRed).select(0).polyline({3, 4, 13, 4}); },
     [](mf::Emf& e) { e.pen(1, kRed).select(1).polyline({3, 4, 13, 4}); }, 3, 4, 13, 5, kRed},
    {"hollow brush and null pen draw nothing",
     [](mf::Wmf& w) { w.brush(kRed, 1).pen(0, 1, 5).select(0).select(1).rectangle(1, 1, 30, 20); },
     [](mf::Emf& e) { e.brush(1, kRed, 1).pen(2, 0, 1, 5).select(1).select(2).rectangle(1, 1, 30, 20); }, 0, 0, 0, 0,
     kRed},
};

TEST(MetafileDrawing, ShapesCoverThePixelsTheirRecordsName) {
  for (const Scene& s : kScenes) {
    SCOPED_TRACE(s.what);
    mf::Wmf w;
    s.wmf(w);
    const auto wmf = w.bytes(true, 0, 0, 40, 30, 96);
    mf::Emf e;
    s.emf(e);
    const auto emf = e.bytes(0, 0, 4000, 3000, 1000, 1000, 100, 100);  // 10 px/mm: 40 x 30
    Image a, b;
    ASSERT_EQ(read_wmf(wmf.data(), wmf.size(), a), CodecStatus::Ok);
    ASSERT_EQ(read_emf(emf.data(), emf.size(), b), CodecStatus::Ok);
    EXPECT_EQ(box_check(a, s.l, s.t, s.r, s.b, s.colour), "");
    EXPECT_EQ(box_check(b, s.l, s.t, s.r, s.b, s.colour), "");
  }
}

TEST(MetafileDrawing, EllipseIsInsideItsBoxAndFillsItsMiddle) {
  mf::Emf e;
  e.brush(1, kGreen).pen(2, 0, 1, 5).select(1).select(2).ellipse(10, 10, 30, 20);
  const auto bytes = e.bytes(0, 0, 4000, 3000, 1000, 1000, 100, 100);
  Image im;
  ASSERT_EQ(read_emf(bytes.data(), bytes.size(), im), CodecStatus::Ok);
  EXPECT_EQ(at(im, 20, 15), kGreen);
  EXPECT_EQ(at(im, 11, 15), kGreen);
  EXPECT_EQ(at(im, 10, 10), 0xFFFFFFu);  // corners of the box stay white
  EXPECT_EQ(at(im, 29, 19), 0xFFFFFFu);
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      if (x < 10 || x >= 30 || y < 10 || y >= 20) {
        ASSERT_EQ(at(im, x, y), 0xFFFFFFu) << x << "," << y;
      }
}

// A pie from the east to the north of its circle goes counterclockwise: the upper right
// quarter; the chord and the arc of the same points through the other kind of file.
TEST(MetafileDrawing, PiesChordsAndArcsGoCounterclockwise) {
  mf::Emf e;
  e.brush(1, kGreen).pen(2, 0, 1, 5).select(1).select(2).record(47, {0, 0, 40, 40, 40, 20, 20, 0});
  const auto emf = e.bytes(0, 0, 4000, 4000, 1000, 1000, 100, 100);
  mf::Wmf w;
  w.brush(kGreen).pen(0, 1, 5).select(0).select(1).record(0x0830, {0, 20, 20, 40, 40, 40, 0, 0});
  w.pen(kRed).select(2).record(0x0817, {20, 40, 0, 20, 40, 40, 0, 0});
  const auto wmf = w.bytes(true, 0, 0, 40, 40, 96);
  Image pie, chord;
  ASSERT_EQ(read_emf(emf.data(), emf.size(), pie), CodecStatus::Ok);
  ASSERT_EQ(read_wmf(wmf.data(), wmf.size(), chord), CodecStatus::Ok);
  EXPECT_EQ(at(pie, 30, 10), kGreen);
  EXPECT_EQ(at(pie, 22, 18), kGreen);  // near the centre, inside the pie
  for (auto [x, y] : {std::pair{10, 10}, {10, 30}, {30, 30}}) EXPECT_EQ(at(pie, x, y), 0xFFFFFFu) << x << "," << y;
  EXPECT_EQ(at(chord, 34, 6), kGreen);
  EXPECT_EQ(at(chord, 22, 18), 0xFFFFFFu);  // the chord leaves out the triangle to the centre
  // The arc from north to east runs through the west and south: red in the lower left
  // quarter, none in the upper right one.
  int lower_left = 0, upper_right = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if (at(chord, x, y) != kRed) continue;
      lower_left += x < 18 && y > 22;
      upper_right += x > 22 && y < 18;
    }
  EXPECT_GT(lower_left, 10);
  EXPECT_EQ(upper_right, 0);
}

TEST(MetafileDrawing, WindowMapsOntoThePlaceableBox) {
  // A box of 2000 units at 1000 a inch: 192 x 96 pixels; the window is the box, so a
  // rectangle over its left half covers 96 columns.
  mf::Wmf w;
  w.window(0, 0, 2000, 1000).brush(kRed).pen(0, 1, 5).select(0).select(1).rectangle(0, 0, 1000, 1000);
  const auto bytes = w.bytes(true, 0, 0, 2000, 1000, 1000);
  Image im;
  ASSERT_EQ(read_wmf(bytes.data(), bytes.size(), im), CodecStatus::Ok);
  ASSERT_EQ(im.width, 192);
  EXPECT_EQ(box_check(im, 0, 0, 96, 96, kRed), "");
}

// A bitmap drawn one unit a pixel comes back pixel for pixel at its place.
TEST(MetafileDrawing, BitmapsDrawnOneToOneComeBackExactly) {
  struct Case {
    const char* what;
    int bpp;
    bool top_down;
  };
  for (const Case c : {Case{"24 bits", 24, false}, Case{"8 bits", 8, false}, Case{"24 bits top-down", 24, true}}) {
    SCOPED_TRACE(c.what);
    const int w = 23, h = 17, x0 = 5, y0 = 7;
    auto colour = c.bpp == 8 ? [](int x, int y) { return pattern_colour(x % 8, y % 8); } : pattern_colour;
    const auto d = mf::dib(w, h, c.bpp, colour, c.top_down);
    mf::Emf e;
    e.stretch_dib(d, 0, 0, w, h, x0, y0, w, h);
    // 96 ppi reference device; a frame of 40 x 30 pixels.
    const auto emf = e.bytes(0, 0, 1058, 794, 1920, 1080, 508, 286);
    mf::Wmf m;
    m.stretch_dib(d, w, h, x0, y0, w, h);
    const auto wmf = m.bytes(true, 0, 0, 40, 30, 96);
    for (const auto* file : {&emf, &wmf}) {
      Image im;
      ASSERT_EQ(read_metafile(file->data(), file->size(), im), CodecStatus::Ok);
      ASSERT_EQ(im.width, 40);
      ASSERT_EQ(im.height, 30);
      for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
          const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
          ASSERT_EQ(at(im, x, y), inside ? colour(x - x0, y - y0) & 0xFFFFFF : 0xFFFFFFu) << x << "," << y;
        }
    }
  }
}

TEST(MetafileDrawing, StretchedBitmapRepeatsEachPixel) {
  const auto d = mf::dib(4, 3, 24, pattern_colour);
  mf::Emf e;
  e.stretch_dib(d, 0, 0, 4, 3, 2, 1, 12, 6);  // three times as wide, twice as high
  const auto bytes = e.bytes(0, 0, 2000, 1000, 1000, 1000, 100, 100);
  Image im;
  ASSERT_EQ(read_emf(bytes.data(), bytes.size(), im), CodecStatus::Ok);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(at(im, 2 + x, 1 + y), pattern_colour(x / 3, y / 2)) << x << "," << y;
  EXPECT_EQ(at(im, 14, 1), 0xFFFFFFu);
  EXPECT_EQ(at(im, 2, 7), 0xFFFFFFu);
}

// Alpha blending: premultiplied pixels over what is there, scaled by the constant alpha; a
// transparent blit leaves out its key colour.
TEST(MetafileDrawing, BlendedAndTransparentBitmaps) {
  // Four pixels: opaque blue, half-covering red (premultiplied 128), fully transparent, opaque
  // green.
  const uint32_t px[4] = {0xFF0000FF, 0x80800000, 0x00000000, 0xFF00FF00};
  const auto d32 = mf::dib(4, 1, 32, [&](int x, int) { return px[x]; });
  const auto d24 = mf::dib(4, 1, 24, [&](int x, int) { return px[x] & 0xFFFFFF; });
  struct Case {
    const char* what;
    uint32_t type, how;
    const std::vector<uint8_t>* bitmap;
    uint32_t want[4];
  };
  const Case cases[] = {
      {"per-pixel alpha", 114, 0x01FF0000, &d32, {0x0000FF, 0xFF7F7F, 0xFFFFFF, 0x00FF00}},
      {"constant alpha a half", 114, 0x00800000, &d24, {0x7F7FFF, 0xBF7F7F, 0x7F7F7F, 0x7FFF7F}},
      {"transparent key black", 116, 0x000000, &d24, {0x0000FF, 0x800000, 0xFFFFFF, 0x00FF00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mf::Emf e;
    e.blit(c.type, *c.bitmap, 4, 1, 2, 3, 4, 1, c.how);
    const auto bytes = e.bytes(0, 0, 1000, 1000, 1000, 1000, 100, 100);
    Image im;
    ASSERT_EQ(read_emf(bytes.data(), bytes.size(), im), CodecStatus::Ok);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(im, 2 + x, 3), c.want[x]) << x;
  }
}

TEST(MetafileDrawing, ContentTellsTheKindsApart) {
  mf::Wmf w;
  mf::Emf e;
  const auto placeable = w.bytes(true, 0, 0, 8, 8), plain = w.window(0, 0, 8, 8).bytes(false);
  const auto enhanced = e.bytes(0, 0, 100, 100);
  EXPECT_EQ(raster::detect_format(placeable.data(), placeable.size()), raster::Format::Wmf);
  EXPECT_EQ(raster::detect_format(plain.data(), plain.size()), raster::Format::Wmf);
  EXPECT_EQ(raster::detect_format(enhanced.data(), enhanced.size()), raster::Format::Wmf);
  Image im;
  EXPECT_EQ(read_metafile(plain.data(), plain.size(), im), CodecStatus::Ok);
  EXPECT_EQ(read_metafile(enhanced.data(), enhanced.size(), im), CodecStatus::Ok);
  EXPECT_EQ(read_wmf(enhanced.data(), enhanced.size(), im), CodecStatus::Corrupt);
  EXPECT_EQ(read_emf(placeable.data(), placeable.size(), im), CodecStatus::Corrupt);
}

// ---- hostile files --------------------------------------------------------------------------

TEST(MetafileHostile, ClaimedSizesAreRefusedBeforeAllocating) {
  mf::Emf e;
  // A frame of 2 km at 1000 pixels a millimetre, and one that overflows 32-bit sums.
  for (auto bytes : {e.bytes(0, 0, 200000000, 200000000, 1000000, 1000000, 1000, 1000),
                     e.bytes(-2147483647, -2147483647, 2147483647, 2147483647, 1, 1, 1, 1),
                     e.bytes(0, 0, 2147483647, 100, 2147483647, 1, 1, 1)}) {
    Image im;
    EXPECT_EQ(read_emf(bytes.data(), bytes.size(), im), CodecStatus::BadSize);
    EXPECT_FALSE(im.valid());
  }
}

TEST(MetafileHostile, CountsBeyondTheirRecordDrawNothing) {
  mf::Emf e;
  // A polygon claiming 2^31 points, a poly-polygon claiming a million rings, a bitmap whose
  // bits lie past its record: all inside a 10 x 10 picture that must stay white.
  e.brush(1, kRed).select(1);
  e.record(3, {0, 0, 0, 0, 0x7FFFFFFF, 0, 0, 9, 0, 9, 9});
  e.record(8, {0, 0, 0, 0, 1000000, 3, 3, 0, 0, 9, 0, 9, 9});
  e.record(81, {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 80, 40, 120, 0x7FFFFFF0, 0, 0x00CC0020, 4, 4}, mf::dib(4, 4, 24, pattern_colour));
  const auto bytes = e.bytes(0, 0, 1000, 1000, 1000, 1000, 100, 100);
  Image im;
  ASSERT_EQ(read_emf(bytes.data(), bytes.size(), im), CodecStatus::Ok);
  EXPECT_EQ(box_check(im, 0, 0, 0, 0, 0), "");
}

TEST(MetafileHostile, DrawingBeyondTheWorkBudgetIsRefused) {
  // A hundred thousand full-page rectangles on a 500 x 500 picture.
  mf::Emf e;
  e.brush(1, kRed).select(1);
  for (int i = 0; i < 100000; ++i) e.rectangle(0, 0, 500, 500);
  const auto bytes = e.bytes(0, 0, 5000, 5000, 1000, 1000, 100, 100);
  Image im;
  EXPECT_EQ(read_emf(bytes.data(), bytes.size(), im), CodecStatus::Unsupported);
  EXPECT_FALSE(im.valid());
}

TEST(MetafileHostile, WidePensAndLongPathsStayWithinBounds) {
  // A hundred thousand points zigzagging over the picture, once as a polyline of a 60-pixel
  // pen (a disc and a quadrilateral a point), once as a path of lines filled at the end.
  std::vector<uint8_t> zigzag;
  for (int i = 0; i < 100000; ++i) mf::le32(zigzag, uint32_t(i % 2 ? 999 : 0)), mf::le32(zigzag, uint32_t(i % 1000));
  mf::Emf wide, path;
  wide.pen(1, kRed, 60).select(1).record(4, {0, 0, 0, 0, 100000}, zigzag);
  path.brush(1, kRed).select(1).record(59, {}).record(6, {0, 0, 0, 0, 100000}, zigzag);
  for (int i = 0; i < 4; ++i) path.record(6, {0, 0, 0, 0, 100000}, zigzag);
  path.record(60, {}).record(62, {});
  for (const auto& file : {wide.bytes(0, 0, 10000, 10000, 1000, 1000, 100, 100),
                           path.bytes(0, 0, 10000, 10000, 1000, 1000, 100, 100)}) {
    Image im;
    const CodecStatus s = read_emf(file.data(), file.size(), im);
    EXPECT_TRUE(s == CodecStatus::Ok || s == CodecStatus::Unsupported);
    EXPECT_EQ(s == CodecStatus::Ok, im.valid());
  }
}

TEST(MetafileHostile, TruncatedAndMutatedFilesFailCleanlyOrDraw) {
  const auto d = mf::dib(6, 5, 8, pattern_colour);
  mf::Wmf w;
  w.window(0, 0, 40, 30).brush(kRed).pen(kBlue, 3).select(0).select(1).rectangle(1, 1, 20, 20);
  w.ellipse(5, 5, 35, 25).polygon({0, 0, 39, 5, 20, 29}).polyline({1, 1, 30, 28, 2, 20});
  w.stretch_dib(d, 6, 5, 3, 3, 12, 10).remove(0);
  mf::Emf e;
  e.brush(1, kRed, 2, 3).pen(2, kBlue, 4).select(1).select(2).ellipse(1, 2, 30, 20).polygon({0, 0, 39, 5, 20, 29});
  e.record(59, {}).rectangle(2, 2, 9, 9).record(60, {}).record(63, {});
  e.stretch_dib(d, 0, 0, 6, 5, 1, 1, 30, 25);
  struct File {
    std::vector<uint8_t> bytes;
    CodecStatus (*read)(const uint8_t*, size_t, Image&);
  };
  const File files[] = {{w.bytes(true, 0, 0, 40, 30), read_wmf}, {w.bytes(false), read_wmf},
                        {e.bytes(0, 0, 4000, 3000, 1000, 1000, 100, 100), read_emf}};
  std::mt19937 rng(19);
  for (const File& f : files) {
    for (size_t n = 0; n <= f.bytes.size(); ++n) {
      Image im;
      const CodecStatus s = read_exact(f.read, f.bytes, n, im);
      EXPECT_EQ(s == CodecStatus::Ok, im.valid()) << n;
    }
    // Damage in the records (the fuzz targets also change the headers, which mostly makes
    // large pictures and slow rounds).
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bad = f.bytes;
      for (int k = 0; k < 4; ++k) bad[100 + rng() % (bad.size() - 100)] = static_cast<uint8_t>(rng());
      Image im;
      const CodecStatus s = read_exact(f.read, bad, bad.size(), im);
      EXPECT_EQ(s == CodecStatus::Ok, im.valid());
    }
  }
}

// ---- ImageMagick ------------------------------------------------------------------------------

bool magick_reads_wmf() {
  if (!std::filesystem::exists(kConvert)) return false;
  return std::system("/usr/bin/convert -list format 2>/dev/null | grep -q ' WMF '") == 0;
}

// The same metafile drawn by ImageMagick (at 96 dpi, on white) and by our player.
void render_both(const std::vector<uint8_t>& bytes, Image& theirs, Image& ours) {
  TempDir dir;
  const std::string in = dir.file("x.wmf"), out = dir.file("x.ppm");
  save(in, bytes);
  ASSERT_EQ(std::system(("/usr/bin/convert -density 96 " + in + " -background white -flatten -depth 8 ppm:" + out + " 2>/dev/null").c_str()), 0);
  const auto ppm = load(out);
  ASSERT_EQ(raster::read_pnm(ppm.data(), ppm.size(), theirs), CodecStatus::Ok);
  ASSERT_EQ(read_wmf(bytes.data(), bytes.size(), ours), CodecStatus::Ok);
  ASSERT_EQ(theirs.width, ours.width);
}

// ImageMagick renders Windows metafiles through its own player. Where the drawing fills the
// placeable box, the two agree away from the edges of shapes (it smooths them).
TEST(MetafilePeer, ImageMagickDrawsTheSameFilledShapes) {
  if (!magick_reads_wmf()) GTEST_SKIP() << "ImageMagick without its WMF coder";
  mf::Wmf w;
  w.window(0, 0, 64, 48).brush(0xFFFFFF).pen(0, 1, 5).select(0).select(1).rectangle(0, 0, 64, 48);
  w.brush(kRed).select(2).rectangle(8, 8, 40, 30);
  w.brush(kBlue).select(3).polygon({44, 4, 60, 4, 60, 44, 44, 44});
  const auto bytes = w.bytes(true, 0, 0, 64, 48, 96);
  Image theirs, ours;
  render_both(bytes, theirs, ours);
  if (HasFatalFailure()) return;
  ASSERT_EQ(theirs.height, ours.height);
  int differing = 0;
  for (int y = 1; y < ours.height - 1; ++y)
    for (int x = 1; x < ours.width - 1; ++x) {
      // Only pixels whose whole neighbourhood is one colour in our picture: no edges.
      bool flat = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) flat = flat && at(ours, x + dx, y + dy) == at(ours, x, y);
      if (flat && at(ours, x, y) != at(theirs, x, y)) ++differing;
    }
  EXPECT_EQ(differing, 0);
}

// Where the drawing does not fill the box, ImageMagick stretches what is drawn over the
// picture; the box decides here, so the shape keeps its place and size.
TEST(MetafilePeer, TheBoxNotTheDrawingGivesTheScale) {
  if (!magick_reads_wmf()) GTEST_SKIP() << "ImageMagick without its WMF coder";
  mf::Wmf w;
  w.window(0, 0, 64, 48).brush(kRed).pen(0, 1, 5).select(0).select(1).rectangle(8, 8, 24, 24);
  const auto bytes = w.bytes(true, 0, 0, 64, 48, 96);
  Image theirs, ours;
  render_both(bytes, theirs, ours);
  if (HasFatalFailure()) return;
  EXPECT_EQ(box_check(ours, 8, 8, 24, 24, kRed), "");
  // ImageMagick (through its player) paints the square over the whole picture; say so, without
  // making its behaviour part of this test.
  RecordProperty("imagemagick_colour_at_40_40", std::to_string(at(theirs, 40, 40)));
}

}  // namespace
}  // namespace rp::test
