// What the reentrant rp_ functions share: the calling thread's error text, the frame every
// call runs in (diagnostics captured for this call only, exceptions turned into statuses),
// handing buffers to the caller, and the format table.
//
// Nothing here touches the settings, slots or shared raster object of the classic exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "api/flavour.h"
#include "platform/diag.h"
#include "raster/codec_common.h"
#include "raster/detect.h"
#include "raster/image.h"
#include "raster/registry.h"

namespace rp::api::rpc {

// Sets the calling thread's error text and gives `status` back. `reason` is completed with
// what the codecs and picture libraries said during this call ("reason: detail").
int32_t fail(int32_t status, const std::string& reason);
// The same with the captured detail only when there is some, else `reason` as it is.
int32_t fail_codec(int32_t status, const std::string& reason, raster::CodecStatus codec);

// Runs the body of one rp_ call: clears the thread's error, captures this thread's
// diagnostics for the call, and turns exceptions into statuses.
template <class Body>
int32_t run_call(Body&& body) noexcept;

// A malloc'ed copy handed to the caller (released with rp_free); null when memory runs out.
uint8_t* hand_out(const void* data, size_t size);
char* hand_out_text(const std::string& text);

// Checks the pixel arguments shared by the save and encode functions; 0 or a failure.
int32_t check_pixels(const uint8_t* pixels, int32_t width, int32_t height);

// The format table: the format registry's listed rows (those with a name), in its order.
using FormatRow = raster::FormatEntry;
const std::vector<FormatRow>& format_table();
// The row of a format name or extension (case-insensitive, aliases "jpg", "tif", ...); null
// when the library knows no such format.
const FormatRow* format_by_name(const std::string& name);

// A small JSON text writer: values, keys and nesting, the commas placed for the caller.
// Strings that are not well-formed UTF-8 get U+FFFD for each bad byte; real numbers are
// written in their shortest form that reads back the same (single-precision values as the
// shortest decimal of the float), with ".0" on whole ones; non-finite ones as null.
class JsonWriter {
 public:
  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  JsonWriter& key(const std::string& name);
  JsonWriter& string(const std::string& text);
  JsonWriter& integer(int64_t value);
  JsonWriter& real(double value);
  JsonWriter& real(float value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // key(name) then the value.
  template <class T>
  JsonWriter& field(const std::string& name, T value);
  const std::string& text() const { return text_; }

 private:
  JsonWriter& open(char c);
  JsonWriter& close(char c);
  void before_value();
  std::string text_;
  std::vector<bool> has_items_;  // per open level
  bool after_key_ = false;
};

template <class T>
JsonWriter& JsonWriter::field(const std::string& name, T value) {
  key(name);
  if constexpr (std::is_same_v<T, bool>) return boolean(value);
  else if constexpr (std::is_floating_point_v<T>) return real(value);
  else if constexpr (std::is_integral_v<T>) return integer(static_cast<int64_t>(value));
  else return string(value);
}

// ---- implementation -------------------------------------------------------------------------

struct CallFrame {
  platform::DiagCapture capture;
  CallFrame();
  ~CallFrame();
};

template <class Body>
int32_t run_call(Body&& body) noexcept {
  try {
    CallFrame frame;
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return fail(RP_ERR_MEMORY, "out of memory");
    } catch (const std::exception& e) {
      return fail(RP_ERR_MEMORY, e.what());
    }
  } catch (...) {
    return RP_ERR_MEMORY;
  }
}

}  // namespace rp::api::rpc
