// What both modules do alike: the About box, and selectors they do not know.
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
  for (int16_t selector : unknown) EXPECT_EQ(h.module().call(selector, record), refused) << selector;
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
  const int16_t result = acquire ? h.acquire().result
                                 : h.export_document(test_document(1, 1, 3)).result;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(folder.spy_calls(acquire ? "CreateBMPFromFile" : "SaveBMPToFile").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modules, Selectors, testing::Values(Side::Import, Side::Export),
                         [](const auto& info) {
                           return std::string(info.param == Side::Import ? "ridgein" : "ridgeout");
                         });

}  // namespace
}  // namespace rp::test
