// The WSQ codec's failures by name: each row of wsq/errors.def becomes an Error symbol with
// its code, the function that finds it and its diagnostic.
//
// A failing site names its symbol:
//   return RP_WSQ_FAIL(kFrameTooSmall, width, height, kMinDecodeSide);  // prints, returns -22
//   return error_code(Error::kHuffTableRedefined);                       // silent, returns -2
// The compiler checks the arguments against the row's format as it would a literal one.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/diag.h"

namespace rp::wsq {

enum class Error : int {
#define WSQ_ERROR(symbol, code, function, message) symbol,
#include "wsq/errors.def"
#undef WSQ_ERROR
};

struct ErrorInfo {
  Error symbol;
  std::string_view name;  // the symbol's spelling, "kFrameTooSmall"
  int code;
  const char* function;
  const char* message;  // printf format, or nullptr for a silent row
};

inline constexpr ErrorInfo kErrorTable[] = {
#define WSQ_ERROR(symbol, code, function, message) \
  {Error::symbol, #symbol, code, function, message},
#include "wsq/errors.def"
#undef WSQ_ERROR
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

}  // namespace rp::wsq

namespace rp::wsq::detail {

// A row's diagnostic: a message with no arguments is printed as text, so that no format
// reaches the printer that is not a literal with nothing to fill in.
inline void print_row(const char* message) { ::rp::platform::diag("%s", message); }
template <class... Args>
void print_row(const char* format, Args... args) {
  ::rp::platform::diag(format, args...);
}

}  // namespace rp::wsq::detail

// Prints the row's diagnostic with the given arguments and yields its code.
#define RP_WSQ_FAIL(symbol, ...)                                                                  \
  (::rp::wsq::detail::print_row(::rp::wsq::error_info(::rp::wsq::Error::symbol).message          \
                                    __VA_OPT__(, ) __VA_ARGS__),                                  \
   ::rp::wsq::error_code(::rp::wsq::Error::symbol))
