// How a file name chooses a format and how an extension is put on it.
//
// Names are UTF-16 here (see platform/file_io.h). Only ASCII letters change case: every
// extension the format tables know is ASCII.
#pragma once

#include <string>

namespace rp::raster {

// 64-bit load key: the characters after the last "." of the whole name (directories
// included), at most three, upper-cased. Empty when the name has no ".".
std::u16string load_key(const std::u16string& name);

// 64-bit save key: the same three characters lower-cased, or four blanks when the name has
// no ".". It only decides whether the format's extension must be appended.
std::u16string save_key(const std::u16string& name);

// The name with "." + ext3 appended unless its save key already is ext3 (lower case).
std::u16string append_extension_unless_key(const std::u16string& name, const std::u16string& ext3);

// Classic: the extension of the file name part, from its last "." to the end, lower-cased
// (".tif", ".tiff"); empty when the file name part has no ".".
std::u16string classic_extension(const std::u16string& name);

// Classic: the name with its extension (from the last "." of the file name part) replaced by
// ext (which starts with "."), or ext appended when there is none.
std::u16string change_extension(const std::u16string& name, const std::u16string& ext);

// ASCII helpers.
std::u16string ascii_upper(std::u16string s);
std::u16string ascii_lower(std::u16string s);
std::u16string u16(const char* ascii);

}  // namespace rp::raster
