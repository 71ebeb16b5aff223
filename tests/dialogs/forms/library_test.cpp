// The forms through the built classic library: a host's presenter sees the values the WSQ
// setters wrote when a save shows the WSQ form.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/library.h"

namespace rp::test {
namespace {

struct Seen {
  int showings = 0;
  std::string caption, bitrate, ppi, comment;
};

// Text of the named control through the C operations, or "(none)" when control() reports failure.
std::string box_text(RidgepakForm* form, const RidgepakFormOps* ops, const char* name) {
  RidgepakControlInfo c{};
  return ops->control(form, ops->find(form, name), &c) ? c.text : "(none)";
}

// A host's presenter written against the C interface alone: records the boxes, presses OK.
int32_t record_and_confirm(RidgepakForm* form, const RidgepakFormOps* ops, void* user) {
  auto* seen = static_cast<Seen*>(user);
  // Shows the form on an 800 by 600 screen before reading its caption and boxes, then returns what
  // clicking OK returns as the modal result.
  const RidgepakScreen screen{800, 600, 0, 0, 800, 600};
  ops->show(form, &screen);
  RidgepakFormInfo info{};
  ops->info(form, &info);
  ++seen->showings;
  seen->caption = info.caption;
  seen->bitrate = box_text(form, ops, "BitrateEdit");
  seen->ppi = box_text(form, ops, "ppiEdit");
  seen->comment = box_text(form, ops, "comment_textEdit");
  return ops->click(form, ops->find(form, "OKBtn"));
}

TEST(LibraryForms, WsqSaveShowsWhatTheSettersWrote) {
  Library lib(Flavour::Classic);
  Seen seen;
  RP_FN(lib, SetFormPresenter)(record_and_confirm, &seen);
  RP_FN(lib, SetShowFilePropertiesDialog)(1);
  RP_FN(lib, WriteWSQ_bitrate)(1.25);
  RP_FN(lib, WriteWSQ_ppi)(1000);
  RP_FN(lib, WriteWSQ_comment)("Zeigefinger \xc3\xa9\xff");

  // The positive height makes the bitmap bottom-up; 24 bits for 80 pixels is 240 bytes per row,
  // already a multiple of 4, so the 80 × 240 buffer holds every row without padding.
  RidgepakBitmapInfo info{};
  info.width = 80;
  info.height = 80;
  info.bits_per_pixel = 24;
  const std::vector<uint8_t> pixels(80 * 240, 200);
  HBITMAP bitmap = RP_FN(lib, CreateDIBFromPixels)(&info, pixels.data(), 0);
  ASSERT_NE(bitmap, nullptr);
  const auto file = std::filesystem::temp_directory_path() /
                    ("rp-forms-" + std::to_string(getpid()) + ".wsq");
  // The save shows the form once because the show flag is 1; the presenter's OK keeps the boxes,
  // so the bit rate and resolution read back equal what the setters wrote.
  EXPECT_EQ(RP_FN(lib, SaveBMPToFile)(bitmap, file.c_str(), RIDGEPAK_FORMAT_WSQ), 1);
  RP_FN(lib, DeleteDIB)(bitmap);
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);

  EXPECT_EQ(seen.showings, 1);
  EXPECT_EQ(seen.caption, "WSQ Properties");
  EXPECT_EQ(seen.bitrate, "1.25");
  EXPECT_EQ(seen.ppi, "1000");
  // The trailing byte that is not valid UTF-8 reaches the host as the three bytes of the
  // replacement character.
  EXPECT_EQ(seen.comment, "Zeigefinger \xc3\xa9\xef\xbf\xbd");
  EXPECT_EQ(RP_FN(lib, ReadWSQ_bitrate)(), 1.25);
  EXPECT_EQ(RP_FN(lib, ReadWSQ_ppi)(), 1000);
}

}  // namespace
}  // namespace rp::test
