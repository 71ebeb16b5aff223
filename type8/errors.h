// The Type-8 layer's failures by name: each row of type8/errors.def becomes an Error symbol
// with its code, the function that finds it and its message. A failing site names its symbol:
//   return fail(Error::kDecodeNoInput);              // prints, returns kG4NoInput
//   return error_code(Error::kBadModeCode);          // silent, returns kG4Malformed
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace rp::type8 {

// Results of the Group 4 codec.
enum : int {
  kG4Ok = 0,
  kG4NoInput = -1,    // no input data (message printed)
  kG4NoOutput = -2,   // no output buffer (message printed)
  kG4BadSize = -3,    // width or height out of range, or a buffer too short for them
  kG4NoMemory = -4,   // working memory or output growth refused
  kG4Malformed = -5,  // the stream is not a well-formed T.6 stream for this size
};
// The code of a failure that its function reports by a false or null result.
inline constexpr int kNoCode = 0;

enum class Error : int {
#define TYPE8_ERROR(symbol, code, function, to_stdout, message) symbol,
#include "type8/errors.def"
#undef TYPE8_ERROR
};

struct ErrorInfo {
  Error symbol;
  std::string_view name;  // the symbol's spelling, "kDecodeNoInput"
  int code;
  const char* function;
  bool to_stdout;       // printed on standard output rather than as a diagnostic
  const char* message;  // nullptr for a silent row
};

inline constexpr ErrorInfo kErrorTable[] = {
#define TYPE8_ERROR(symbol, code, function, to_stdout, message) \
  {Error::symbol, #symbol, code, function, to_stdout, message},
#include "type8/errors.def"
#undef TYPE8_ERROR
};

constexpr const ErrorInfo& error_info(Error e) { return kErrorTable[static_cast<size_t>(e)]; }
[[nodiscard]] constexpr int error_code(Error e) { return error_info(e).code; }
inline constexpr std::span<const ErrorInfo> error_table() { return kErrorTable; }

// The row of a symbol's spelling, or nullptr.
constexpr const ErrorInfo* find_error(std::string_view name) {
  for (const ErrorInfo& row : kErrorTable)
    if (row.name == name) return &row;
  return nullptr;
}

// Prints the row's message where the row says and returns its code.
[[nodiscard]] int fail(Error e);

}  // namespace rp::type8
