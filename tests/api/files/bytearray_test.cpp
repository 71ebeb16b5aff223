// CreateBMPFromWSQByteArray and SaveWSQByteArrayToImageFile: bitmaps, settings and files
// from a stream the caller holds.
#include "tests/api/files/support.h"
#include "tests/api/files/wsq_streams.h"

namespace rp::test {
namespace {

class ByteArray : public FilesTest {
 protected:
  HBITMAP from(const Bytes& b) {
    return RP_FN(lib, CreateBMPFromWSQByteArray)(b.data(), static_cast<int32_t>(b.size()));
  }
  int32_t save_stream(const Bytes& b, const std::string& name, int32_t code) {
    return RP_FN(lib, SaveWSQByteArrayToImageFile)(b.data(), static_cast<int32_t>(b.size()), name.c_str(), code);
  }
};

// The bitmap: 24 bits, bottom-up, the gray value in each pixel's three bytes, rows padded to
// 4 bytes, no resolution (the stream's travels in the settings).
TEST_P(ByteArray, Bitmap) {
  const Bytes stream = wsq_stream();
  HBITMAP h = from(stream);
  ASSERT_NE(h, nullptr);
  const RidgepakBitmapInfo i = info(h);
  EXPECT_EQ(i.width, 64);
  EXPECT_EQ(i.height, 64);
  EXPECT_EQ(i.bits_per_pixel, 24);
  EXPECT_EQ(i.stride, 192);
  EXPECT_EQ(i.palette_size, 0);
  EXPECT_EQ(i.x_pels_per_meter, 0);
  EXPECT_EQ(i.y_pels_per_meter, 0);
  EXPECT_EQ(gray_of(picture(h)), decoded_gray(stream));

  // The next call releases it, also when it is a file load.
  HBITMAP second = from(stream);
  ASSERT_NE(second, nullptr);
  RidgepakBitmapInfo gone{};
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(h, &gone), 0);
  test::save(dir.file("a.wsq"), stream);
  ASSERT_NE(load(dir.file("a.wsq")), nullptr);
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(second, &gone), 0);
}

struct StreamCase {
  const char* what;
  Bytes stream;
  bool decodes;
  int32_t implementation;
  int32_t ppi_classic;           // the 64 flavour keeps 321
  const char* comment_classic;   // the 64 flavour keeps "before"
};

// Settings each flavour takes from the stream: 64 the implementation number only; classic
// also the ppi and comment (empty without COM segments). A failed decode changes nothing but
// the implementation number.
TEST_P(ByteArray, SettingsOfADecode) {
  StreamOptions two;
  two.comment = "second";
  two.software = 11281;
  two.ppi = 1000;
  StreamOptions none;
  none.nistcom = false;
  const Bytes plain = wsq_stream();
  const StreamCase cases[] = {
      {"two COM segments", wsq_stream(two), true, 11281, 1000, "second"},
      {"NIST_COM alone", plain, true, 11280, 500, "NIST_COM 9\nPIX_WIDTH 64\n"},
      {"no COM segment", wsq_stream(none), true, 11280, -1, ""},
      {"no PPI field", without_ppi_field(plain), false, 0, 321, "before"},
      {"length 0", Bytes{}, false, 0, 321, "before"},
      {"length 1", Bytes{0xFF}, false, 0, 321, "before"},
      {"not WSQ", Bytes(500, 0x42), false, 0, 321, "before"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    RP_FN(lib, WriteWSQ_ppi)(321);
    RP_FN(lib, WriteWSQ_comment)("before");
    HBITMAP held = from(wsq_stream(two));  // a handle a failed call must leave alone
    ASSERT_NE(held, nullptr);
    RP_FN(lib, WriteWSQ_ppi)(321);
    RP_FN(lib, WriteWSQ_comment)("before");
    HBITMAP h = from(c.stream);
    EXPECT_EQ(h != nullptr, c.decodes);
    EXPECT_EQ(implementation(), c.implementation);
    EXPECT_EQ(ppi(), classic() ? c.ppi_classic : 321);
    const std::string expected = classic() ? c.comment_classic : "before";
    EXPECT_EQ(comment().substr(0, std::max<size_t>(expected.size(), 1)), expected.empty() ? "" : expected);
    RidgepakBitmapInfo i{};
    EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(held, &i), c.decodes ? 0 : 1);
  }
  EXPECT_EQ(RP_FN(lib, CreateBMPFromWSQByteArray)(nullptr, 100), nullptr);
  EXPECT_EQ(RP_FN(lib, CreateBMPFromWSQByteArray)(plain.data(), -5), nullptr);
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

struct SaveName {
  const char* name;
  int32_t code;
  const char* file_64;
  const char* file_classic;
};

TEST_P(ByteArray, SaveNames) {
  const Bytes stream = make_stream(80, 70, {5, -3, 9, 1, 2});
  const SaveName cases[] = {
      {"scan.bmp", 1, "scan.bmp.wsq", "scan.wsq"}, {"scan", 3, "scan.tif", "scan.tif"},
      {"scan.WSQ", 1, "scan.WSQ", "scan.wsq"},     {"x.png", 4, "x.png", "x.png"},
      {"x", 7, "", "x.rgb"},                        {"x", 13, "x.gif", ""},
      {"x", 99, "", ""},
  };
  int n = 0;
  for (const SaveName& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(c.code));
    const std::string folder = dir.file("case" + std::to_string(n++));
    std::filesystem::create_directories(folder);
    const std::string expected = classic() ? c.file_classic : c.file_64;
    EXPECT_EQ(save_stream(stream, folder + "/" + c.name, c.code), expected.empty() ? 0 : 1);
    EXPECT_EQ(files_in(folder), expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
  }
}

// Code 1: the 64 flavour writes the given bytes as they are, WSQ or not; the classic flavour
// decodes them and codes the picture anew (so bytes that are not WSQ give 0).
TEST_P(ByteArray, WsqCodeWritesTheBytesOrCodesAnew) {
  StreamOptions o;
  o.comment = "kept";
  o.ppi = 1000;
  const Bytes stream = make_stream(80, 70, {5, -3, 9, 1, 2}, o);
  ASSERT_EQ(save_stream(stream, dir.file("s.wsq"), RIDGEPAK_FORMAT_WSQ), 1);
  const auto written = test::load(dir.file("s.wsq"));
  const DecodedFile f = decode_file(written);
  if (classic()) {
    EXPECT_NE(written, stream);
    EXPECT_EQ(f.software, 11281);
    EXPECT_EQ(f.ppi, 1000);          // the stream's, just taken into the settings
    EXPECT_EQ(f.comment, "kept");
    EXPECT_EQ(ppi(), 1000);
  } else {
    EXPECT_EQ(written, stream);
    EXPECT_EQ(ppi(), 500);           // untouched
  }
  const Bytes junk = {'n', 'o', 't', ' ', 'w', 's', 'q'};
  EXPECT_EQ(save_stream(junk, dir.file("junk.wsq"), RIDGEPAK_FORMAT_WSQ), classic() ? 0 : 1);
  EXPECT_EQ(exists(dir.file("junk.wsq")), !classic());
  if (!classic()) {
    EXPECT_EQ(test::load(dir.file("junk.wsq")), junk);
  }
  EXPECT_EQ(save_stream(Bytes{}, dir.file("empty.wsq"), RIDGEPAK_FORMAT_WSQ), classic() ? 0 : 1);
  EXPECT_EQ(RP_FN(lib, SaveWSQByteArrayToImageFile)(nullptr, 10, dir.file("null.wsq").c_str(), 1), 0);
  EXPECT_EQ(RP_FN(lib, SaveWSQByteArrayToImageFile)(stream.data(), -1, dir.file("neg.wsq").c_str(), 1), 0);
  EXPECT_FALSE(exists(dir.file("null.wsq")));
  EXPECT_FALSE(exists(dir.file("neg.wsq")));
  // A file that cannot be created.
  EXPECT_EQ(save_stream(stream, dir.file("no/such/s.wsq"), RIDGEPAK_FORMAT_WSQ), 0);
  EXPECT_TRUE(box_shown(classic() ? "Quillon Error" : "Quillon (64-bit) Error",
                        classic() ? "Error opening file for writing" : "Error: open file failed"))
      << boxes();
}

// Other codes: the decoded picture in the chosen format; the 64 flavour saves it at the
// stream's resolution (96 ppi without one), the classic one at 96 ppi, as it saves any bitmap
// without resolution; both take the stream's ppi and implementation number.
TEST_P(ByteArray, OtherCodesSaveTheDecodedPicture) {
  StreamOptions o;
  o.ppi = 1000;
  o.software = 11281;
  StreamOptions none;
  none.nistcom = false;
  struct Case {
    Bytes stream;
    int32_t dpi;
  } cases[] = {{make_stream(80, 70, {5, -3, 9}, o), 1000}, {make_stream(80, 70, {5, -3, 9}, none), 96}};
  for (const Case& c : cases) {
    RP_FN(lib, WriteWSQ_ppi)(321);
    ASSERT_EQ(save_stream(c.stream, dir.file("d.png"), RIDGEPAK_FORMAT_PNG), 1);
    const auto bytes = test::load(dir.file("d.png"));
    Image back;
    ASSERT_EQ(raster::read_png(bytes.data(), bytes.size(), back), CodecStatus::Ok);
    const std::vector<uint8_t> expected = decoded_gray(c.stream);
    raster::increase_bpp_to_24(back);
    EXPECT_EQ(gray_of(back), expected);
    EXPECT_EQ(back.xdpi, classic() ? 96 : c.dpi);
    EXPECT_EQ(ppi(), c.dpi == 96 ? -1 : 1000);
    EXPECT_EQ(implementation(), c.dpi == 96 ? 11280 : 11281);
  }
  // A stream that does not decode: 0, nothing written, ppi -1 in the 64 flavour.
  RP_FN(lib, WriteWSQ_ppi)(321);
  EXPECT_EQ(save_stream(without_ppi_field(wsq_stream()), dir.file("bad.png"), RIDGEPAK_FORMAT_PNG), 0);
  EXPECT_FALSE(exists(dir.file("bad.png")));
  EXPECT_EQ(ppi(), classic() ? 321 : -1);
  EXPECT_EQ(implementation(), 0);
}

// The classic flavour's save goes through its long-lived result bitmap, the returned-bitmap
// slot; the 64 flavour's through a bitmap of its own.
TEST_P(ByteArray, SaveAndTheReturnedBitmap) {
  const Bytes stream = wsq_stream();
  HBITMAP h = from(stream);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(save_stream(stream, dir.file("x.bmp"), RIDGEPAK_FORMAT_BMP), 1);
  RidgepakBitmapInfo i{};
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(h, &i), classic() ? 0 : 1);
}

RP_BOTH_FLAVOURS(ByteArray);

}  // namespace
}  // namespace rp::test
