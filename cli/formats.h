// The picture formats the tool names: format codes of SaveBMPToFile, the extension the
// library's save path expects, and which file names the library's loader accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rp::cli {

struct Format {
  const char* name;         // what --format takes
  int32_t code;             // format code of SaveBMPToFile
  const char* extension;    // canonical, with the dot: the library keeps a name ending in it
  std::vector<const char*> aliases;     // other names and extensions (without dots)
  bool writable;            // whether the 64-bit library writes it
  const char* description;
};

const std::vector<Format>& formats();
const Format& wsq_format();

// By name or alias, ignoring case ("tif", "JPEG"); null when unknown.
const Format* format_by_name(std::string_view name);
// By the extension of a file name (after its last dot, ignoring case); null when the name
// has none or it names no format.
const Format* format_by_extension(const std::string& path);
// "wsq, bmp, tiff, ..." for help texts and errors.
std::string writable_format_names();

// Whether the library's loader picks a reader for this file name: the first three
// characters after the last dot, ignoring case, must be a key of its load table.
bool loader_accepts(const std::string& path);
// The extension of a file name's last component, lower-cased, without the dot ("" if none).
std::string lower_extension(const std::string& path);

}  // namespace rp::cli
