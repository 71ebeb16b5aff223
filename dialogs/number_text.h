// Numbers as the form boxes show and read them. The decimal separator follows the C
// library's current LC_NUMERIC locale at the moment of each call ("0,75" under a locale with
// a decimal comma).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rp::dialogs {

// The shortest text that reads back as the same double, with the locale's separator.
std::string float_text(double value);

// A finite number: optional sign, digits with at most one decimal separator, optional
// exponent, spaces around it allowed. The separator may be ".", "," or the locale's, since
// the bit-rate key filter lets both "." and "," through whatever the locale. Empty text,
// a lone separator, other characters, infinities and NaN give nothing.
std::optional<double> text_to_float(std::string_view text);

// As text_to_float, but only the locale's own decimal separator is one ("1,5" is no number
// under a locale with a decimal point): for boxes typed into without a key filter.
std::optional<double> locale_text_to_float(std::string_view text);

// A decimal integer in the signed 32-bit range, optional sign, spaces around it allowed.
std::optional<int32_t> text_to_int(std::string_view text);

// The number written by the leading decimal digits of text, 0 when there are none, kept to
// its low 16 bits as every 16-bit setting is.
uint16_t leading_digits_u16(std::string_view text);

}  // namespace rp::dialogs
