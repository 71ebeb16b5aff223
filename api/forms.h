// The classic library's two property forms, one instance of each for the life of the
// library: where the WSQ setters show their values, and the steps of the save paths that
// show the forms and take their values into the settings.
#pragma once

#include <cstdint>

namespace rp::dialogs {
class TWSQDialog;
class TTiffDialog;
}  // namespace rp::dialogs

namespace rp::api {

// The WSQ setters write the new value into the WSQ form's boxes: the bit rate as the shortest
// float text with the locale's separator, the ppi as decimal digits, the comment as UTF-8
// (malformed sequences become U+FFFD; null empties the box).
void show_bitrate_in_form(double bitrate);
void show_ppi_in_form(int32_t ppi);
void show_comment_in_form(const char* utf8);

// The WSQ save's dialog step. When the show-dialog flag equals 1: shows the WSQ form, then
// takes its three boxes into the bit-rate, ppi and comment settings whatever button closed
// it (an empty comment box gives an empty comment). A bit-rate or ppi box whose text does
// not convert leaves that setting as it was, gets the setting's text back and shows a
// warning box, so the save goes on with the previous value. Returns the modal result, or 0
// when the form was not shown (nothing taken).
int32_t take_wsq_form_into_settings();

// The TIFF save's dialog step. When the show-dialog flag equals 1, shows the TIFF form.
// Then, shown or not, takes its selection: ZIP sets the compression setting to Deflate (13)
// and the predictor to the leading digits of the predictor box (0 when none, low 16 bits),
// Macintosh sets PackBits (9), any other item none (0). Returns the modal result, or 0 when
// the form was not shown.
int32_t take_tiff_form_into_settings();

// The instances themselves (classic flavour; the other flavour has none and must not call).
dialogs::TWSQDialog& wsq_form();
dialogs::TTiffDialog& tiff_form();

}  // namespace rp::api
