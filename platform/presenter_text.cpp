/*
 * Decodes, encodes, counts and trims UTF-8 one code point at a time. utf8_sanitize runs utf8_first
 * over the input and re-encodes each result with utf8_append, so a malformed sequence becomes
 * U+FFFD one byte at a time. utf8_length and utf8_pop_back rely on that output being valid and
 * look only at lead bytes versus continuation bytes.
 */
#include "platform/presenter_text.h"

namespace rp::platform {

char32_t utf8_first(std::string_view s, size_t* bytes) {
  if (s.empty()) {
    *bytes = 0;
    return 0;
  }
  const auto b0 = static_cast<unsigned char>(s[0]);
  *bytes = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  char32_t c;
  char32_t min;
  // Lead byte patterns are 110xxxxx for two bytes, 1110xxxx for three and 11110xxx for four. A
  // stray continuation byte (10xxxxxx), or a byte of 0xF8 or above, falls through to U+FFFD with
  // *bytes still 1.
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  // For a truncated sequence *bytes stays 1, so the caller skips only the lead byte and decodes
  // the following bytes again on their own.
  if (s.size() < n) return 0xFFFD;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (b & 0x3F);
  }
  // The min test rejects overlong forms. For C0 80, the decode gives 0, which is below 0x80, so it
  // returns U+FFFD; the 80 that follows then gives a second U+FFFD.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  *bytes = n;
  return c;
}

std::string utf8_sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t n;
    char32_t c = utf8_first(text, &n);
    // utf8_first never returns a surrogate or a value above U+10FFFF, so this append always
    // succeeds, and n is at least 1, so the loop always advances.
    utf8_append(out, c);
    text.remove_prefix(n);
  }
  return out;
}

size_t utf8_length(std::string_view text) {
  size_t count = 0;
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
  return count;
}

bool utf8_append(std::string& text, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

bool utf8_pop_back(std::string& text) {
  if (text.empty()) return false;
  size_t end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return true;
}

}  // namespace rp::platform
