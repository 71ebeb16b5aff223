// UTF-8 text as the form boxes hold it: every box text is valid UTF-8, counted and edited
// one character (code point) at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rp::platform {

// Valid UTF-8 with every malformed sequence, overlong form, surrogate value (U+D800 to
// U+DFFF) or value above U+10FFFF replaced by U+FFFD: one U+FFFD for each byte that starts
// no valid character.
std::string utf8_sanitize(std::string_view text);

// Number of characters of valid UTF-8 text.
size_t utf8_length(std::string_view text);

// Appends one character; false (and nothing appended) for a surrogate or a value above
// U+10FFFF.
bool utf8_append(std::string& text, char32_t c);

// Removes the last character of valid UTF-8 text; false when the text is empty.
bool utf8_pop_back(std::string& text);

// The character at the start of text and the number of bytes it takes; U+FFFD and 1 for a
// malformed start, 0 and 0 for empty text.
char32_t utf8_first(std::string_view text, size_t* bytes);

}  // namespace rp::platform
