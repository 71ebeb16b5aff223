/*
 * Lays out the controls shared by two WSQ property forms and reads their boxes. TWSQDialog adds
 * behaviour: key filters for the bit-rate and ppi boxes, a snapshot of the boxes when the form is
 * shown, and a Cancel that restores that snapshot. plugin::TWSQDialog only sets its own caption,
 * size, placement and font over the same controls. read_wsq_boxes parses the bit rate, ppi and
 * comment from any form built from these controls.
 */
#include "dialogs/wsq_dialog.h"

#include "dialogs/number_text.h"
#include "platform/presenter_text.h"

namespace rp::dialogs {
namespace {

using platform::Colour;
using platform::Control;
using platform::ControlKind;

Control label(const char* name, int32_t l, int32_t t, int32_t w, int32_t h, const char* text) {
  Control c;
  c.name = name;
  c.kind = ControlKind::Label;
  c.left = l, c.top = t, c.width = w, c.height = h;
  c.text = text;
  c.colour = Colour::ButtonFace;
  return c;
}

// The controls both WSQ forms share, at their positions, with their texts and tab order.
std::vector<Control> wsq_controls() {
  // Every control starts from label() and the caller then changes its kind, so buttons and the
  // bevel keep the button-face colour.
  Control bevel = label("Bevel1", 8, 6, 297, 99, "");
  bevel.kind = ControlKind::Bevel;
  Control ok = label("OKBtn", 77, 115, 75, 25, "OK");
  ok.kind = ControlKind::Button;
  ok.is_default = true;
  ok.modal_result = RIDGEPAK_MODAL_OK;
  ok.tab_order = 0;
  Control cancel = label("CancelBtn", 157, 115, 75, 25, "Cancel");
  cancel.kind = ControlKind::Button;
  cancel.is_cancel = true;
  cancel.modal_result = RIDGEPAK_MODAL_CANCEL;
  cancel.tab_order = 1;
  auto edit = [](const char* name, int32_t l, int32_t t, int32_t w, int32_t h, const char* text,
                 int32_t tab) {
    Control c = label(name, l, t, w, h, text);
    c.kind = ControlKind::Edit;
    c.colour = Colour::Window;
    c.tab_order = tab;
    return c;
  };
  // The bit-rate text here is replaced by FormCreate in TWSQDialog; the plugin form keeps the
  // literal "0.75".
  return {
      bevel,
      label("BitrateLabel", 13, 16, 32, 13, "Bitrate"),
      label("ppiLabel", 13, 46, 93, 13, "Pixels per inch (ppi)"),
      label("comment_textLabel", 16, 80, 68, 13, "Comment text"),
      ok,
      cancel,
      edit("ppiEdit", 143, 41, 157, 21, "500", 2),
      edit("comment_textEdit", 144, 72, 153, 21, "Tessamir", 3),
      edit("BitrateEdit", 144, 16, 153, 21, "0.75", 4),
  };
}

bool is_digit(char32_t key) { return key >= '0' && key <= '9'; }
bool is_separator(char32_t key) { return key == '.' || key == ','; }

}  // namespace

char32_t digits_key_filter(const std::string& box, char32_t key) {
  // A key returns 0, and is dropped, once the box holds more than kDigitsLimit characters, counted
  // as UTF-8 characters rather than bytes.
  if (platform::utf8_length(box) > wsq::kDigitsLimit) return 0;
  return is_digit(key) || key == platform::kBackspace ? key : 0;
}

TWSQDialog::TWSQDialog() {
  caption = "WSQ Properties";
  client_width = 313;
  client_height = 148;
  placement = platform::Placement::ScreenCenter;
  controls = wsq_controls();
  FormCreate();
}

// float_text puts in the locale's separator, e.g. "0,75" under a decimal-comma locale.
void TWSQDialog::FormCreate() { (*this)[wsq::BitrateEdit].text = float_text(0.75); }

void TWSQDialog::FormShow(const RidgepakScreen& screen) {
  centre_on_screen(screen);
  shown_bitrate_text_ = (*this)[wsq::BitrateEdit].text;
  // Both the text and its parsed value are kept, so Cancel can rewrite a valid value in the
  // current format.
  shown_bitrate_ = text_to_float(shown_bitrate_text_);
  shown_ppi_text_ = (*this)[wsq::ppiEdit].text;
  shown_ppi_ = text_to_int(shown_ppi_text_);
  shown_comment_ = (*this)[wsq::comment_textEdit].text;
}

char32_t TWSQDialog::BitrateEditKeyPress(char32_t key) {
  const std::string& box = (*this)[wsq::BitrateEdit].text;
  if (platform::utf8_length(box) > wsq::kBitrateLimit) return 0;
  if (!is_digit(key) && key != platform::kBackspace && !is_separator(key)) return 0;
  // At most one decimal separator; either character serves as one.
  if (is_separator(key) && box.find_first_of(".,") != std::string::npos) return 0;
  return key;
}

char32_t TWSQDialog::ppiEditKeyPress(char32_t key) {
  return digits_key_filter((*this)[wsq::ppiEdit].text, key);
}

void TWSQDialog::CancelBtnClick() {
  (*this)[wsq::BitrateEdit].text = shown_bitrate_ ? float_text(*shown_bitrate_) : shown_bitrate_text_;
  (*this)[wsq::ppiEdit].text = shown_ppi_ ? std::to_string(*shown_ppi_) : shown_ppi_text_;
  (*this)[wsq::comment_textEdit].text = shown_comment_;
}

char32_t TWSQDialog::on_key_press(int32_t control, char32_t key) {
  switch (control) {
    case wsq::BitrateEdit: return BitrateEditKeyPress(key);
    case wsq::ppiEdit: return ppiEditKeyPress(key);
    default: return key;
  }
}

void TWSQDialog::on_click(int32_t control) {
  if (control == wsq::CancelBtn) CancelBtnClick();
}

plugin::TWSQDialog::TWSQDialog() {
  caption = "WSQ properties";
  client_width = 316;
  client_height = 150;
  placement = platform::Placement::DesktopCenter;
  font_name = "Tahoma";
  font_height = -11;
  has_icon = true;
  controls = wsq_controls();
}

WsqBoxes read_wsq_boxes(const platform::Form& form) {
  // text_to_float takes "." or "," just as the bit-rate key filter does; either number is empty
  // when its box does not parse.
  return {text_to_float(form[wsq::BitrateEdit].text), text_to_int(form[wsq::ppiEdit].text),
          form[wsq::comment_textEdit].text};
}

}  // namespace rp::dialogs
