// The process-wide state of one library: its settings and first-call flags. Nothing below
// api/ keeps state of its own between calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "api/flavour.h"

namespace rp::api {

struct Settings {
  explicit Settings(const Flavour& flavour) : comment(flavour.default_comment) {}
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  double bitrate = 0.75;
  int32_t ppi = 500;
  // The comment is a pointer, not a copy: either a caller's text (WriteWSQ_comment), which
  // the library never frees, or owned_comment, text the library read from a stream.
  const char* comment;
  std::unique_ptr<char[]> owned_comment;
  // Written by every decode of the 64-bit flavour, also from threads decoding at once through
  // the stream function: atomic so that the last writer simply wins.
  std::atomic<int32_t> implementation_number{0};
  std::atomic<int32_t> encoder_number{0};
  // Flavours with property forms only: TIFF options (layer compression code, not the exported 0/1/2),
  // the photometric kind and orientation of the last TIFF loaded, the show-dialog flag.
  int32_t tiff_compression = 0;
  uint16_t tiff_predictor = 2;
  int32_t tiff_photometric = 0;
  int32_t tiff_orientation = 0;
  int32_t show_dialog = 0;

  // Replaces the comment by a copy of text owned by the library (null: no comment). Releases
  // the previous library-owned text; a caller's text is never released.
  void set_library_comment(const char* text);
  // Replaces the comment by the caller's pointer (which may point into the library's own
  // text, then kept).
  void set_caller_comment(const char* text);
};

// This library's settings, made with its flavour's defaults.
Settings& settings();

// The same on this library's settings.
inline void set_library_comment(const char* text) { settings().set_library_comment(text); }
inline void set_caller_comment(const char* text) { settings().set_caller_comment(text); }

// First-call flags of the two stream functions: set at load, cleared when the first call
// returns.
struct StreamFlags {
  bool decode_first_call = true;
  // Read by every encode, also from threads encoding at once after the first call.
  std::atomic<bool> encode_first_call{true};
};
StreamFlags& stream_flags();

// One lock per library around every export that uses its settings, result slots, Type-8
// records or shared raster object, so that calls from several threads are serialized rather
// than racing. The stream functions stay outside it and run in parallel. Recursive: a form
// presenter or a handler called from inside an export may call the library again.
std::recursive_mutex& api_lock();
[[nodiscard]] inline std::unique_lock<std::recursive_mutex> serialize() {
  return std::unique_lock<std::recursive_mutex>(api_lock());
}

}  // namespace rp::api
