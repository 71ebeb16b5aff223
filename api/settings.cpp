// The setting functions: getters and setters of the library-wide settings.
#include "api/forms.h"
#include "api/state.h"
#include "platform/diag.h"

using namespace rp::api;

RP_EXPORT(void, WriteWSQ_bitrate)(double bitrate) {
  const auto serialized = rp::api::serialize();
  settings().bitrate = bitrate;
  if constexpr (kClassic) show_bitrate_in_form(bitrate);
}

RP_EXPORT(double, ReadWSQ_bitrate)(void) {
  const auto serialized = rp::api::serialize();
  return settings().bitrate;
}

RP_EXPORT(void, WriteWSQ_ppi)(int32_t ppi) {
  const auto serialized = rp::api::serialize();
  settings().ppi = ppi;
  if constexpr (kClassic) show_ppi_in_form(ppi);
}

RP_EXPORT(int32_t, ReadWSQ_ppi)(void) {
  const auto serialized = rp::api::serialize();
  return settings().ppi;
}

RP_EXPORT(void, WriteWSQ_comment)(const char* comment) {
  const auto serialized = rp::api::serialize();
  set_caller_comment(comment);
  if constexpr (kClassic) show_comment_in_form(comment);
}

RP_EXPORT(const char*, ReadWSQ_comment)(void) {
  const auto serialized = rp::api::serialize();
  return settings().comment;
}

RP_EXPORT(int32_t, ReadWSQ_implementation_number)(void) {
  const auto serialized = rp::api::serialize();
  return settings().implementation_number;
}

// TIFF layer compression codes behind the exported 0 None / 1 ZIP / 2 Macintosh.
namespace {
constexpr int32_t kTiffNone = 0;
constexpr int32_t kTiffPackBits = 9;
constexpr int32_t kTiffDeflate = 13;
}  // namespace

#if RIDGEPAK_CLASSIC
RP_EXPORT(void, WriteTIFFcompression)(int32_t compression) {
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

RP_EXPORT(void, WriteTIFFpredictor)(int32_t predictor) {
  const auto serialized = rp::api::serialize();
  settings().tiff_predictor = static_cast<uint16_t>(predictor);
}

RP_EXPORT(void, SetShowFilePropertiesDialog)(int32_t show) {
  const auto serialized = rp::api::serialize();
  settings().show_dialog = show;
}
#else
// This flavour keeps no TIFF options and shows no forms: the three setters are one and the
// same empty function.
extern "C" void rp_ignore_option(int32_t) {}
RP_EXPORT(void, WriteTIFFcompression)(int32_t) __attribute__((alias("rp_ignore_option")));
RP_EXPORT(void, WriteTIFFpredictor)(int32_t) __attribute__((alias("rp_ignore_option")));
RP_EXPORT(void, SetShowFilePropertiesDialog)(int32_t) __attribute__((alias("rp_ignore_option")));
#endif

RP_EXPORT(int32_t, ReadTIFFcompression)(void) {
  const auto serialized = rp::api::serialize();
  if constexpr (kClassic) {
    switch (settings().tiff_compression) {
      case kTiffPackBits: return 2;
      case kTiffDeflate: return 1;
      default: return 0;
    }
  }
  return 0;  // The 64-bit flavour keeps no TIFF settings.
}

RP_EXPORT(int32_t, ReadTIFFpredictor)(void) {
  const auto serialized = rp::api::serialize();
  if constexpr (kClassic) return settings().tiff_predictor;
  return 0;
}

RP_EXPORT(void, ShowFileConverter)(void) {
  const auto serialized = rp::api::serialize();
  if constexpr (!kClassic) {
    rp::platform::message_box(
        "Quillon (64-bit)",
        "Graphic file format converter is not available in Windows 64-bit version of Quillon.\n"
        "Graphic file format converter is available only in Windows 32-bit version of Quillon.",
        rp::platform::Icon::None);
  }
}
