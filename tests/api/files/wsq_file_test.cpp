// The WSQ paths of CreateBMPFromFile and SaveBMPToFile: the bitmap, the settings a load
// leaves, the gray rule and settings a save uses, and the messages of both.
#include <cmath>

#include "tests/api/files/support.h"
#include "tests/api/files/wsq_streams.h"

namespace rp::test {
namespace {

class WsqFile : public FilesTest {};

// x.WSQ and x.wsq load the same picture: the decoded gray in all three bytes of a 24-bit
// bottom-up bitmap that carries the stream's resolution.
TEST_P(WsqFile, LoadsTheDecodedPicture) {
  StreamOptions o;
  o.ppi = 1000;
  const Bytes stream = wsq_stream(o);
  const std::vector<uint8_t> expected = decoded_gray(stream);
  for (const char* name : {"x.WSQ", "y.wsq", "z.Wsq"}) {
    SCOPED_TRACE(name);
    test::save(dir.file(name), stream);
    HBITMAP h = load(dir.file(name));
    ASSERT_NE(h, nullptr);
    const RidgepakBitmapInfo i = info(h);
    EXPECT_EQ(i.width, 64);
    EXPECT_EQ(i.height, 64);
    EXPECT_EQ(i.bits_per_pixel, 24);
    EXPECT_EQ(i.x_pels_per_meter, 0);  // the resolution is in the settings
    EXPECT_EQ(i.y_pels_per_meter, 0);
    EXPECT_EQ(gray_of(picture(h)), expected);
  }
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

struct LoadCase {
  const char* what;
  Bytes file;
  bool loads;
  int32_t ppi, implementation;
  const char* comment_64;  // (null) for "as before"
  const char* comment_classic;
};

// Settings before every load: ppi 321, comment "before", implementation number as left by a
// decode of an 11281 stream.
TEST_P(WsqFile, SettingsALoadLeaves) {
  StreamOptions two;
  two.comment = "second";
  two.software = 11281;
  StreamOptions none;
  none.nistcom = false;
  const Bytes plain = wsq_stream();
  const LoadCase cases[] = {
      {"NIST_COM and a comment", wsq_stream(two), true, 500, 11281, "second", "second"},
      {"NIST_COM alone", plain, true, 500, 11280, "NIST_COM", "NIST_COM"},
      {"no COM segment", wsq_stream(none), true, -1, 11280, "before", ""},
      {"NIST_COM without PPI", without_ppi_field(plain), false, -1, 0, "before", ""},
      {"cut short", Bytes(plain.begin(), plain.begin() + static_cast<long>(plain.size() / 2)), false, -1, 0,
       "before", ""},
      {"empty file", Bytes{}, false, -1, 0, "before", ""},
      {"two bytes", Bytes{0xFF, 0xA0}, false, -1, 0, "before", ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    RP_FN(lib, WriteWSQ_ppi)(321);
    RP_FN(lib, WriteWSQ_comment)("before");
    test::save(dir.file("s.wsq"), c.file);
    EXPECT_EQ(load(dir.file("s.wsq")) != nullptr, c.loads);
    EXPECT_EQ(ppi(), c.ppi);
    EXPECT_EQ(implementation(), c.implementation);
    const std::string expected = classic() ? c.comment_classic : c.comment_64;
    EXPECT_EQ(comment().substr(0, expected.size()), expected);
    if (expected.empty()) {
      EXPECT_EQ(comment(), "");
    }
  }
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

// A file that cannot be opened: a box, null, and the settings as they were.
TEST_P(WsqFile, MissingFile) {
  RP_FN(lib, WriteWSQ_ppi)(321);
  EXPECT_EQ(load(dir.file("missing.wsq")), nullptr);
  ASSERT_EQ(seen.boxes.size(), 1u) << boxes();
  EXPECT_EQ(seen.boxes[0].caption, classic() ? "Quillon Error" : "Quillon (64-bit) Error");
  EXPECT_EQ(seen.boxes[0].text, classic() ? "Error opening file for reading" : "Error: open file failed");
  EXPECT_EQ(seen.boxes[0].icon, classic() ? RIDGEPAK_ICON_ERROR : RIDGEPAK_ICON_NONE);
  EXPECT_EQ(ppi(), 321);
  EXPECT_EQ(comment(), classic() ? "Tessamir" : "(null)");
  // A folder cannot be read as a file either.
  std::filesystem::create_directories(dir.file("folder.wsq"));
  seen.boxes.clear();
  EXPECT_EQ(load(dir.file("folder.wsq")), nullptr);
  ASSERT_EQ(seen.boxes.size(), 1u) << boxes();
  EXPECT_EQ(seen.boxes[0].text, classic() ? "Error opening file for reading" : "Error: open file failed");
  EXPECT_EQ(ppi(), 321);
}

// The gray a colour becomes: luminance (306 R + 601 G + 117 B) >> 10 in the 64 flavour, the
// plain average in the classic one; the file records the bit-rate, ppi and comment settings
// and this library's Software number.
TEST_P(WsqFile, SaveUsesTheFlavourGrayRuleAndSettings) {
  struct Case {
    uint8_t r, g, b;
    int gray_64, gray_classic;
  } cases[] = {{255, 0, 0, 76, 85}, {0, 255, 0, 149, 85}, {0, 0, 255, 29, 85}, {255, 255, 255, 255, 255},
               {10, 20, 30, 18, 20}};
  RP_FN(lib, WriteWSQ_bitrate)(2.25);
  RP_FN(lib, WriteWSQ_ppi)(1000);
  RP_FN(lib, WriteWSQ_comment)("right thumb");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    ASSERT_EQ(save(bitmap(plain(100, 80, c.r, c.g, c.b)), dir.file("c.wsq"), RIDGEPAK_FORMAT_WSQ), 1);
    const DecodedFile f = decode_file(test::load(dir.file("c.wsq")));
    EXPECT_EQ(f.width, 100);
    EXPECT_EQ(f.height, 80);
    EXPECT_EQ(f.ppi, 1000);
    EXPECT_EQ(f.software, classic() ? 11281 : 11280);
    EXPECT_EQ(f.comment, "right thumb");
    const int expected = classic() ? c.gray_classic : c.gray_64;
    for (uint8_t v : f.gray) ASSERT_LE(std::abs(v - expected), 1) << int(v);
  }
}

// The comment a load left, handed back to WriteWSQ_comment whole or in part, stays the
// setting and goes into the next save (the library must not free text it still points to).
TEST_P(WsqFile, LoadedCommentHandedBack) {
  StreamOptions o;
  o.comment = "left index finger";
  test::save(dir.file("in.wsq"), wsq_stream(o));
  for (const size_t skip : {size_t{0}, size_t{5}}) {
    SCOPED_TRACE(skip);
    ASSERT_NE(load(dir.file("in.wsq")), nullptr);
    const char* loaded = RP_FN(lib, ReadWSQ_comment)();
    ASSERT_EQ(std::string(loaded), "left index finger");
    RP_FN(lib, WriteWSQ_comment)(loaded + skip);
    const std::string expected = std::string("left index finger").substr(skip);
    EXPECT_EQ(comment(), expected);
    ASSERT_EQ(save(bitmap(plain(70, 70, 90, 90, 90)), dir.file("out.wsq"), RIDGEPAK_FORMAT_WSQ), 1);
    EXPECT_EQ(decode_file(test::load(dir.file("out.wsq"))).comment, expected);
  }
  RP_FN(lib, WriteWSQ_comment)("caller's own");
  EXPECT_EQ(comment(), "caller's own");
}

// A save followed by a load gives the picture back, rows in order (WSQ is close, not exact).
TEST_P(WsqFile, SaveThenLoad) {
  Image in;
  ASSERT_TRUE(raster::create_image(in, 120, 90, 24));
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      uint8_t* p = in.row(y) + 3 * x;
      // Ridges over a ramp that grows brighter towards the top.
      p[0] = p[1] = p[2] = static_cast<uint8_t>(40 + y * 2 + 30 * std::sin(x / 2.0 + y / 3.0));
    }
  RP_FN(lib, WriteWSQ_bitrate)(2.25);
  ASSERT_EQ(save(bitmap(in), dir.file("round.wsq"), RIDGEPAK_FORMAT_WSQ), 1) << seen.all_diagnostics();
  HBITMAP h = load(dir.file("round.wsq"));
  ASSERT_NE(h, nullptr);
  EXPECT_LE(max_difference(picture(h), in), 12);
  EXPECT_EQ(implementation(), classic() ? 11281 : 11280);
}

// Classic, form shown: what the boxes hold when the form closes is what the save uses; Cancel
// puts back what they held when it opened. The 64 flavour has no form.
struct FormScript {
  const char* ppi_text;
  const char* button;
  int showings = 0;
};
int32_t type_ppi(RidgepakForm* form, const RidgepakFormOps* ops, void* user) {
  auto* script = static_cast<FormScript*>(user);
  ++script->showings;
  const RidgepakScreen screen{800, 600, 0, 0, 800, 600};
  ops->show(form, &screen);
  ops->set_text(form, ops->find(form, "ppiEdit"), script->ppi_text);
  return ops->click(form, ops->find(form, script->button));
}

TEST_P(WsqFile, SaveWithTheForm) {
  HBITMAP h = bitmap(plain(80, 80, 90, 90, 90));
  RP_FN(lib, SetShowFilePropertiesDialog)(1);
  struct Case {
    FormScript script;
    int32_t file_ppi;
  } cases[] = {{{"1000", "OKBtn"}, 1000}, {{"200", "CancelBtn"}, 1000}, {{"300", "OKBtn"}, 300}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.script.ppi_text);
    RP_FN(lib, SetFormPresenter)(type_ppi, &c.script);
    ASSERT_EQ(save(h, dir.file("f.wsq"), RIDGEPAK_FORMAT_WSQ), 1);
    EXPECT_EQ(c.script.showings, classic() ? 1 : 0);
    EXPECT_EQ(decode_file(test::load(dir.file("f.wsq"))).ppi, classic() ? c.file_ppi : 500);
    EXPECT_EQ(ppi(), classic() ? c.file_ppi : 500);
  }
}

RP_BOTH_FLAVOURS(WsqFile);

}  // namespace
}  // namespace rp::test
