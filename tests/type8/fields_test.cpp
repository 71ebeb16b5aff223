// The exported Type-8 field functions of both libraries.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include "common/library.h"
#include "common/pictures.h"

namespace rp {
namespace {

using test::Flavour;
using test::Library;

using Bytes = std::vector<uint8_t>;

class Type8 : public testing::TestWithParam<Flavour> {
 protected:
  Library lib{GetParam()};

  // A field made from an image through the caller's pointer; the pointer is passed back on
  // the next call, which releases the previous field.
  uint8_t* field = nullptr;
  int32_t length = 0;
  Bytes make(bool compressed, const Bytes& image, int32_t width, int32_t height) {
    auto fn = compressed ? RP_FN(lib, CreateNISTType8CompressedBinaryFieldfromImage)
                         : RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromImage);
    if (fn(image.data(), width, height, &field, &length) != 1) return {};
    return Bytes(field, field + length);
  }
  Bytes read(bool compressed, const Bytes& f, int32_t width, int32_t height) {
    auto fn = compressed ? RP_FN(lib, CreateImageFromNISTType8CompressedBinaryField)
                         : RP_FN(lib, CreateImageFromNISTType8UncompressedBinaryField);
    uint8_t* image = fn(f.data(), static_cast<int32_t>(f.size()), width, height);
    if (!image) return {};
    Bytes out(image, image + static_cast<size_t>(width) * static_cast<size_t>(height));
    RP_FN(lib, FreeNISTType8Image)(image);
    return out;
  }
  void inversion(int32_t a, int32_t b, int32_t c, int32_t d) {
    RP_FN(lib, SetNISTType8ImageColorInversion)(a, b, c, d);
  }
  int32_t last_width() { return RP_FN(lib, ReadType8DataWidth)(); }
  int32_t last_height() { return RP_FN(lib, ReadType8DataHeight)(); }
  int32_t last_size() { return RP_FN(lib, ReadSizeOfNISTType8BinaryField)(); }
};

// Thresholded: above 128 light (255), else dark (0); negative: the other way round.
Bytes threshold(const Bytes& image, bool negative = false) {
  Bytes out(image.size());
  for (size_t i = 0; i < image.size(); ++i) out[i] = (image[i] > 128) != negative ? 255 : 0;
  return out;
}

TEST_P(Type8, StateBeforeAnyField) {
  EXPECT_EQ(last_width(), 0);
  EXPECT_EQ(last_height(), 0);
  EXPECT_EQ(last_size(), 0);
  EXPECT_EQ(RP_FN(lib, ReadType8DataCompressionType)(), 0);
}

TEST_P(Type8, WhiteEightByOne) {
  const Bytes white(8, 255);
  EXPECT_EQ(make(false, white, 8, 1), Bytes{0xFF});
  EXPECT_EQ(last_size(), 1);
  EXPECT_EQ(make(true, white, 8, 1), (Bytes{0x80, 0x08, 0x00, 0x80}));
  EXPECT_EQ(last_size(), 4);
  EXPECT_EQ(last_width(), 8);
  EXPECT_EQ(last_height(), 1);
  EXPECT_EQ(RP_FN(lib, ReadType8DataCompressionType)(), 0);
}

TEST_P(Type8, SizeAndDimensionsOfTheLastField) {
  const Bytes image = test::random_gray(400, 80, 1);
  EXPECT_EQ(make(false, image, 400, 80).size(), 4000u);
  EXPECT_EQ(last_width(), 400);
  EXPECT_EQ(last_height(), 80);
  EXPECT_EQ(last_size(), 4000);
  const Bytes compressed = make(true, image, 400, 80);
  EXPECT_EQ(last_size(), static_cast<int32_t>(compressed.size()));
  EXPECT_EQ(RP_FN(lib, ReadType8DataCompressionType)(), 0);
}

// Pixel to bit: above 128 is 1. The flags: 0 plain, any other value complements.
TEST_P(Type8, PackingAndFlags) {
  const Bytes image{128, 129, 0, 255, 128, 129, 200, 100};
  struct Case {
    int32_t flag;
    uint8_t byte;
  };
  for (const Case& c : {Case{0, 0x56}, Case{1, 0xA9}, Case{2, 0xA9}, Case{-1, 0xA9}}) {
    inversion(0, c.flag, 0, 1);
    EXPECT_EQ(make(false, image, 8, 1), Bytes{c.byte}) << "flag " << c.flag;
    // The compressed field packs with flag 4 the same way (read back without inversion).
    inversion(0, 0, 0, c.flag);
    const Bytes f = make(true, image, 8, 1);
    inversion(0, 0, 0, 0);
    const Bytes back = read(true, f, 8, 1);
    ASSERT_EQ(back.size(), 8u);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(back[x], (c.byte >> (7 - x)) & 1 ? 255 : 0) << "flag " << c.flag << " x " << x;
  }
  // Reading: flag 1 (and any value but 0) turns a 1 bit dark.
  for (auto [flag, one, zero] : {std::tuple{0, 255, 0}, {1, 0, 255}, {7, 0, 255}}) {
    inversion(flag, 0, 0, 1);
    EXPECT_EQ(read(false, Bytes{0xF0}, 8, 1), (Bytes{uint8_t(one), uint8_t(one), uint8_t(one), uint8_t(one),
                                                     uint8_t(zero), uint8_t(zero), uint8_t(zero), uint8_t(zero)}))
        << "flag " << flag;
  }
}

// Fields made and read back with the same flags give the thresholded image; a compressed
// field read with flag 4 changed from 1 to 0 gives its negative. Widths that are not
// multiples of 8 keep every pixel (rows padded to whole bytes).
TEST_P(Type8, RoundTrips) {
  for (auto [w, h] : {std::pair{8, 1}, {13, 7}, {64, 20}, {101, 33}, {1, 5}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const Bytes image = test::random_gray(w, h, static_cast<uint32_t>(w + h));
    const Bytes uncompressed = make(false, image, w, h);
    EXPECT_EQ(uncompressed.size(), static_cast<size_t>((w + 7) / 8 * h));
    EXPECT_EQ(read(false, uncompressed, w, h), threshold(image));
    const Bytes compressed = make(true, image, w, h);
    ASSERT_FALSE(compressed.empty());
    EXPECT_EQ(read(true, compressed, w, h), threshold(image));
    inversion(0, 0, 0, 0);
    EXPECT_EQ(read(true, compressed, w, h), threshold(image, true));
    inversion(0, 0, 0, 1);
  }
}

// The uncompressed reader takes what the field has: pixels it does not reach are 0.
TEST_P(Type8, ShortUncompressedFields) {
  const Bytes f{0xFF, 0x0F, 0xAA};  // 16 x 4 needs 8 bytes
  const Bytes image = read(false, f, 16, 4);
  ASSERT_EQ(image.size(), 64u);
  for (int i = 0; i < 64; ++i) {
    const int want = i < 24 ? ((f[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0) : 0;
    EXPECT_EQ(image[i], want) << i;
  }
  uint8_t* empty = RP_FN(lib, CreateImageFromNISTType8UncompressedBinaryField)(f.data(), 0, 16, 4);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Bytes(empty, empty + 64), Bytes(64, 0));
  RP_FN(lib, FreeNISTType8Image)(empty);
  EXPECT_EQ(RP_FN(lib, CreateImageFromNISTType8UncompressedBinaryField)(f.data(), -1, 16, 4), nullptr);
}

// A compressed field that ends (with its end of block) before the last line: the lines it
// does not hold read as 0 bits.
TEST_P(Type8, EarlyEndOfBlock) {
  const Bytes white8x1{0x80, 0x08, 0x00, 0x80};
  EXPECT_EQ(read(true, white8x1, 8, 3), Bytes(24, 255));
  inversion(0, 0, 0, 0);
  EXPECT_EQ(read(true, white8x1, 8, 3), Bytes(24, 0));
}

TEST_P(Type8, BadFieldsAndArguments) {
  test::Captured captured;
  test::capture(lib, captured);
  const Bytes image(64, 255);
  EXPECT_EQ(RP_FN(lib, CreateImageFromNISTType8UncompressedBinaryField)(nullptr, 8, 8, 8), nullptr);
  EXPECT_EQ(captured.all_diagnostics(), "");
  EXPECT_EQ(RP_FN(lib, CreateImageFromNISTType8CompressedBinaryField)(nullptr, 8, 8, 8), nullptr);
  EXPECT_EQ(captured.all_diagnostics(), "\nNo memory allocated for input data!\n");
  captured.diagnostics.clear();

  // Malformed streams give no image (and print nothing).
  static const uint8_t nothing = 0;
  EXPECT_EQ(RP_FN(lib, CreateImageFromNISTType8CompressedBinaryField)(&nothing, 0, 8, 8), nullptr);
  for (const Bytes& bad : {Bytes{0x00, 0x00}, Bytes{0x07, 0xFF, 0xFF}, Bytes{0x20, 0x00, 0x00, 0x00}}) {
    EXPECT_EQ(RP_FN(lib, CreateImageFromNISTType8CompressedBinaryField)(bad.data(), static_cast<int32_t>(bad.size()), 8, 8),
              nullptr);
  }
  EXPECT_EQ(captured.all_diagnostics(), "");

  // Sides below 1 fail quietly; sizes beyond 2^28 pixels fail with the allocation's message.
  EXPECT_EQ(make(false, image, 0, 8), Bytes{});
  EXPECT_EQ(make(true, image, 8, -1), Bytes{});
  EXPECT_EQ(RP_FN(lib, CreateImageFromNISTType8UncompressedBinaryField)(image.data(), 8, 0, 8), nullptr);
  EXPECT_EQ(captured.all_diagnostics(), "");
  struct Huge {
    int which;
    const char* message;
  };
  for (const Huge& c : {Huge{0, "Error: malloc for output_type8_bytes failed\n"},
                        Huge{1, "Error: malloc for type8_uncompressed_bytes failed\n"},
                        Huge{2, "Error: malloc for type8_output_image failed\n"},
                        Huge{3, "Error: malloc for type8_output_image failed\n"}}) {
    captured.diagnostics.clear();
    const int32_t side = 100000;
    switch (c.which) {
      case 0: EXPECT_EQ(make(false, image, side, side), Bytes{}); break;
      case 1: EXPECT_EQ(make(true, image, side, side), Bytes{}); break;
      case 2: EXPECT_EQ(RP_FN(lib, CreateImageFromNISTType8UncompressedBinaryField)(image.data(), 8, side, side), nullptr); break;
      case 3: EXPECT_EQ(RP_FN(lib, CreateImageFromNISTType8CompressedBinaryField)(image.data(), 8, side, side), nullptr); break;
    }
    EXPECT_EQ(captured.all_diagnostics(), c.message) << c.which;
  }
  // Missing pointers for the result: nothing made.
  int32_t len = 0;
  uint8_t* f = nullptr;
  EXPECT_EQ(RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromImage)(image.data(), 8, 8, nullptr, &len), 0);
  EXPECT_EQ(RP_FN(lib, CreateNISTType8CompressedBinaryFieldfromImage)(image.data(), 8, 8, &f, nullptr), 0);
  EXPECT_EQ(f, nullptr);
}

// The caller's field pointer: a field the library handed out is freed by the next call; a
// failed call leaves the pointer as it was; a pointer the library never handed out is not
// freed, only replaced. (AddressSanitizer checks the frees and that nothing leaks.)
TEST_P(Type8, CallersFieldPointer) {
  const Bytes image = test::random_gray(16, 16, 3);
  const Bytes first = make(false, image, 16, 16);
  EXPECT_FALSE(make(true, image, 16, 16).empty());
  uint8_t* held = field;
  EXPECT_EQ(RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromImage)(nullptr, 16, 16, &field, &length), 0);
  EXPECT_EQ(field, held);
  EXPECT_EQ(last_size(), 0);
  uint8_t on_stack[4] = {1, 2, 3, 4};
  uint8_t* foreign = on_stack;
  int32_t foreign_length = 4;
  ASSERT_EQ(RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromImage)(image.data(), 16, 16, &foreign, &foreign_length), 1);
  EXPECT_NE(foreign, on_stack);
  EXPECT_EQ(Bytes(foreign, foreign + foreign_length), first);
  // Hand both back so the library releases them.
  ASSERT_EQ(RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromImage)(image.data(), 16, 16, &foreign, &foreign_length), 1);
}

// Bytes the process has allocated and not yet freed.
size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;  // heap chunks in use and mapped chunks
#endif
}

// What the library replaces it releases: sixteen 256 KB fields made through the caller's
// pointer (passed back each time) or through the library-held pointer, and sixteen 2 MB gray
// images released with FreeNISTType8Image, do not pile up.
TEST_P(Type8, ReplacedFieldsAreReleased) {
  constexpr int32_t kW = 1024, kH = 2048;
  constexpr size_t kField = kW / 8 * kH;
  const Bytes image(size_t{kW} * kH, 255);
  test::TestDib dib = test::random_dib(kW, kH, 1, false, 1);
  HBITMAP bmp = RP_FN(lib, CreateDIBFromPixels)(&dib.info, dib.rows.data(), 0);
  ASSERT_NE(bmp, nullptr);
  ASSERT_NE(RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromHBITMAP)(bmp), nullptr);
  const Bytes f = make(false, image, kW, kH);
  ASSERT_EQ(f.size(), kField);
  const size_t before = allocated_bytes();
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(make(false, image, kW, kH).size(), kField);
    ASSERT_NE(RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromHBITMAP)(bmp), nullptr);
    uint8_t* back = RP_FN(lib, CreateImageFromNISTType8UncompressedBinaryField)(f.data(), kField, kW, kH);
    ASSERT_NE(back, nullptr);
    RP_FN(lib, FreeNISTType8Image)(back);
  }
  EXPECT_LT(allocated_bytes(), before + 8 * kField);
  RP_FN(lib, DeleteDIB)(bmp);
}

TEST_P(Type8, FreeImage) {
  const Bytes f{0xFF};
  uint8_t* image = RP_FN(lib, CreateImageFromNISTType8UncompressedBinaryField)(f.data(), 1, 8, 1);
  ASSERT_NE(image, nullptr);
  RP_FN(lib, FreeNISTType8Image)(image);
  RP_FN(lib, FreeNISTType8Image)(image);  // already released: ignored
  RP_FN(lib, FreeNISTType8Image)(nullptr);
  uint8_t on_stack[8];
  RP_FN(lib, FreeNISTType8Image)(on_stack);  // never handed out: ignored
}

// Bitmap to field: the bitmap's gray levels by this flavour's rule (green is 149 by luminance
// and 85 by the average), the library-held field, the dimensions and size for the caller.
TEST_P(Type8, FieldFromBitmap) {
  test::TestDib green = test::random_dib(24, 3, 24, true, 1);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t x = 0; x < 24; ++x) green.set_raw(x, r, x < 16 ? 0x00FF00 : 0xFFFFFF);
  HBITMAP bmp = RP_FN(lib, CreateDIBFromPixels)(&green.info, green.rows.data(), 0);
  ASSERT_NE(bmp, nullptr);
  const uint8_t green_bits = lib.classic() ? 0x00 : 0xFF;
  const Bytes want{green_bits, green_bits, 0xFF, green_bits, green_bits, 0xFF, green_bits, green_bits, 0xFF};

  uint8_t* f = RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromHBITMAP)(bmp);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Bytes(f, f + last_size()), want);
  EXPECT_EQ(last_width(), 24);
  EXPECT_EQ(last_height(), 3);

  uint8_t* dispatched = RP_FN(lib, CreateNISTType8BinaryFieldfromHBITMAP)(bmp, 0);
  ASSERT_NE(dispatched, nullptr);
  EXPECT_EQ(Bytes(dispatched, dispatched + last_size()), want);

  // Compression 2: null, and the held field stays as it was.
  EXPECT_EQ(RP_FN(lib, CreateNISTType8BinaryFieldfromHBITMAP)(bmp, 2), nullptr);
  EXPECT_EQ(Bytes(dispatched, dispatched + 9), want);

  uint8_t* compressed = RP_FN(lib, CreateNISTType8CompressedBinaryFieldfromHBITMAP)(bmp);
  ASSERT_NE(compressed, nullptr);
  const Bytes stream(compressed, compressed + last_size());
  uint8_t* via_dispatch = RP_FN(lib, CreateNISTType8BinaryFieldfromHBITMAP)(bmp, 1);
  ASSERT_NE(via_dispatch, nullptr);
  EXPECT_EQ(Bytes(via_dispatch, via_dispatch + last_size()), stream);
  // Dark pixels are black for the coder (flag 4 = 1): read back, green is dark or light.
  const Bytes back = read(true, stream, 24, 3);
  ASSERT_EQ(back.size(), 72u);
  EXPECT_EQ(back[0], lib.classic() ? 0 : 255);
  EXPECT_EQ(back[20], 255);

  EXPECT_EQ(RP_FN(lib, DeleteDIB)(bmp), 1);
  EXPECT_EQ(RP_FN(lib, CreateNISTType8UncompressedBinaryFieldfromHBITMAP)(bmp), nullptr);
  EXPECT_EQ(RP_FN(lib, CreateNISTType8CompressedBinaryFieldfromHBITMAP)(nullptr), nullptr);
}

// Field to bitmap: a 24-bit bottom-up bitmap of the gray image in the returned-bitmap slot;
// the next call releases it, a failing call too; compression 2 releases nothing.
TEST_P(Type8, BitmapFromField) {
  const Bytes image = test::random_gray(13, 5, 9);
  const Bytes uncompressed = make(false, image, 13, 5);
  const Bytes compressed = make(true, image, 13, 5);
  auto check = [&](HBITMAP h) {
    RidgepakBitmapInfo info;
    ASSERT_EQ(RP_FN(lib, ReadDIBInfo)(h, &info), 1);
    EXPECT_EQ(info.width, 13);
    EXPECT_EQ(info.height, 5);
    EXPECT_EQ(info.bits_per_pixel, 24);
    EXPECT_EQ(info.palette_size, 0);
    Bytes rows(static_cast<size_t>(info.stride) * 5);
    ASSERT_EQ(RP_FN(lib, ReadDIBPixels)(h, rows.data(), static_cast<int32_t>(rows.size())), static_cast<int32_t>(rows.size()));
    const Bytes want = threshold(image);
    for (int32_t s = 0; s < 5; ++s)
      for (int32_t x = 0; x < 13; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(rows[static_cast<size_t>(s) * info.stride + 3 * x + c], want[static_cast<size_t>(4 - s) * 13 + x]);
  };
  HBITMAP a = RP_FN(lib, CreateHBITMAPfromNISTType8UncompressedBinaryField)(13, 5, uncompressed.data(),
                                                                             static_cast<int32_t>(uncompressed.size()));
  check(a);
  HBITMAP b = RP_FN(lib, CreateHBITMAPfromNISTType8CompressedBinaryField)(13, 5, compressed.data(),
                                                                           static_cast<int32_t>(compressed.size()));
  check(b);
  RidgepakBitmapInfo info;
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(a, &info), 0);  // released by the second call

  EXPECT_EQ(RP_FN(lib, CreateHBITMAPfromNISTType8BinaryField)(13, 5, 2, compressed.data(),
                                                              static_cast<int32_t>(compressed.size())),
            nullptr);
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(b, &info), 1);

  HBITMAP c = RP_FN(lib, CreateHBITMAPfromNISTType8BinaryField)(13, 5, 0, uncompressed.data(),
                                                                static_cast<int32_t>(uncompressed.size()));
  check(c);
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(b, &info), 0);
  HBITMAP d = RP_FN(lib, CreateHBITMAPfromNISTType8BinaryField)(13, 5, 1, compressed.data(),
                                                                static_cast<int32_t>(compressed.size()));
  check(d);

  const Bytes bad{0x00, 0x00, 0x00};
  EXPECT_EQ(RP_FN(lib, CreateHBITMAPfromNISTType8CompressedBinaryField)(13, 5, bad.data(), 3), nullptr);
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(d, &info), 0);
}

INSTANTIATE_TEST_SUITE_P(Flavours, Type8, testing::ValuesIn(test::both_flavours()), test::flavour_param_name);

}  // namespace
}  // namespace rp
