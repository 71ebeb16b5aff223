// The property forms of a flavour that has them (flavour.h): where the WSQ setters show their
// values, and the steps of the save paths that show the forms and take their values into the
// settings. Built the same for both flavours: the settings and the flavour are arguments.
#pragma once

#include <cstdint>
#include <string>

#include "api/flavour.h"
#include "dialogs/tiff_dialog.h"
#include "dialogs/wsq_dialog.h"

namespace rp::api {

struct Settings;

class PropertyForms {
 public:
  // Makes the two forms (their create events run now, with the locale the process has).
  PropertyForms(Settings& settings, const Flavour& flavour);
  PropertyForms(const PropertyForms&) = delete;
  PropertyForms& operator=(const PropertyForms&) = delete;

  // The WSQ setters write the new value into the WSQ form's boxes: the bit rate as the
  // shortest float text with the locale's separator, the ppi as decimal digits, the comment
  // as UTF-8 (malformed sequences become U+FFFD; null empties the box).
  void show_bitrate(double bitrate);
  void show_ppi(int32_t ppi);
  void show_comment(const char* utf8);

  // The WSQ save's dialog step. When the show-dialog flag equals 1: shows the WSQ form, then
  // takes its three boxes into the bit-rate, ppi and comment settings whatever button closed
  // it (an empty comment box gives an empty comment). A bit-rate or ppi box whose text does
  // not convert leaves that setting as it was, gets the setting's text back and shows a
  // warning box, so the save goes on with the previous value. Returns the modal result, or 0
  // when the form was not shown (nothing taken).
  int32_t take_wsq_into_settings();

  // The TIFF save's dialog step. When the show-dialog flag equals 1, shows the TIFF form.
  // Then, shown or not, takes its selection: ZIP sets the compression setting to Deflate (13)
  // and the predictor to the leading digits of the predictor box (0 when none, low 16 bits),
  // Macintosh sets PackBits (9), any other item none (0). Returns the modal result, or 0 when
  // the form was not shown.
  int32_t take_tiff_into_settings();

  dialogs::TWSQDialog& wsq() { return wsq_; }
  dialogs::TTiffDialog& tiff() { return tiff_; }

 private:
  void warn_not_converted(const char* what, const std::string& text, const std::string& kept);

  Settings& settings_;
  const Flavour& flavour_;
  dialogs::TWSQDialog wsq_;
  dialogs::TTiffDialog tiff_;
};

// This library's forms, made when it is loaded and kept until it is unloaded; null in a
// flavour without forms.
PropertyForms* library_forms();

// The save paths' form steps on this library's forms; 0 (nothing taken) without them.
int32_t take_wsq_form_into_settings();
int32_t take_tiff_form_into_settings();

}  // namespace rp::api
