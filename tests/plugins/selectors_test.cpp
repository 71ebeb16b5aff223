// What both modules do alike: the About box, selectors they do not know, and a library that
// cannot serve them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support.h"

namespace rp::test {
namespace {

class Selectors : public testing::TestWithParam<Side> {};

TEST_P(Selectors, AboutBox) {
  const std::string name = GetParam() == Side::Import ? "ridgein" : "ridgeout";
  ModuleFolder folder(GetParam(), Beside::Nothing);
  Hosted h(folder);
  EXPECT_EQ(host::run_about(h.module()), 0);
  EXPECT_EQ(h.boxes, (std::vector<Box>{{name,
                                        name + " Plug-in Version 1.0\r\nmore info at: "
                                               "https://ridgepak.example.org/",
                                        RIDGEPAK_ICON_INFORMATION}}));
}

// Selectors the module does not know are refused with its bad-parameters code (5, Finalize,
// is the acquire module's only), also through the entry's own result word; a selector that
// needs the record refuses a null one; the module keeps working.
TEST_P(Selectors, Unknown) {
  const bool acquire = GetParam() == Side::Import;
  const int16_t refused = acquire ? kResultAcquireBadSelector : kResultExportBadSelector;
  ModuleFolder folder(GetParam(), Beside::Spy);
  Hosted h(folder);
  AcquireRecord acquire_record{};
  ExportRecord export_record{};
  void* record = acquire ? static_cast<void*>(&acquire_record) : &export_record;
  std::vector<int16_t> unknown = {6, 7, 8, -1, 100, INT16_MIN, INT16_MAX};
  if (!acquire) unknown.push_back(kSelectorFinalize);
  for (int16_t selector : unknown)
    EXPECT_EQ(h.module().call(selector, record), refused) << selector;
  EXPECT_EQ(h.module().call(kSelectorStart, nullptr), refused);

  void* self = dlopen(folder.module().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  int16_t written = 1;
  intptr_t data = 0;
  if (acquire) {
    reinterpret_cast<AcquireEntryProc>(dlsym(self, "AcquireEntry"))(42, &acquire_record, &data,
                                                                    &written);
  } else {
    EXPECT_EQ(reinterpret_cast<ExportEntryProc>(dlsym(self, "ExportEntry"))(42, &export_record,
                                                                            &data, &written),
              refused);
  }
  EXPECT_EQ(written, refused);
  dlclose(self);
  EXPECT_TRUE(h.boxes.empty());

  h.choose((folder / "x.bmp").string(), 2);
  const int16_t result =
      acquire ? h.acquire().result : h.export_document(test_document(1, 1, 3)).result;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(folder.spy_calls(acquire ? "CreateBMPFromFile" : "SaveBMPToFile").size(), 1u);
}

// A library that is missing, not loadable or lacking an export the module needs: the error
// box with the binding's text at every use, result 0. The acquire module hands over an empty
// image (after failing to preview, too); the export module saves nothing and does not ask for
// the WSQ options.
TEST(Binding, Failures) {
  struct Case {
    Side side;
    Beside beside;
    const char* spy;
    const char* text;
  };
  const Case cases[] = {
      {Side::Import, Beside::Nothing, "", "Failed to load ridgepak.dll"},
      {Side::Import, Beside::Garbage, "", "Failed to load ridgepak.dll"},
      {Side::Import, Beside::Spy, "plugin_spy_without_CreateBMPFromFile",
       "_CreateBMPFromFile is nil"},
      {Side::Export, Beside::Nothing, "", "Failed to load ridgepak64.dll"},
      {Side::Export, Beside::Garbage, "", "Failed to load ridgepak64.dll"},
      {Side::Export, Beside::Spy, "plugin_spy_without_SaveBMPToFile", "SaveBMPToFile is nil"},
      {Side::Export, Beside::Spy, "plugin_spy_without_WriteWSQ_bitrate", "WriteWSQ_bitrate is nil"},
      {Side::Export, Beside::Spy, "plugin_spy_without_WriteWSQ_ppi", "WriteWSQ_ppi is nil"},
      {Side::Export, Beside::Spy, "plugin_spy_without_WriteWSQ_comment", "WSQ_comment is nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ModuleFolder folder(c.side, c.beside, c.spy);
    Hosted h(folder);
    const std::string name = (folder / "scan.wsq").string();
    if (c.side == Side::Import) {
      h.choose(name, 0, {(folder / "a.png").string(), (folder / "b.wsq").string()});
      const host::AcquireRun run = h.acquire();
      EXPECT_EQ(run.result, 0);
      ASSERT_EQ(run.images.size(), 1u);
      EXPECT_EQ(run.images[0].rows, 0);
      EXPECT_EQ(run.images[0].columns, 0);
      EXPECT_EQ(run.images[0].name, name);
      // Two previews (a PNG through the library, a WSQ through the graphic class) and the
      // acquisition.
      EXPECT_EQ(h.boxes, std::vector<Box>(3, Box{"ridgein", c.text, RIDGEPAK_ICON_ERROR}));
    } else {
      h.choose(name, 1);
      EXPECT_EQ(h.export_document(test_document(2, 2, 3)).result, 0);
      EXPECT_EQ(h.boxes, (std::vector<Box>{{"ridgeout", c.text, RIDGEPAK_ICON_ERROR}}));
      EXPECT_EQ(h.forms.showings(), 0);  // the form comes after the lookups
      EXPECT_TRUE(folder.spy_calls("SaveBMPToFile").empty());
      EXPECT_TRUE(folder.spy_calls("WriteWSQ").empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, Selectors, testing::Values(Side::Import, Side::Export),
                         [](const auto& info) {
                           return std::string(info.param == Side::Import ? "ridgein" : "ridgeout");
                         });

}  // namespace
}  // namespace rp::test
