// The bitmap handle layer: the registry's refusals, the size checks, and GetDIBits-style
// conversion from every depth and row order.
#include "platform/dib.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/core_dib.h"

namespace rp {
namespace {

using platform::DibColor;
using platform::DibHeader;
using test::Colour;
using test::TestDib;

using test::make_dib;
using Owned = test::OwnedDib;

// Null, a value never issued and a deleted handle must each be refused by every call, and none of
// these calls may create or free a bitmap.
TEST(Dib, RefusedHandlesAreNeverUsed) {
  Owned live(make_dib(test::random_dib(5, 3, 24, false, 1)));
  HBITMAP deleted = make_dib(test::random_dib(5, 3, 8, false, 2));
  ASSERT_TRUE(platform::delete_object(deleted));
  const size_t before = platform::live_bitmap_count();
  // An unknown handle: a value no bitmap ever had, next to a live one.
  HBITMAP unknown = reinterpret_cast<HBITMAP>(reinterpret_cast<uintptr_t>(live.get()) + 1);
  for (HBITMAP h : {HBITMAP{}, unknown, deleted}) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
    DibHeader header;
    std::vector<uint8_t> out(4096);
    EXPECT_FALSE(platform::get_object(h, &header));
    EXPECT_FALSE(platform::get_dib_bits(h, 24, false, out.data(), out.size()));
    EXPECT_EQ(platform::copy_image(h), nullptr);
    EXPECT_FALSE(platform::delete_object(h));
  }
  // The registry's count of live bitmaps must be unchanged after all the refusals.
  EXPECT_EQ(platform::live_bitmap_count(), before);
}

// Every bad header must make create_dib_section fail, add no bitmap and set bits to null.
TEST(Dib, HeadersAreCheckedBeforeAllocating) {
  const size_t before = platform::live_bitmap_count();
  struct Case {
    const char* what;
    DibHeader header;
    size_t palette_size;
  };
  // For the cap case, 8192 pixels at 32 bits make a 32768-byte row, and 32769 rows come to
  // 1073774592 bytes, just above 1 GiB, whereas 32768 rows are exactly 1 GiB.
  const Case cases[] = {
      {"zero width", {0, 4, 24}, 0},
      {"negative width", {-3, 4, 24}, 0},
      {"zero height", {4, 0, 24}, 0},
      {"height INT32_MIN", {4, INT32_MIN, 24}, 0},
      {"2 bits", {4, 4, 2}, 0},
      {"no depth", {4, 4, 0}, 0},
      {"64k x 64k at 32 bits (16 GiB)", {65536, 65536, 32}, 0},
      {"widest row times tallest", {INT32_MAX, INT32_MAX, 32}, 0},
      {"just over the cap", {8192, 32769, 32}, 0},
      {"3 palette entries at 1 bit", {4, 4, 1}, 3},
      {"a palette at 24 bits", {4, 4, 24}, 1},
  };
  const DibColor palette[4] = {};
  for (const Case& c : cases) {
    // bits starts at a non-null marker, so the test can see the call clear it on failure.
    uint8_t* bits = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(platform::create_dib_section(c.header, palette, c.palette_size, &bits), nullptr) << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;
  }
  EXPECT_EQ(platform::live_bitmap_count(), before);
  // The largest allowed row count is accepted (1 GiB cap, checked in 64 bits).
  EXPECT_TRUE(platform::dib_header_ok({8192, 32768, 32}));
  // A negative height of the same magnitude passes the same check.
  EXPECT_TRUE(platform::dib_header_ok({8192, -32768, 32}));
}

// Every source depth, both row orders, read as 24 and 32 bits in both row orders: each pixel
// shows the colour the source defines, the 32-bit fourth byte and the row padding are 0.
TEST(Dib, ReadsEveryDepthAsColour) {
  // Width 13 is odd, so rows at every depth need padding.
  for (int32_t bpp : {1, 4, 8, 16, 24, 32}) {
    for (bool src_top_down : {false, true}) {
      const TestDib d = test::random_dib(13, 7, bpp, src_top_down, static_cast<uint32_t>(bpp * 10 + src_top_down),
                                         bpp == 8 ? 200 : 0);
      Owned h(make_dib(d));
      ASSERT_TRUE(h);
      for (int32_t out_bpp : {24, 32}) {
        for (bool out_top_down : {false, true}) {
          SCOPED_TRACE(testing::Message() << bpp << (src_top_down ? " top-down" : " bottom-up") << " -> "
                                          << out_bpp << (out_top_down ? " top-down" : " bottom-up"));
          const size_t stride = platform::dib_stride(13, out_bpp);
          // Filled with 0xEE, so any padding byte left unwritten fails the zero check below.
          std::vector<uint8_t> out(stride * 7, 0xEE);
          ASSERT_TRUE(platform::get_dib_bits(h.get(), out_bpp, out_top_down, out.data(), out.size()));
          for (int32_t r = 0; r < 7; ++r) {
            // In this 7-row image, output row r sits at index r when top-down and at 6 - r when
            // bottom-up.
            const uint8_t* row = out.data() + stride * static_cast<size_t>(out_top_down ? r : 6 - r);
            for (int32_t x = 0; x < 13; ++x) {
              const uint8_t* p = row + x * (out_bpp / 8);
              ASSERT_EQ((Colour{p[0], p[1], p[2]}), d.colour(x, r)) << "x " << x << " r " << r;
              // The fourth byte is copied from a 32-bit source and 0 from any other.
              if (out_bpp == 32) {
                ASSERT_EQ(p[3], bpp == 32 ? d.raw(x, r) >> 24 : 0u);
              }
            }
            // The bytes after the 13 pixels (from byte 39 at 24 bits, byte 52 at 32 bits) up to
            // the stride must be 0.
            for (size_t i = static_cast<size_t>(13 * out_bpp / 8); i < stride; ++i) ASSERT_EQ(row[i], 0);
          }
        }
      }
    }
  }
}

// Palette sources read at a wider palette depth: 1 to 4, 1 to 8 and 4 to 8.
TEST(Dib, WidensPaletteDepthsAndKeepsThePalette) {
  for (int32_t from : {1, 4}) {
    for (int32_t to : {4, 8}) {
      if (to <= from) continue;
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      const TestDib d = test::random_dib(11, 5, from, true, 7);
      Owned h(make_dib(d));
      const size_t stride = platform::dib_stride(11, to);
      std::vector<uint8_t> out(stride * 5);
      std::vector<DibColor> palette;
      ASSERT_TRUE(platform::get_dib_bits(h.get(), to, true, out.data(), out.size(), &palette));
      // The palette has 2^to entries; the first 2^from carry the source colours with a 0 fourth
      // byte, and the rest are all zero.
      ASSERT_EQ(palette.size(), size_t{1} << to);
      for (size_t i = 0; i < palette.size(); ++i) {
        const DibColor want = i < (size_t{1} << from)
                                  ? DibColor{d.info.palette[i][0], d.info.palette[i][1], d.info.palette[i][2], 0}
                                  : DibColor{};
        EXPECT_EQ(palette[i], want) << i;
      }
      for (int32_t r = 0; r < 5; ++r)
        for (int32_t x = 0; x < 11; ++x) {
          const uint8_t* row = out.data() + stride * static_cast<size_t>(r);
          // At 4 bits, an even pixel is a byte's high nibble and an odd pixel its low nibble.
          const uint32_t got = to == 8 ? row[x] : (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
          ASSERT_EQ(got, d.raw(x, r));
        }
    }
  }
}

// The 24-bit source refuses 8 and 16 bits, the 8-bit one refuses 4 and 16; a buffer one byte
// short, or a null one, is refused, while exactly the needed size works.
TEST(Dib, RefusesOtherConversionsAndShortBuffers) {
  Owned colour(make_dib(test::random_dib(9, 4, 24, false, 3)));
  Owned pal(make_dib(test::random_dib(9, 4, 8, false, 4)));
  std::vector<uint8_t> out(4096);
  EXPECT_FALSE(platform::get_dib_bits(colour.get(), 8, false, out.data(), out.size()));
  EXPECT_FALSE(platform::get_dib_bits(colour.get(), 16, false, out.data(), out.size()));
  EXPECT_FALSE(platform::get_dib_bits(pal.get(), 4, false, out.data(), out.size()));
  EXPECT_FALSE(platform::get_dib_bits(pal.get(), 16, false, out.data(), out.size()));
  const size_t need = platform::dib_stride(9, 24) * 4;
  EXPECT_FALSE(platform::get_dib_bits(colour.get(), 24, false, out.data(), need - 1));
  EXPECT_FALSE(platform::get_dib_bits(colour.get(), 24, false, nullptr, need));
  EXPECT_TRUE(platform::get_dib_bits(colour.get(), 24, false, out.data(), need));
}

// A 6 x 4 top-down 4-bit copy must keep the header, resolution, palette and rows, and stay
// readable after the original is deleted.
TEST(Dib, CopyIsEqualAndIndependent) {
  const TestDib d = test::random_dib(6, 4, 4, true, 9, 5);
  HBITMAP original = make_dib(d);
  Owned copy(platform::copy_image(original));
  ASSERT_TRUE(copy);
  ASSERT_NE(copy.get(), original);
  DibHeader a, b;
  std::vector<DibColor> pa, pb;
  ASSERT_TRUE(platform::get_object(original, &a, &pa));
  ASSERT_TRUE(platform::get_object(copy.get(), &b, &pb));
  EXPECT_EQ(b.width, 6);
  // The negative height keeps the source's top-down row order.
  EXPECT_EQ(b.height, -4);
  EXPECT_EQ(b.bpp, 4);
  EXPECT_EQ(b.x_ppm, a.x_ppm);
  EXPECT_EQ(b.y_ppm, a.y_ppm);
  EXPECT_EQ(pa, pb);
  std::vector<uint8_t> rows(platform::dib_stride(6, 4) * 4);
  ASSERT_TRUE(platform::get_dib_bits(copy.get(), 4, true, rows.data(), rows.size()));
  EXPECT_EQ(rows, d.rows);
  // The copy outlives the original.
  ASSERT_TRUE(platform::delete_object(original));
  ASSERT_TRUE(platform::get_dib_bits(copy.get(), 4, true, rows.data(), rows.size()));
  EXPECT_EQ(rows, d.rows);
}

}  // namespace
}  // namespace rp
