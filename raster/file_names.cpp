/*
 * Derives format keys and extensions from UTF-16 file names. The load and save keys read the last
 * "." of the whole name, while the classic helpers read only the file name part after the last
 * "/".
 */
#include "raster/file_names.h"

namespace rp::raster {
namespace {

// The file name part starts after the last "/", or at 0 when there is none.
size_t file_part_start(const std::u16string& name) {
  const size_t slash = name.find_last_of(u"/");
  return slash == std::u16string::npos ? 0 : slash + 1;
}

// Position of the last "." of the file name part, or npos.
size_t classic_dot(const std::u16string& name) {
  const size_t dot = name.find_last_of(u'.');
  // A dot before that start belongs to a directory, as in "a.b/pic", and is ignored.
  if (dot == std::u16string::npos || dot < file_part_start(name)) return std::u16string::npos;
  return dot;
}

}  // namespace

std::u16string ascii_upper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

std::u16string ascii_lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

std::u16string u16(const char* ascii) {
  std::u16string s;
  for (; *ascii; ++ascii) s.push_back(static_cast<char16_t>(static_cast<unsigned char>(*ascii)));
  return s;
}

std::u16string load_key(const std::u16string& name) {
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos) return {};
  // substr clips to three characters, so "photo.jpeg" gives "JPE" and "photo." gives an empty key.
  return ascii_upper(name.substr(dot + 1, 3));
}

std::u16string save_key(const std::u16string& name) {
  const size_t dot = name.find_last_of(u'.');
  // Four blanks never equal a three-letter extension, so a name without "." always gets one
  // appended.
  if (dot == std::u16string::npos) return u"    ";
  return ascii_lower(name.substr(dot + 1, 3));
}

std::u16string append_extension_unless_key(const std::u16string& name, const std::u16string& ext3) {
  // Example with ext3 "png": "pic.PNG" is returned as it is, while "a.b/pic" (save key "b/p")
  // becomes "a.b/pic.png".
  if (save_key(name) == ext3) return name;
  return name + u"." + ext3;
}

std::u16string classic_extension(const std::u16string& name) {
  const size_t dot = classic_dot(name);
  if (dot == std::u16string::npos) return {};
  return ascii_lower(name.substr(dot));
}

std::u16string change_extension(const std::u16string& name, const std::u16string& ext) {
  const size_t dot = classic_dot(name);
  // Example: "dir/pic.TIF" with ".png" gives "dir/pic.png", and "a.b/pic" gives "a.b/pic.png".
  return (dot == std::u16string::npos ? name : name.substr(0, dot)) + ext;
}

}  // namespace rp::raster
