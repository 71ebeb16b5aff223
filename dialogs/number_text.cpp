/*
 * Converts between numbers and the text of form boxes, reading the C library's decimal separator
 * afresh on every call. float_text writes the shortest round-trip text and swaps its "." for that
 * separator. text_to_float maps the locale separator and "," to "." before from_chars parses the
 * result. locale_text_to_float first refuses whichever of "." and "," the locale does not use,
 * then does the same.
 */
#include "dialogs/number_text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>

namespace rp::dialogs {
namespace {

std::string_view locale_separator() {
  const std::lconv* lc = std::localeconv();
  // A missing or empty separator counts as ".", so callers get a non-empty separator.
  if (!lc || !lc->decimal_point || !*lc->decimal_point) return ".";
  return lc->decimal_point;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Drops one leading "+" that is followed by a digit or separator (from_chars takes only "-").
std::string_view drop_plus(std::string_view s) {
  // Keeps "+-1" and "++1" whole, so from_chars fails on them instead of reading a signed number
  // after the plus.
  if (s.size() > 1 && s[0] == '+' && s[1] != '+' && s[1] != '-') s.remove_prefix(1);
  return s;
}

}  // namespace

std::string float_text(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, r.ptr);
  const std::string_view sep = locale_separator();
  const size_t dot = out.find('.');
  // Outputs such as "1e+20" or "5" contain no "." and need no swap.
  if (sep == "." || dot == std::string::npos) return out;
  return out.substr(0, dot) + std::string(sep) + out.substr(dot + 1);
}

std::optional<double> text_to_float(std::string_view text) {
  std::string_view t = drop_plus(trim(text));
  // A locale separator other than "." and "," is read as ".".
  const std::string_view sep = locale_separator();
  std::string s;
  for (size_t i = 0; i < t.size();) {
    if (sep != "." && sep != "," && t.substr(i, sep.size()) == sep) {
      s += '.';
      i += sep.size();
    } else {
      s += t[i++];
    }
  }
  // Since "," has already become ".", mixed separators such as "1,5.2" count as two and are
  // refused.
  int separators = 0;
  for (char& c : s) {
    if (c == ',') c = '.';
    if (c == '.') ++separators;
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
                         c == '+' || c == '-';
    if (!allowed) return std::nullopt;
  }
  if (s.empty() || separators > 1) return std::nullopt;
  double value = 0;
  const char* end = s.data() + s.size();
  const auto r = std::from_chars(s.data(), end, value, std::chars_format::general);
  // Overflow gives a non-zero ec, and the end check rejects trailing text such as the "e" of "1e".
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> locale_text_to_float(std::string_view text) {
  const std::string_view sep = locale_separator();
  for (const char other : {'.', ','})
    if (sep != std::string_view(&other, 1) && text.find(other) != std::string_view::npos)
      return std::nullopt;
  return text_to_float(text);
}

std::optional<int32_t> text_to_int(std::string_view text) {
  const std::string_view t = drop_plus(trim(text));
  int32_t value = 0;
  const char* end = t.data() + t.size();
  const auto r = std::from_chars(t.data(), end, value, 10);
  // Values outside int32, like "3000000000", give result_out_of_range and so nothing.
  if (t.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return value;
}

uint16_t leading_digits_u16(std::string_view text) {
  uint16_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Wraps modulo 65536 at each step, so "70000" gives 4464.
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(c - '0'));
  }
  return value;
}

}  // namespace rp::dialogs
