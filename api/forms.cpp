/*
 * PropertyForms ties one settings record to one flavour and keeps the WSQ and TIFF forms between
 * calls. The show_ calls put setting values into the WSQ form's edit boxes. take_wsq_into_settings
 * does nothing unless show_dialog is 1; otherwise it shows the form modally and copies each box
 * that parses into the settings. A box that does not parse keeps the old setting: the box gets
 * that value back and a warning box is shown. take_tiff_into_settings reads the TIFF form's choice
 * even when no dialog is shown, so the form's last state applies.
 */
#include "api/forms.h"

#include <string>

#include "api/state.h"
#include "dialogs/number_text.h"
#include "platform/diag.h"
#include "platform/presenter_text.h"

namespace rp::api {

namespace wsq = dialogs::wsq;

PropertyForms::PropertyForms(Settings& settings, const Flavour& flavour)
    : settings_(settings), flavour_(flavour) {}

void PropertyForms::warn_not_converted(const char* what, const std::string& text,
                                       const std::string& kept) {
  // Example: a bit-rate box holding "abc" gives: The bit rate "abc" is not a number: the bit rate
  // stays followed by the restored box text.
  const std::string message = std::string("The ") + what + " \"" + text +
                              "\" is not a number: the " + what + " stays " + kept + ".";
  platform::message_box(flavour_.captions.wsq_error, message.c_str(), platform::Icon::Warning);
}

void PropertyForms::show_bitrate(double bitrate) {
  wsq_[wsq::BitrateEdit].text = dialogs::float_text(bitrate);
}

void PropertyForms::show_ppi(int32_t ppi) { wsq_[wsq::ppiEdit].text = std::to_string(ppi); }

void PropertyForms::show_comment(const char* utf8) {
  wsq_[wsq::comment_textEdit].text = utf8 ? platform::utf8_sanitize(utf8) : std::string();
}

int32_t PropertyForms::take_wsq_into_settings() {
  Settings& s = settings_;
  if (s.show_dialog != 1) return 0;
  const int32_t result = platform::show_modal(wsq_);
  const dialogs::WsqBoxes boxes = dialogs::read_wsq_boxes(wsq_);
  if (boxes.bitrate) {
    s.bitrate = *boxes.bitrate;
  } else {
    // The typed text is copied first, because show_bitrate overwrites the box and the warning must
    // quote what the user typed.
    const std::string text = wsq_[wsq::BitrateEdit].text;
    show_bitrate(s.bitrate);
    warn_not_converted("bit rate", text, wsq_[wsq::BitrateEdit].text);
  }
  if (boxes.ppi) {
    s.ppi = *boxes.ppi;
  } else {
    const std::string text = wsq_[wsq::ppiEdit].text;
    show_ppi(s.ppi);
    warn_not_converted("resolution in pixels per inch", text, wsq_[wsq::ppiEdit].text);
  }
  // The comment box is taken as it stands, with no check, so the comment is replaced on every
  // shown form.
  s.set_library_comment(boxes.comment.c_str());
  return result;
}

int32_t PropertyForms::take_tiff_into_settings() {
  Settings& s = settings_;
  // The choice is read even when the dialog is not shown, so a save uses whatever the form last
  // held.
  const int32_t result = s.show_dialog == 1 ? platform::show_modal(tiff_) : 0;
  const dialogs::TiffChoice choice = dialogs::read_tiff_choice(tiff_);
  s.tiff_compression = choice.compression;
  // The compression is always replaced; the predictor is replaced only when the choice carries
  // one.
  if (choice.predictor) s.tiff_predictor = *choice.predictor;
  return result;
}

}  // namespace rp::api
