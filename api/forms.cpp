#include "api/forms.h"

#include <string>

#include "api/state.h"
#include "dialogs/number_text.h"
#include "dialogs/tiff_dialog.h"
#include "dialogs/wsq_dialog.h"
#include "platform/diag.h"
#include "platform/presenter_text.h"

namespace rp::api {
namespace {

namespace wsq = dialogs::wsq;

struct Forms {
  dialogs::TWSQDialog wsq;
  dialogs::TTiffDialog tiff;
};

Forms& forms() {
  static Forms f;
  return f;
}

// The forms are made when the library is loaded (their create events run then, with the
// locale the process has at that time), and live until it is unloaded.
[[maybe_unused]] const bool forms_made_at_load = kClassic && (forms(), true);

void warn_not_converted(const char* what, const std::string& text, const std::string& kept) {
  const std::string message = std::string("The ") + what + " \"" + text +
                              "\" is not a number: the " + what + " stays " + kept + ".";
  platform::message_box(kWsqErrorCaption, message.c_str(), platform::Icon::Warning);
}

}  // namespace

dialogs::TWSQDialog& wsq_form() { return forms().wsq; }
dialogs::TTiffDialog& tiff_form() { return forms().tiff; }

void show_bitrate_in_form(double bitrate) {
  wsq_form()[wsq::BitrateEdit].text = dialogs::float_text(bitrate);
}

void show_ppi_in_form(int32_t ppi) { wsq_form()[wsq::ppiEdit].text = std::to_string(ppi); }

void show_comment_in_form(const char* utf8) {
  wsq_form()[wsq::comment_textEdit].text = utf8 ? platform::utf8_sanitize(utf8) : std::string();
}

int32_t take_wsq_form_into_settings() {
  Settings& s = settings();
  if (s.show_dialog != 1) return 0;
  dialogs::TWSQDialog& form = wsq_form();
  const int32_t result = platform::show_modal(form);
  const dialogs::WsqBoxes boxes = dialogs::read_wsq_boxes(form);
  if (boxes.bitrate) {
    s.bitrate = *boxes.bitrate;
  } else {
    const std::string text = form[wsq::BitrateEdit].text;
    show_bitrate_in_form(s.bitrate);
    warn_not_converted("bit rate", text, form[wsq::BitrateEdit].text);
  }
  if (boxes.ppi) {
    s.ppi = *boxes.ppi;
  } else {
    const std::string text = form[wsq::ppiEdit].text;
    show_ppi_in_form(s.ppi);
    warn_not_converted("resolution in pixels per inch", text, form[wsq::ppiEdit].text);
  }
  set_library_comment(boxes.comment.c_str());
  return result;
}

int32_t take_tiff_form_into_settings() {
  Settings& s = settings();
  dialogs::TTiffDialog& form = tiff_form();
  const int32_t result = s.show_dialog == 1 ? platform::show_modal(form) : 0;
  const dialogs::TiffChoice choice = dialogs::read_tiff_choice(form);
  s.tiff_compression = choice.compression;
  if (choice.predictor) s.tiff_predictor = *choice.predictor;
  return result;
}

}  // namespace rp::api
