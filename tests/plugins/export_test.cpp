// The export module driven through the host: selectors, the save dialog, the WSQ form, the
// pixels handed to the library and the binding's failures. The spy library logs every call
// the module makes, with the bitmap it is given.
#include <gtest/gtest.h>

#include "raster/registry.h"
#include "support.h"

namespace rp::test {
namespace {

using platform::FormScript;

constexpr int32_t kError = RIDGEPAK_ICON_ERROR;

// The spy's line for a save of document d (32-bit top-down bitmap, channel 0, 1, 2 to bytes
// 2, 1, 0 and channel 3, when requested, to byte 3).
std::string save_line(int32_t code, const host::Document& d, const std::string& name) {
  std::vector<uint8_t> bytes;
  const int32_t n = std::min(d.planes, 4);
  for (int32_t i = 0; i < d.rows * d.columns; ++i) {
    const uint8_t* p = d.pixels.data() + static_cast<size_t>(i) * d.planes;
    bytes.insert(bytes.end(), {p[2], p[1], p[0], static_cast<uint8_t>(n > 3 ? p[3] : 0)});
  }
  return "SaveBMPToFile " + std::to_string(code) + " " + std::to_string(d.columns) + " " +
         std::to_string(-d.rows) + " 32 " + hex(bytes) + " " + name;
}

TEST(Export, SaveDialog) {
  ModuleFolder folder(Side::Export, Beside::Spy);
  Hosted h(folder);
  SeenDialog seen;
  h.module().set_file_dialog_presenter(SeenDialog::present, &seen);
  const host::ExportRun run = h.export_document(test_document(2, 2, 3));
  EXPECT_EQ(run.result, kResultCancelled);
  EXPECT_TRUE(run.requests.empty());  // no pixels asked for
  EXPECT_EQ(seen.info.kind, RIDGEPAK_FILE_SAVE);
  EXPECT_EQ(seen.info.filter_index, 1);
  EXPECT_EQ(seen.default_extension, "wsq");
  EXPECT_EQ(seen.filter,
            "WSQ Files (*.wsq)|*.wsq|Windows BMP (*.bmp)|*.bmp|TIFF Files (*.tif)|*.tif|"
            "PNG Files (*.png)|*.png|JPEG Files (*.jpg)|*.jpg|Targa Files (*.tga)|*.tga|"
            "SGI Files (*.rgb)|*.rgb|JPEG-2000 Part-1 (*.jp2)|*.jp2|"
            "JPEG-2000 Code Stream (*.jpc)|*.jpc");
  // Filter index i is the library's format code i: each entry is the save filter of the
  // format registry's row for that code.
  std::string registry_filter;
  for (int32_t code = 1; code <= 9; ++code) {
    const raster::FormatEntry* row = raster::row_for_save_classic(code);
    ASSERT_TRUE(row && row->save_filter) << code;
    registry_filter += std::string(code > 1 ? "|" : "") + row->save_filter;
  }
  EXPECT_EQ(seen.filter, registry_filter);
  EXPECT_TRUE(folder.spy_calls("SaveBMPToFile").empty());
  EXPECT_EQ(folder.spy_log().back(), "unload");  // Finish released the library
}

// The WSQ form's boxes reach the library whatever button closed the form; a box that is not
// a number gives 0.75 or 500; the comment box is not read.
TEST(Export, WsqFormValues) {
  struct Case {
    const char* what;
    FormScript form;
    const char* bitrate;
    const char* ppi;
  };
  const Case cases[] = {
      {"as the form opens", FormScript().click("OKBtn"), "0.75", "500"},
      {"typed values",
       FormScript()
           .set_text("BitrateEdit", "1.5")
           .set_text("ppiEdit", "1000")
           .set_text("comment_textEdit", "x")
           .click("OKBtn"),
       "1.5", "1000"},
      {"letters in the bit-rate box", FormScript().set_text("BitrateEdit", "abc").click("OKBtn"),
       "0.75", "500"},
      {"a comma under a decimal-point locale",
       FormScript().set_text("BitrateEdit", "1,5").click("OKBtn"), "0.75", "500"},
      {"letters typed key by key (no filter)",
       FormScript().type("BitrateEdit", "x").type("ppiEdit", "dpi").click("OKBtn"), "0.75", "500"},
      {"empty boxes",
       FormScript().set_text("BitrateEdit", "").set_text("ppiEdit", "").click("OKBtn"), "0.75",
       "500"},
      {"Cancel keeps the typed values",
       FormScript().set_text("BitrateEdit", "2.25").set_text("ppiEdit", "300").click("CancelBtn"),
       "2.25", "300"},
      {"close box", FormScript().set_text("ppiEdit", "250").close(), "0.75", "250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleFolder folder(Side::Export, Beside::Spy);
    Hosted h(folder);
    const std::string name = (folder / "out.wsq").string();
    h.choose(name, 1);
    h.forms.then(c.form);
    const host::Document doc = test_document(3, 2, 3);
    const host::ExportRun run = h.export_document(doc);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(h.forms.showings(), 1);
    EXPECT_EQ(folder.spy_log(),
              (std::vector<std::string>{
                  "load", "SetMessageBoxHandler", std::string("WriteWSQ_bitrate ") + c.bitrate,
                  std::string("WriteWSQ_ppi ") + c.ppi, save_line(1, doc, name), "unload"}));
    EXPECT_TRUE(h.boxes.empty());
  }
}

// Other formats: no form, the filter index passed unchanged as the format code, the name as
// chosen (the filter's extension added only when the name has none).
TEST(Export, FormatsAndNames) {
  struct Case {
    std::string chosen;
    int32_t filter;
    std::string saved_as;
  };
  const Case cases[] = {
      {"scan.png", 3, "scan.png"},     {"scan", 4, "scan.png"},     {"scan.rgb", 7, "scan.rgb"},
      {"a.b/scan", 2, "a.b/scan.bmp"}, {"scan.jpc", 9, "scan.jpc"}, {"scan", 8, "scan.jp2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    ModuleFolder folder(Side::Export, Beside::Spy);
    Hosted h(folder);
    h.choose((folder / c.chosen).string(), c.filter);
    const host::Document doc = test_document(1, 1, 3);
    EXPECT_EQ(h.export_document(doc).result, 0);
    EXPECT_EQ(h.forms.showings(), 0);
    EXPECT_EQ(folder.spy_calls("SaveBMPToFile"),
              std::vector<std::string>{save_line(c.filter, doc, (folder / c.saved_as).string())});
    EXPECT_TRUE(folder.spy_calls("WriteWSQ").empty());
  }
}

// The pixels asked for and handed on: at most four channels, the fourth as the alpha byte,
// rows from the top without gaps.
TEST(Export, ChannelsAndLayout) {
  struct Case {
    int32_t rows, columns, planes;
    int16_t hi_plane;
  };
  for (const Case& c :
       {Case{2, 3, 3, 2}, Case{3, 2, 4, 3}, Case{2, 2, 5, 3}, Case{1, 1, 3, 2}, Case{1, 5, 4, 3}}) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << "x" << c.planes);
    ModuleFolder folder(Side::Export, Beside::Spy);
    Hosted h(folder);
    const std::string name = (folder / "doc.bmp").string();
    h.choose(name, 2);
    const host::Document doc = test_document(c.rows, c.columns, c.planes, 7);
    const host::ExportRun run = h.export_document(doc);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.requests.size(), 1u);
    const host::ExportRequest& q = run.requests[0];
    EXPECT_EQ(q.rect.top, 0);
    EXPECT_EQ(q.rect.left, 0);
    EXPECT_EQ(q.rect.bottom, c.rows);
    EXPECT_EQ(q.rect.right, c.columns);
    EXPECT_EQ(q.lo_plane, 0);
    EXPECT_EQ(q.hi_plane, c.hi_plane);
    EXPECT_EQ(folder.spy_calls("SaveBMPToFile"), std::vector<std::string>{save_line(2, doc, name)});
  }
}

// After Start the record shows an empty area and no pixels, so the host's exchange ends.
TEST(Export, RecordLeftEmpty) {
  ModuleFolder folder(Side::Export, Beside::Spy);
  Hosted h(folder);
  h.choose((folder / "x.bmp").string(), 2);
  static std::vector<uint8_t> pixels(2 * 3 * 3, 9);
  static ExportRecord* seen = nullptr;
  ExportRecord r{};
  r.imageSize = {2, 3};
  r.planes = 3;
  r.advanceState = [] {
    seen->data = pixels.data();
    return int16_t{0};
  };
  seen = &r;
  ASSERT_EQ(h.module().call(kSelectorPrepare, &r), 0);
  ASSERT_EQ(h.module().call(kSelectorStart, &r), 0);
  EXPECT_EQ(r.theRect.top, 0);
  EXPECT_EQ(r.theRect.left, 0);
  EXPECT_EQ(r.theRect.bottom, 0);
  EXPECT_EQ(r.theRect.right, 0);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(h.module().call(kSelectorContinue, &r), 0);
  EXPECT_EQ(h.module().call(kSelectorFinish, &r), 0);
  EXPECT_EQ(folder.spy_calls("SaveBMPToFile").size(), 1u);
}

// A non-zero result of advanceState becomes the module's result and nothing is saved; a host
// that answers without pixels gets an error box instead of having nothing read.
TEST(Export, HostFailures) {
  ModuleFolder folder(Side::Export, Beside::Spy);
  Hosted h(folder);
  h.choose((folder / "x.bmp").string(), 2).choose((folder / "y.bmp").string(), 2);
  ExportRecord r{};
  r.imageSize = {2, 3};
  r.planes = 3;
  r.advanceState = [] { return int16_t{-4711}; };
  ASSERT_EQ(h.module().call(kSelectorPrepare, &r), 0);
  EXPECT_EQ(h.module().call(kSelectorStart, &r), -4711);
  r.advanceState = [] { return int16_t{0}; };
  EXPECT_EQ(h.module().call(kSelectorStart, &r), 0);
  EXPECT_EQ(h.module().call(kSelectorFinish, &r), 0);
  EXPECT_TRUE(folder.spy_calls("SaveBMPToFile").empty());
  EXPECT_EQ(h.boxes, (std::vector<Box>{{"ridgeout", "No pixels from the host", kError}}));
}

// The previews of the save dialog go through the library: WSQ files through the graphic
// class, others directly; without CreateBMPFromFile each shows its error.
TEST(Export, Previews) {
  {
    ModuleFolder folder(Side::Export, Beside::Spy);
    Hosted h(folder);
    const std::string a = (folder / "a.WSQ").string(), b = (folder / "b.png").string();
    h.choose("", 0, {a, b});
    EXPECT_EQ(h.export_document(test_document(1, 1, 3)).result, kResultCancelled);
    EXPECT_EQ(folder.spy_calls("CreateBMPFromFile"),
              (std::vector<std::string>{"CreateBMPFromFile " + a, "CreateBMPFromFile " + b}));
  }
  {
    ModuleFolder folder(Side::Export, Beside::Spy, "plugin_spy_without_CreateBMPFromFile");
    Hosted h(folder);
    h.choose("", 0, {(folder / "a.wsq").string(), (folder / "b.tif").string()});
    EXPECT_EQ(h.export_document(test_document(1, 1, 3)).result, kResultCancelled);
    EXPECT_EQ(h.boxes, std::vector<Box>(2, Box{"ridgeout", "CreateBMPFromFile is nil", kError}));
  }
}

// Two exports in one process: each binds the library at Prepare and releases it at Finish.
TEST(Export, TwoRunsInOneProcess) {
  ModuleFolder folder(Side::Export, Beside::Spy);
  Hosted h(folder);
  const std::string a = (folder / "a.png").string(), b = (folder / "b.tga").string();
  h.choose(a, 4).choose(b, 6);
  const host::Document one = test_document(2, 2, 3, 1), two = test_document(1, 3, 4, 2);
  EXPECT_EQ(h.export_document(one).result, 0);
  EXPECT_EQ(h.export_document(two).result, 0);
  EXPECT_EQ(folder.spy_log(), (std::vector<std::string>{
                                  "load", "SetMessageBoxHandler", save_line(4, one, a), "unload",
                                  "load", "SetMessageBoxHandler", save_line(6, two, b), "unload"}));
}

}  // namespace
}  // namespace rp::test
