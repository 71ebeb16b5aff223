#include "cli/formats.h"

#include <algorithm>
#include <filesystem>

#include "ridgepak.h"

namespace rp::cli {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

const std::vector<Format>& formats() {
  static const std::vector<Format> table{
      {"wsq", RIDGEPAK_FORMAT_WSQ, ".wsq", {}, true, "WSQ fingerprint images"},
      {"bmp", RIDGEPAK_FORMAT_BMP, ".bmp", {"dib"}, true, "Windows bitmaps"},
      {"tiff", RIDGEPAK_FORMAT_TIFF, ".tif", {"tif"}, true, "TIFF files"},
      {"png", RIDGEPAK_FORMAT_PNG, ".png", {}, true, "PNG files"},
      {"jpeg", RIDGEPAK_FORMAT_JPEG, ".jpg", {"jpg", "jpe", "jfif"}, true, "JPEG files"},
      {"tga", RIDGEPAK_FORMAT_TGA, ".tga", {"targa"}, true, "Targa files"},
      {"sgi", RIDGEPAK_FORMAT_SGI, ".rgb", {"rgb"}, false, "SGI images"},
      {"jp2", RIDGEPAK_FORMAT_JP2, ".jp2", {}, true, "JPEG 2000 files"},
      {"jpc", RIDGEPAK_FORMAT_JPC, ".jpc", {"j2k", "j2c"}, true, "JPEG 2000 code streams"},
      {"pbm", RIDGEPAK_FORMAT_PBM, ".pbm", {}, true, "PBM files (bi-level)"},
      {"pgm", RIDGEPAK_FORMAT_PGM, ".pgm", {}, true, "PGM files (gray)"},
      {"ppm", RIDGEPAK_FORMAT_PPM, ".ppm", {}, true, "PPM files (colour)"},
      {"gif", RIDGEPAK_FORMAT_GIF, ".gif", {}, true, "GIF files"},
      {"pnm", RIDGEPAK_FORMAT_PNM, ".pnm", {}, true, "PNM files"},
      {"ras", RIDGEPAK_FORMAT_RAS, ".ras", {"sun"}, true, "Sun raster files"},
      {"mng", RIDGEPAK_FORMAT_MNG, ".mng", {}, true, "MNG files"},
      {"pcx", RIDGEPAK_FORMAT_PCX, ".pcx", {}, true, "PCX files"},
  };
  return table;
}

const Format& wsq_format() { return formats().front(); }

const Format* format_by_name(std::string_view name) {
  const std::string key = lower(name);
  for (const Format& f : formats()) {
    if (key == f.name) return &f;
    for (const char* a : f.aliases) {
      if (key == a) return &f;
    }
  }
  return nullptr;
}

std::string lower_extension(const std::string& path) {
  const std::string file = std::filesystem::path(path).filename().string();
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return {};
  return lower(std::string_view(file).substr(dot + 1));
}

const Format* format_by_extension(const std::string& path) {
  const std::string ext = lower_extension(path);
  return ext.empty() ? nullptr : format_by_name(ext);
}

std::string writable_format_names() {
  std::string out;
  for (const Format& f : formats()) {
    if (!f.writable) continue;
    if (!out.empty()) out += ", ";
    out += f.name;
  }
  return out;
}

bool loader_accepts(const std::string& path) {
  // The keys of the 64-bit load table, compared over exactly three characters.
  static constexpr const char* keys[] = {
      "wsq", "ppm", "pgm", "pbm", "bmp", "gif", "jpg", "jpe", "jfi", "png", "ico",
      "tif", "tga", "pcx", "wbm", "wmf", "emf", "jp2", "jpk", "jpc", "pgx", "pnm",
      "ras", "mng", "jng", "raw", "crw", "cr2", "dng", "arw", "erf", "3fr", "dcr",
      "x3f", "mef", "raf", "mrw", "pef", "sr2", "orf"};
  std::string ext = lower_extension(path);
  if (ext.size() < 3) return false;
  ext.resize(3);
  return std::find(std::begin(keys), std::end(keys), ext) != std::end(keys);
}

}  // namespace rp::cli
