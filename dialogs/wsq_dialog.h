// The WSQ properties forms: the classic library's TWSQDialog, with its key filters and its
// Cancel restoring the values it was shown with, and the export module's copy, the same
// controls without any event handler.
#pragma once

#include <optional>
#include <string>

#include "platform/presenter.h"

namespace rp::dialogs {

// Control indices of both WSQ forms, in declaration order.
namespace wsq {
enum : int32_t {
  Bevel1,
  BitrateLabel,
  ppiLabel,
  comment_textLabel,
  OKBtn,
  CancelBtn,
  ppiEdit,
  comment_textEdit,
  BitrateEdit,
};
// A box already holding more characters than this discards every typed key.
inline constexpr size_t kBitrateLimit = 61;
inline constexpr size_t kDigitsLimit = 16;
}  // namespace wsq

class TWSQDialog : public platform::Form {
 public:
  TWSQDialog();

  // Events.
  void FormCreate();
  void FormShow(const RidgepakScreen& screen);
  char32_t BitrateEditKeyPress(char32_t key);
  char32_t ppiEditKeyPress(char32_t key);
  void CancelBtnClick();

 protected:
  void on_show(const RidgepakScreen& screen) override { FormShow(screen); }
  char32_t on_key_press(int32_t control, char32_t key) override;
  void on_click(int32_t control) override;

 private:
  // The boxes as the form was shown. The bit rate and ppi are kept as numbers, put back
  // formatted anew by Cancel; a box whose text did not convert keeps its text instead.
  std::optional<double> shown_bitrate_;
  std::string shown_bitrate_text_;
  std::optional<int32_t> shown_ppi_;
  std::string shown_ppi_text_;
  std::string shown_comment_;
};

// The digits-only key filter of the ppi and predictor boxes: digits and backspace pass
// while the box holds at most 16 characters.
char32_t digits_key_filter(const std::string& box, char32_t key);

namespace plugin {
// The export module's copy: no handlers, so no filter and no Cancel restoring; placed at
// the desktop centre by the presenter.
class TWSQDialog : public platform::Form {
 public:
  TWSQDialog();
};
}  // namespace plugin

// What the three boxes of either WSQ form hold, converted as the save paths convert them;
// a box that does not convert gives nothing.
struct WsqBoxes {
  std::optional<double> bitrate;
  std::optional<int32_t> ppi;
  std::string comment;
};
WsqBoxes read_wsq_boxes(const platform::Form& form);

}  // namespace rp::dialogs
