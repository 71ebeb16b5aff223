// The classic library's TIFF properties form: compression list and predictor box.
#pragma once

#include <optional>
#include <string>

#include "platform/presenter.h"

namespace rp::dialogs {

namespace tiff {
enum : int32_t { Bevel1, Label1, Label3, OKBtn, CancelBtn, CompressionBox, PredictorEdit };
// Items of the compression list.
enum : int32_t { kNone = 0, kZip = 1, kMacintosh = 2 };
// TIFF layer compression codes the items stand for.
inline constexpr int32_t kCodeNone = 0;
inline constexpr int32_t kCodePackBits = 9;
inline constexpr int32_t kCodeDeflate = 13;
}  // namespace tiff

class TTiffDialog : public platform::Form {
 public:
  TTiffDialog();

  // Events.
  void DialogCreate();
  void CompressionBoxChange();
  void FormShow(const RidgepakScreen& screen);
  char32_t PredictorEditKeyPress(char32_t key);
  void CancelBtnClick();

 protected:
  void on_show(const RidgepakScreen& screen) override { FormShow(screen); }
  char32_t on_key_press(int32_t control, char32_t key) override;
  void on_click(int32_t control) override;
  void on_change(int32_t control) override;

 private:
  // The predictor box is editable only for the compressions that take a predictor.
  void set_predictor_state();

  int32_t shown_item_ = tiff::kNone;
  std::string shown_predictor_;
};

// The compression code the list selects, and for ZIP the predictor the box starts with.
struct TiffChoice {
  int32_t compression;
  std::optional<uint16_t> predictor;
};
TiffChoice read_tiff_choice(const TTiffDialog& form);

}  // namespace rp::dialogs
