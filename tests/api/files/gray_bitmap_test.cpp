// ConvertHBITMAPtoGrayScale256 and SaveHBITMAPtoFileAsGrayScale256BMP.
#include "common/pictures.h"
#include "tests/api/files/support.h"

namespace rp::test {
namespace {

class GrayBitmap : public FilesTest {
 protected:
  // The result lives in the conversion slot that ConversionSlot exercises.
  HBITMAP convert(HBITMAP h) { return RP_FN(lib, ConvertHBITMAPtoGrayScale256)(h); }
  int32_t save_gray(HBITMAP h, const std::string& name) {
    return RP_FN(lib, SaveHBITMAPtoFileAsGrayScale256BMP)(h, name.c_str());
  }
  // The handle is recorded in made; the third argument is passed as 0.
  HBITMAP caller(const TestDib& d) {
    HBITMAP h = RP_FN(lib, CreateDIBFromPixels)(&d.info, d.rows.data(), 0);
    made.push_back(h);
    return h;
  }
};

// Every depth becomes 8 bits with the gray table, each pixel the luminance of its colour
// (alpha and unused bits play no part), in both flavours.
TEST_P(GrayBitmap, EveryDepthByLuminance) {
  struct Case {
    int32_t bpp;
    bool ramp;
  } cases[] = {{1, false}, {4, false}, {8, false}, {8, true}, {16, false}, {24, false}, {32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << (c.ramp ? " gray ramp" : ""));
    TestDib d = random_dib(13, 5, c.bpp, c.bpp == 16, static_cast<uint32_t>(c.bpp) + 3);
    if (c.ramp) make_gray_ramp(d);
    HBITMAP g = convert(caller(d));
    ASSERT_NE(g, nullptr);
    const RidgepakBitmapInfo i = info(g);
    EXPECT_EQ(i.bits_per_pixel, 8);
    EXPECT_GT(i.height, 0);
    // 13 one-byte pixels are padded to the next multiple of 4, giving 16.
    EXPECT_EQ(i.stride, 16);
    ASSERT_EQ(i.palette_size, 256);
    // Entry k packed as b + g·256 + r·65536 must equal k·65793 (= 1 + 256 + 65536), so all three
    // channels equal k; for example, k = 2 gives 131586.
    for (int k = 0; k < 256; ++k) ASSERT_EQ(i.palette[k][0] + i.palette[k][1] * 256 + i.palette[k][2] * 65536, k * 65793);
    const Image im = picture(g);
    for (int32_t r = 0; r < 5; ++r)
      for (int32_t x = 0; x < 13; ++x) {
        const uint8_t expected = c.ramp ? static_cast<uint8_t>(d.raw(x, r)) : luminance(d.colour(x, r));
        ASSERT_EQ(im.top_row(r)[x], expected) << x << "," << r;
      }
  }
}

TEST_P(GrayBitmap, RedAndBlackAndWhite) {
  // Pure red gives 76 (255 × 0.299 ≈ 76.2), the same value FileLayout checks in the file.
  HBITMAP red = convert(bitmap(plain(5, 3, 255, 0, 0)));
  ASSERT_NE(red, nullptr);
  const Image r = picture(red);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(r.row(y)[x], 76);
  // The expectation comes from each source pixel's one-bit index: 1 gives 255, 0 gives 0.
  HBITMAP bw = convert(bitmap(bilevel(9, 4)));
  const Image b = picture(bw);
  const Image source = bilevel(9, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(b.row(y)[x], raster::palette_index(source.row(y), x, 1) ? 255 : 0);
}

// The conversion slot: each call releases the previous result, after reading its input, so
// the previous result may be the input; a failed call empties the slot.
TEST_P(GrayBitmap, ConversionSlot) {
  HBITMAP first = convert(bitmap(pattern(6, 6, 24, 1)));
  ASSERT_NE(first, nullptr);
  const Image first_pixels = picture(first);
  // The slot's own result is used as input, so the conversion must read it before releasing it.
  // ReadDIBInfo then returns 0 for first, the released handle, and 1 for a live one.
  HBITMAP second = convert(first);
  ASSERT_NE(second, nullptr);
  RidgepakBitmapInfo i{};
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(first, &i), 0);
  EXPECT_TRUE(same_pixels(picture(second), first_pixels));
  // The returned-bitmap slot is another one.
  test::save(dir.file("a.png"), [] {
    std::vector<uint8_t> b;
    raster::write_png(pattern(4, 4, 24, 2), b);
    return b;
  }());
  ASSERT_NE(load(dir.file("a.png")), nullptr);
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(second, &i), 1);
  // A failed conversion also empties the conversion slot, so second reads as released afterwards.
  EXPECT_EQ(convert(nullptr), nullptr);
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(second, &i), 0);
}

// The file: 14 + 40 + 1024 bytes of headers and gray table, then the padded rows.
TEST_P(GrayBitmap, FileLayout) {
  ASSERT_EQ(save_gray(bitmap(plain(3, 2, 255, 0, 0)), dir.file("g.bmp")), 1);
  const auto f = test::load(dir.file("g.bmp"));
  // 1086 = 14 + 40 + 1024 + 2 rows × 4 bytes: 3 pixels padded to 4.
  ASSERT_EQ(f.size(), 1086u);
  // The uint32_t on the top byte keeps a byte of 128 or more from shifting into int's sign bit.
  auto u32 = [&](size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t{f[at + 3]} << 24; };
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(f[at] | f[at + 1] << 8); };
  EXPECT_EQ(u16(0), 'B' | 'M' << 8);
  // These are the standard BMP header offsets. Width 3 and a positive height of 2 mean bottom-up
  // rows; 8 bits, no compression and an image size of 8 follow. 3780 pixels per metre is 96 ppi,
  // 1078 = 14 + 40 + 1024 is the pixel offset, and 256 table entries are used.
  const struct {
    size_t at;
    uint32_t value;
    bool two_bytes;
  } fields[] = {{2, 1086, false},  {6, 0, false},  {10, 1078, false}, {14, 40, false},   {18, 3, false},
                {22, 2, false},    {26, 1, true},  {28, 8, true},     {30, 0, false},    {34, 8, false},
                {38, 3780, false}, {42, 3780, false}, {46, 256, false}, {50, 0, false}};
  for (const auto& field : fields)
    EXPECT_EQ(field.two_bytes ? u16(field.at) : u32(field.at), field.value) << "at " << field.at;
  // Each table entry is blue, green, red, reserved, so k·0x010101 sets all three colours to k and
  // the fourth byte to 0.
  for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(u32(54 + 4 * k), k * 0x010101u);
  // At 1078 and 1082 the three bytes are the first row's three pixels, each 76; the padding byte
  // is not checked.
  for (size_t at = 1078; at < 1086; at += 4) EXPECT_EQ(f[at] + f[at + 1] + f[at + 2], 3 * 76);
}

// 64: the file carries the shared raster object's resolution, 96 ppi until a load or save has
// set another; classic: always 96.
TEST_P(GrayBitmap, ResolutionOfTheSharedObject) {
  HBITMAP h = bitmap(plain(3, 2, 1, 2, 3));
  // Only the low three bytes of the horizontal resolution at offset 38 are read; every value here
  // fits in them.
  auto ppm = [&] {
    EXPECT_EQ(save_gray(h, dir.file("r.bmp")), 1);
    const auto f = test::load(dir.file("r.bmp"));
    return f[38] | f[39] << 8 | f[40] << 16;
  };
  EXPECT_EQ(ppm(), 3780);
  RP_FN(lib, WriteWSQ_ppi)(500);
  ASSERT_EQ(save(h, dir.file("any.png"), RIDGEPAK_FORMAT_PNG), 1);
  // In the 64 flavour the save takes the written ppi: 500 / 0.0254 ≈ 19685 per metre.
  EXPECT_EQ(ppm(), classic() ? 3780 : 19685);
  Image at300 = pattern(4, 4, 24, 1);
  at300.xdpi = at300.ydpi = 300;
  std::vector<uint8_t> png;
  ASSERT_EQ(raster::write_png(at300, png), CodecStatus::Ok);
  test::save(dir.file("300.png"), png);
  ASSERT_NE(load(dir.file("300.png")), nullptr);
  // Loading a 300-dpi PNG sets the shared object: 300 / 0.0254 ≈ 11811.
  EXPECT_EQ(ppm(), classic() ? 3780 : 11811);
}

TEST_P(GrayBitmap, SaveNames) {
  HBITMAP h = bitmap(pattern(3, 3, 24, 1));
  EXPECT_EQ(save_gray(h, dir.file("g.png")), 1);
  EXPECT_EQ(save_gray(h, dir.file("noext")), 1);
  // The classic flavour replaces or adds ".bmp"; the 64 flavour writes the name as given, but the
  // content is the gray BMP either way.
  const std::vector<std::string> expected =
      classic() ? std::vector<std::string>{"g.bmp", "noext.bmp"} : std::vector<std::string>{"g.png", "noext"};
  EXPECT_EQ(files_in(dir.file("")), expected);
  const auto f = test::load(dir.file(classic() ? "g.bmp" : "g.png"));
  // 3 rows of 3 pixels, each row padded to 4 bytes.
  EXPECT_EQ(f.size(), 1078u + 3 * 4);
  // A null bitmap, a missing folder and a null name each give 0 and create nothing, so the count
  // below stays 2 and no message box appears.
  EXPECT_EQ(save_gray(nullptr, dir.file("null.bmp")), 0);
  EXPECT_EQ(save_gray(h, dir.file("no/such/g.bmp")), 0);
  EXPECT_EQ(RP_FN(lib, SaveHBITMAPtoFileAsGrayScale256BMP)(h, nullptr), 0);
  EXPECT_EQ(files_in(dir.file("")).size(), 2u);
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

RP_BOTH_FLAVOURS(GrayBitmap);

}  // namespace
}  // namespace rp::test
