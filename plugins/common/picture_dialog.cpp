/*
 * Keeps a process-wide registry of graphic classes, guarded by a mutex and keyed by extension
 * compared without ASCII case. Also provides a file dialog that previews the selected file.
 * on_selection_change consults the registry only for ".WSQ" files and calls the loader given at
 * construction for every other file. preview_pixels then hands that preview to the platform
 * dialog.
 */
#include "plugins/common/picture_dialog.h"

#include <mutex>
#include <vector>

namespace rp::plugin {
namespace {

// Lowers ASCII letters only, so bytes outside A-Z, including UTF-8 bytes, must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

struct Registry {
  std::mutex lock;
  std::vector<GraphicClass> classes;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void register_graphic_class(const GraphicClass& graphic_class) {
  std::lock_guard<std::mutex> g(registry().lock);
  // Replaces the entry in place, which keeps the registration order and keeps each extension
  // listed once.
  for (GraphicClass& c : registry().classes)
    if (same_letters(c.extension, graphic_class.extension)) {
      c = graphic_class;
      return;
    }
  registry().classes.push_back(graphic_class);
}

std::optional<GraphicClass> find_graphic_class(std::string_view extension) {
  std::lock_guard<std::mutex> g(registry().lock);
  for (const GraphicClass& c : registry().classes)
    if (same_letters(c.extension, extension)) return c;
  return std::nullopt;
}

std::string file_extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name. For example, "a.b/c" gives "", while
  // "x/p.wsq" gives ".wsq".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

PictureDialog::PictureDialog(int32_t dialog_kind, std::string filter_text, Loader load)
    : load_(std::move(load)) {
  kind = dialog_kind;
  filter = std::move(filter_text);
}

void PictureDialog::on_selection_change(const std::string& path) {
  selected_ = path;
  // Cleared first, so a failed load or a missing class leaves no preview from the previous
  // selection.
  preview_.allocate(0, 0);
  std::string ext = file_extension(path);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (ext == ".WSQ") {
    // The extension is looked up as "wsq", without the dot. The class's load receives only the
    // picture, never the path.
    if (const auto c = find_graphic_class("wsq"); c && c->load) c->load(preview_);
    return;
  }
  if (load_) load_(path, preview_);
}

bool PictureDialog::preview_pixels(const uint8_t** bgra, int32_t* width, int32_t* height) const {
  // Returns false for an empty preview and leaves the output pointers untouched.
  if (preview_.empty()) return false;
  *bgra = preview_.bgra.data();
  *width = preview_.width;
  *height = preview_.height;
  return true;
}

}  // namespace rp::plugin
