/*
 * Builds the format table once from the JSON list the library returns, lower-casing names and
 * extensions and dropping rows lacking either. WSQ is then moved, or added, to the front, so
 * wsq_format can take the first entry. Lookups scan the table by name before extensions, and the
 * writable names are joined for help and error texts.
 */
#include "cli/formats.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "ridgepak.h"

namespace rp::cli {
namespace {

// Lowers ASCII letters only, regardless of locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<Format> load_formats() {
  char* text = nullptr;
  std::vector<Format> table;
  if (rp_format_list(&text) == RP_OK && text) {
    // With exceptions off, bad JSON yields a discarded value, which is not an array, so the loop
    // walks an empty array and the table ends up holding WSQ alone.
    const nlohmann::json list = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    for (const nlohmann::json& row : list.is_array() ? list : nlohmann::json::array()) {
      Format f;
      f.name = lower(row.value("name", ""));
      for (const nlohmann::json& e : row.value("extensions", nlohmann::json::array())) {
        if (e.is_string()) f.extensions.push_back(lower(e.get<std::string>()));
      }
      // Rows without a name or without any string extension are dropped; the first extension, with
      // a dot, becomes the preferred one.
      if (f.name.empty() || f.extensions.empty()) continue;
      f.extension = "." + f.extensions.front();
      f.readable = row.value("read", false);
      f.writable = row.value("write", false);
      table.push_back(std::move(f));
    }
  }
  rp_free(text);
  // WSQ leads: the tool's own format, whatever the list's order.
  auto wsq = std::find_if(table.begin(), table.end(), [](const Format& f) { return f.name == "wsq"; });
  if (wsq == table.end()) {
    // An added WSQ entry is readable and writable, with ".wsq" as its only extension.
    table.insert(table.begin(), Format{"wsq", ".wsq", {"wsq"}, true, true});
  } else {
    // Rotating by one moves WSQ to the front and keeps the others in order: [bmp, tiff, wsq]
    // becomes [wsq, bmp, tiff].
    std::rotate(table.begin(), wsq, wsq + 1);
  }
  return table;
}

}  // namespace

const std::vector<Format>& formats() {
  // Built once on first use and never changed, so the pointers handed out stay valid and can be
  // compared.
  static const std::vector<Format> table = load_formats();
  return table;
}

const Format& wsq_format() { return formats().front(); }

// Names are tried before extensions, so a key that is one format's name and another's extension
// resolves to the named format.
const Format* format_by_name(std::string_view name) {
  const std::string key = lower(name);
  for (const Format& f : formats()) {
    if (key == f.name) return &f;
  }
  for (const Format& f : formats()) {
    for (const std::string& e : f.extensions) {
      if (key == e) return &f;
    }
  }
  return nullptr;
}

std::string lower_extension(const std::string& path) {
  // Only the last component counts, so "dir.v2/scan" has no extension and "a.TIF" gives "tif"; a
  // name ending in a dot gives "".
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

// Judged by the extension only; the content is not looked at.
bool loader_accepts(const std::string& path) {
  const Format* f = format_by_extension(path);
  return f && f->readable;
}

}  // namespace rp::cli
