// The picture formats, as the library lists them (rp_format_list): what --format takes, the
// extension an output gets, and which file names a folder walk takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rp::cli {

struct Format {
  std::string name;                     // what --format takes, as the library names it
  std::string extension;                // the preferred one, with the dot
  std::vector<std::string> extensions;  // every extension of the format, lower case, no dots
  bool readable = false, writable = false;
};

// The library's formats, in its order; WSQ first.
const std::vector<Format>& formats();
const Format& wsq_format();

// By name or extension, ignoring case ("tif", "JPEG"); null when unknown.
const Format* format_by_name(std::string_view name);
// By the extension of a file name (after its last dot, ignoring case); null when the name
// has none or it names no format.
const Format* format_by_extension(const std::string& path);
// "wsq, bmp, tiff, ..." for help texts and errors.
std::string writable_format_names();

// Whether a folder walk takes a file: its extension is one of a format the library reads.
bool loader_accepts(const std::string& path);
// The extension of a file name's last component, lower-cased, without the dot ("" if none).
std::string lower_extension(const std::string& path);

}  // namespace rp::cli
