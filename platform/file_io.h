// File names and whole-file reading and writing.
//
// Every file name crosses the interface as zero-terminated UTF-8. The library converts it to
// UTF-16 with its own converter (each UTF-8 sequence one code point; malformed sequences,
// overlong forms, surrogate values and values above U+10FFFF become U+FFFD; code points above
// U+FFFF become surrogate pairs) and opens the file under that UTF-16 name; on this platform
// the UTF-16 name is opened as its UTF-8 form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace rp::platform {

std::u16string utf8_to_utf16(const char* utf8);
std::string utf16_to_utf8(const std::u16string& utf16);

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens a file under a UTF-16 name ("rb" to read, "wb" to create or truncate).
File open_file(const std::u16string& name, const char* mode);

enum class ReadStatus { Ok, OpenFailed, TooLarge, ShortRead };
// Reads a whole file. Files above max_bytes are refused before anything is allocated.
ReadStatus read_whole_file(const std::u16string& name, std::vector<uint8_t>& data,
                           uint64_t max_bytes = uint64_t{1} << 31);

enum class WriteStatus { Ok, OpenFailed, ShortWrite };
WriteStatus write_whole_file(const std::u16string& name, const void* data, size_t size);

// The system's text for an errno value (thread-safe).
std::string system_error_text(int error);
// Why a file could not be opened for reading: "is a folder", "No such file or directory", ...
// from the name and the errno the failed open left.
std::string open_failure_text(const std::u16string& name, int error);

// Writes a file whole or not at all: the bytes go to a new file beside the target (same
// folder, a unique name), are flushed to the disk, and the new file is renamed over the
// target; a target that is a symbolic link is written through (the file it points to is
// replaced, the link stays). Any failure removes the new file and leaves the target as it
// was. `reason` gets the system's text of a failure. The name is UTF-8 and has no length
// limit of its own.
WriteStatus replace_file_whole(const std::string& utf8_name, const void* data, size_t size,
                               std::string& reason);

}  // namespace rp::platform
