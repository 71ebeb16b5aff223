// The setting functions: getters and setters of the library-wide settings, and the property
// forms of a flavour that has them.
#include "api/forms.h"
#include "api/state.h"
#include "platform/diag.h"

using namespace rp::api;

namespace rp::api {

PropertyForms* library_forms() {
  if constexpr (!kFlavour.property_forms) {
    return nullptr;
  } else {
    static PropertyForms forms(settings(), kFlavour);
    return &forms;
  }
}

namespace {

// The forms are made when the library is loaded (their create events run then, with the
// locale the process has at that time), and live until it is unloaded.
[[maybe_unused]] const bool forms_made_at_load = library_forms() != nullptr;

// TIFF layer compression codes behind the exported 0 None / 1 ZIP / 2 Macintosh.
constexpr int32_t kTiffNone = 0;
constexpr int32_t kTiffPackBits = 9;
constexpr int32_t kTiffDeflate = 13;

}  // namespace
}  // namespace rp::api

RP_EXPORT(void, WriteWSQ_bitrate)(double bitrate) {
  const auto serialized = rp::api::serialize();
  settings().bitrate = bitrate;
  if (PropertyForms* forms = library_forms()) forms->show_bitrate(bitrate);
}

RP_EXPORT(double, ReadWSQ_bitrate)(void) {
  const auto serialized = rp::api::serialize();
  return settings().bitrate;
}

RP_EXPORT(void, WriteWSQ_ppi)(int32_t ppi) {
  const auto serialized = rp::api::serialize();
  settings().ppi = ppi;
  if (PropertyForms* forms = library_forms()) forms->show_ppi(ppi);
}

RP_EXPORT(int32_t, ReadWSQ_ppi)(void) {
  const auto serialized = rp::api::serialize();
  return settings().ppi;
}

RP_EXPORT(void, WriteWSQ_comment)(const char* comment) {
  const auto serialized = rp::api::serialize();
  set_caller_comment(comment);
  if (PropertyForms* forms = library_forms()) forms->show_comment(comment);
}

RP_EXPORT(const char*, ReadWSQ_comment)(void) {
  const auto serialized = rp::api::serialize();
  return settings().comment;
}

RP_EXPORT(int32_t, ReadWSQ_implementation_number)(void) {
  const auto serialized = rp::api::serialize();
  return settings().implementation_number;
}

// The TIFF options and the show-dialog flag, kept by a flavour with property forms.
extern "C" {
void rp_ignore_option(int32_t) {}

void rp_keep_tiff_compression(int32_t compression) {
  const auto serialized = rp::api::serialize();
  Settings& s = settings();
  switch (compression) {
    case 1:
      s.tiff_compression = kTiffDeflate;
      s.tiff_predictor = 2;
      break;
    case 2:
      s.tiff_compression = kTiffPackBits;
      break;
    default:
      s.tiff_compression = kTiffNone;
      break;
  }
}

void rp_keep_tiff_predictor(int32_t predictor) {
  const auto serialized = rp::api::serialize();
  settings().tiff_predictor = static_cast<uint16_t>(predictor);
}

void rp_keep_show_dialog(int32_t show) {
  const auto serialized = rp::api::serialize();
  settings().show_dialog = show;
}
}  // extern "C"

RP_OPTION_SETTER(WriteTIFFcompression, rp_keep_tiff_compression)
RP_OPTION_SETTER(WriteTIFFpredictor, rp_keep_tiff_predictor)
RP_OPTION_SETTER(SetShowFilePropertiesDialog, rp_keep_show_dialog)

RP_EXPORT(int32_t, ReadTIFFcompression)(void) {
  const auto serialized = rp::api::serialize();
  if constexpr (kFlavour.property_forms) {
    switch (settings().tiff_compression) {
      case kTiffPackBits: return 2;
      case kTiffDeflate: return 1;
      default: return 0;
    }
  }
  return 0;  // A flavour without forms keeps no TIFF settings.
}

RP_EXPORT(int32_t, ReadTIFFpredictor)(void) {
  const auto serialized = rp::api::serialize();
  if constexpr (kFlavour.property_forms) return settings().tiff_predictor;
  return 0;
}

RP_EXPORT(void, ShowFileConverter)(void) {
  const auto serialized = rp::api::serialize();
  if constexpr (kFlavour.converter_text != nullptr) {
    rp::platform::message_box(kFlavour.captions.converter, kFlavour.converter_text,
                              rp::platform::Icon::None);
  }
}

// The save paths' form steps on this library's forms (0 without them).
namespace rp::api {
int32_t take_wsq_form_into_settings() {
  PropertyForms* forms = library_forms();
  return forms ? forms->take_wsq_into_settings() : 0;
}
int32_t take_tiff_form_into_settings() {
  PropertyForms* forms = library_forms();
  return forms ? forms->take_tiff_into_settings() : 0;
}
}  // namespace rp::api
