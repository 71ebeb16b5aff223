// The exported bitmap functions of both libraries: make, describe, read back, delete.
#include <gtest/gtest.h>

#include <cstring>

#include "common/library.h"
#include "common/pictures.h"

namespace rp {
namespace {

using test::Flavour;
using test::Library;
using test::TestDib;

// Each TEST_P in this suite runs once for every flavour that the instantiation below takes from
// test::both_flavours().
class Bitmaps : public testing::TestWithParam<Flavour> {};

TEST_P(Bitmaps, EveryDepthAndOrderRoundTrips) {
  Library lib(GetParam());
  // Six depths times two row orders give twelve 21 x 6 bitmaps, each made, read back and deleted
  // on its own so that a failure is traced to one depth and order.
  for (int32_t bpp : {1, 4, 8, 16, 24, 32}) {
    for (bool top_down : {false, true}) {
      SCOPED_TRACE(testing::Message() << bpp << (top_down ? " top-down" : " bottom-up"));
      TestDib d = test::random_dib(21, 6, bpp, top_down, static_cast<uint32_t>(bpp), bpp == 8 ? 100 : 0);
      // Rows given with a longer stride than needed: only the pixel bytes are taken.
      const int32_t stride = d.info.stride + 8;
      // Every byte starts as 0xCD, so the 8 extra bytes of each row and any bits past the last
      // pixel hold garbage that must not reach the stored bitmap.
      std::vector<uint8_t> given(static_cast<size_t>(stride) * 6, 0xCD);
      for (int32_t i = 0; i < 6; ++i) {
        // Only the bytes the pixels need are copied: at 4 bits that is (84 + 7) / 8 = 11 bytes,
        // while the library's stride is 12.
        std::memcpy(given.data() + static_cast<size_t>(i) * stride, d.rows.data() + static_cast<size_t>(i) * d.info.stride,
                    static_cast<size_t>((21 * bpp + 7) / 8));
      }
      HBITMAP h = RP_FN(lib, CreateDIBFromPixels)(&d.info, given.data(), stride);
      ASSERT_NE(h, nullptr);

      RidgepakBitmapInfo info;
      ASSERT_EQ(RP_FN(lib, ReadDIBInfo)(h, &info), 1);
      EXPECT_EQ(info.width, 21);
      // A top-down bitmap reports a negative height, so the row order survives the round trip.
      EXPECT_EQ(info.height, top_down ? -6 : 6);
      EXPECT_EQ(info.bits_per_pixel, bpp);
      // Rows are padded to a multiple of 4 bytes: at 24 bits, 21 x 24 = 504 bits gives (504 + 31)
      // / 32 = 16 words, or 64 bytes.
      EXPECT_EQ(info.stride, ((21 * bpp + 31) / 32) * 4);
      EXPECT_EQ(info.x_pels_per_meter, 2835);
      EXPECT_EQ(info.y_pels_per_meter, 2836);
      EXPECT_EQ(info.palette_size, bpp <= 8 ? 1 << bpp : 0);
      for (int32_t i = 0; i < info.palette_size; ++i) {
        // A given palette_size of 0 counts as a full palette of 1 << bpp entries. Entries past the
        // given count must read back as 0; with 100 entries given at 8 bits, entries 100 to 255
        // are zero.
        const bool given_entry = i < (d.info.palette_size ? d.info.palette_size : 1 << bpp);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(info.palette[i][c], given_entry ? d.info.palette[i][c] : 0) << i;
      }

      // The stored rows are the pixels given, with the padding 0 (the caller's held 0xCD).
      std::vector<uint8_t> back(d.rows.size());
      EXPECT_EQ(RP_FN(lib, ReadDIBPixels)(h, back.data(), static_cast<int32_t>(back.size())),
                static_cast<int32_t>(back.size()));
      EXPECT_EQ(back, d.rows);
      // A buffer one byte short of the whole image is refused with 0 rather than partly filled.
      EXPECT_EQ(RP_FN(lib, ReadDIBPixels)(h, back.data(), static_cast<int32_t>(back.size()) - 1), 0);

      EXPECT_EQ(RP_FN(lib, DeleteDIB)(h), 1);
      // After the first delete the handle is dead: a second delete and every read on it return 0.
      EXPECT_EQ(RP_FN(lib, DeleteDIB)(h), 0);
      EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(h, &info), 0);
      EXPECT_EQ(RP_FN(lib, ReadDIBPixels)(h, back.data(), static_cast<int32_t>(back.size())), 0);
    }
  }
}

// Each case changes one field of a valid 8 x 2 one-bit bitmap, so a refusal can only come from
// that field. The 4096 zero bytes are enough pixels for every case that does not hit the size cap.
TEST_P(Bitmaps, RefusesBadRequests) {
  Library lib(GetParam());
  const TestDib good = test::random_dib(8, 2, 1, false, 1);
  const std::vector<uint8_t> pixels(4096);
  struct Case {
    const char* what;
    void (*edit)(RidgepakBitmapInfo&);
    int32_t stride;
  };
  const Case cases[] = {
      {"width 0", [](RidgepakBitmapInfo& i) { i.width = 0; }, 0},
      {"height 0", [](RidgepakBitmapInfo& i) { i.height = 0; }, 0},
      {"2 bits", [](RidgepakBitmapInfo& i) { i.bits_per_pixel = 2; }, 0},
      {"3 palette entries at 1 bit", [](RidgepakBitmapInfo& i) { i.palette_size = 3; }, 0},
      {"negative palette size", [](RidgepakBitmapInfo& i) { i.palette_size = -1; }, 0},
      {"rows shorter than the pixels", [](RidgepakBitmapInfo& i) { i.width = 100; }, 12},
      {"negative stride", [](RidgepakBitmapInfo&) {}, -4},
      {"over the size cap",
       [](RidgepakBitmapInfo& i) { i.width = 65536; i.height = 65536; i.bits_per_pixel = 32; }, 0},
  };
  for (const Case& c : cases) {
    RidgepakBitmapInfo info = good.info;
    c.edit(info);
    EXPECT_EQ(RP_FN(lib, CreateDIBFromPixels)(&info, pixels.data(), c.stride), nullptr) << c.what;
  }
  EXPECT_EQ(RP_FN(lib, CreateDIBFromPixels)(nullptr, pixels.data(), 0), nullptr);
  EXPECT_EQ(RP_FN(lib, CreateDIBFromPixels)(&good.info, nullptr, 0), nullptr);

  // Stride 0 is passed with rows laid out at the info's own stride.
  HBITMAP h = RP_FN(lib, CreateDIBFromPixels)(&good.info, good.rows.data(), 0);
  ASSERT_NE(h, nullptr);
  uint8_t buf[64];
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(h, nullptr), 0);
  EXPECT_EQ(RP_FN(lib, ReadDIBPixels)(h, nullptr, 64), 0);
  EXPECT_EQ(RP_FN(lib, ReadDIBPixels)(h, buf, -1), 0);
  RidgepakBitmapInfo info;
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(nullptr, &info), 0);
  EXPECT_EQ(RP_FN(lib, DeleteDIB)(nullptr), 0);
  EXPECT_EQ(RP_FN(lib, DeleteDIB)(h), 1);
}

// flavour_param_name gives each flavour a readable test name.
INSTANTIATE_TEST_SUITE_P(Flavours, Bitmaps, testing::ValuesIn(test::both_flavours()),
                         test::flavour_param_name);

// A handle of one library copy names nothing in another.
TEST(BitmapHandles, AreNotSharedBetweenLibraries) {
  // Two library copies are loaded in one process, one of each flavour.
  Library a(Flavour::SixtyFour), b(Flavour::Classic);
  const TestDib d = test::random_dib(4, 4, 24, false, 5);
  HBITMAP h = RP_FN(a, CreateDIBFromPixels)(&d.info, d.rows.data(), 0);
  ASSERT_NE(h, nullptr);
  RidgepakBitmapInfo info;
  EXPECT_EQ(RP_FN(b, ReadDIBInfo)(h, &info), 0);
  // b's refused delete leaves the bitmap alive, so a can still delete it once.
  EXPECT_EQ(RP_FN(b, DeleteDIB)(h), 0);
  EXPECT_EQ(RP_FN(a, DeleteDIB)(h), 1);
}

}  // namespace
}  // namespace rp
