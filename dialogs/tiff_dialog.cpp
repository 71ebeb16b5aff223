/*
 * Builds the TIFF properties form and runs its events. The compression pick decides whether the
 * predictor box can be edited. FormShow records the pick and the predictor text so Cancel can put
 * them back, and the on_ overrides route events by control index to the named handlers.
 * read_tiff_choice turns the final pick into a TIFF compression code, with a predictor only for
 * ZIP.
 */
#include "dialogs/tiff_dialog.h"

#include "dialogs/number_text.h"
#include "dialogs/wsq_dialog.h"

namespace rp::dialogs {
namespace {

using platform::Colour;
using platform::Control;
using platform::ControlKind;

Control control(const char* name, ControlKind kind, int32_t l, int32_t t, int32_t w, int32_t h,
                const char* text, int32_t tab) {
  Control c;
  c.name = name;
  c.kind = kind;
  c.left = l, c.top = t, c.width = w, c.height = h;
  c.text = text;
  c.tab_order = tab;
  // Edit boxes and drop-down lists get the window colour; buttons, labels and bevels get the
  // button face.
  c.colour = kind == ControlKind::Edit || kind == ControlKind::DropDownList ? Colour::Window
                                                                            : Colour::ButtonFace;
  return c;
}

}  // namespace

TTiffDialog::TTiffDialog() {
  caption = "TIFF Properties";
  client_width = 313;
  client_height = 109;
  placement = platform::Placement::ScreenCenter;
  Control ok = control("OKBtn", ControlKind::Button, 77, 75, 75, 25, "OK", 0);
  ok.is_default = true;
  ok.modal_result = RIDGEPAK_MODAL_OK;
  Control cancel = control("CancelBtn", ControlKind::Button, 157, 75, 75, 25, "Cancel", 1);
  cancel.is_cancel = true;
  cancel.modal_result = RIDGEPAK_MODAL_CANCEL;
  Control box = control("CompressionBox", ControlKind::DropDownList, 143, 13, 157, 21, "", 2);
  box.items = {"None", "ZIP", "Macintosh"};
  box.item_height = 13;
  // The tiff:: indices follow this order, from Bevel1 at 0 through PredictorEdit at 6.
  controls = {
      control("Bevel1", ControlKind::Bevel, 8, 6, 297, 63, "", -1),
      control("Label1", ControlKind::Label, 13, 16, 60, 13, "Compression", -1),
      control("Label3", ControlKind::Label, 13, 46, 42, 13, "Predictor", -1),
      ok,
      cancel,
      box,
      control("PredictorEdit", ControlKind::Edit, 143, 41, 157, 21, "2", 3),
  };
  DialogCreate();
}

void TTiffDialog::DialogCreate() {
  (*this)[tiff::CompressionBox].item_index = tiff::kNone;
  set_predictor_state();
  (*this)[tiff::PredictorEdit].text = std::string("2");
}

void TTiffDialog::set_predictor_state() {
  const int32_t item = (*this)[tiff::CompressionBox].item_index;
  const bool takes_predictor = item == tiff::kZip || item == tiff::kMacintosh;
  Control& box = (*this)[tiff::PredictorEdit];
  // Read-only, enabled and colour change together, so a disabled box also takes the button-face
  // colour.
  box.read_only = !takes_predictor;
  box.enabled = takes_predictor;
  box.colour = takes_predictor ? Colour::Window : Colour::ButtonFace;
}

void TTiffDialog::CompressionBoxChange() { set_predictor_state(); }

void TTiffDialog::FormShow(const RidgepakScreen& screen) {
  centre_on_screen(screen);
  shown_predictor_ = (*this)[tiff::PredictorEdit].text;
  shown_item_ = (*this)[tiff::CompressionBox].item_index;
}

char32_t TTiffDialog::PredictorEditKeyPress(char32_t key) {
  // Only digits and backspace pass; returning 0 drops the key.
  return digits_key_filter((*this)[tiff::PredictorEdit].text, key);
}

void TTiffDialog::CancelBtnClick() {
  (*this)[tiff::CompressionBox].item_index = shown_item_;
  (*this)[tiff::PredictorEdit].text = shown_predictor_;
  // The predictor box keeps the enabled state the last pick gave it; the next pick (or the
  // next OK) sets it again. Only the item and the text reach the settings.
}

char32_t TTiffDialog::on_key_press(int32_t control, char32_t key) {
  // Keys for any other control pass unchanged.
  return control == tiff::PredictorEdit ? PredictorEditKeyPress(key) : key;
}

void TTiffDialog::on_click(int32_t control) {
  if (control == tiff::CancelBtn) CancelBtnClick();
}

void TTiffDialog::on_change(int32_t control) {
  if (control == tiff::CompressionBox) CompressionBoxChange();
}

TiffChoice read_tiff_choice(const TTiffDialog& form) {
  switch (form[tiff::CompressionBox].item_index) {
    case tiff::kZip:
      // The predictor is the box's leading digits: "2" gives 2, "12a" gives 12 and an empty box
      // gives 0.
      return {tiff::kCodeDeflate, leading_digits_u16(form[tiff::PredictorEdit].text)};
    case tiff::kMacintosh:
      return {tiff::kCodePackBits, std::nullopt};
    // Any index other than ZIP or Macintosh gives code 0 and no predictor.
    default:
      return {tiff::kCodeNone, std::nullopt};
  }
}

}  // namespace rp::dialogs
