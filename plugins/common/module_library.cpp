/*
 * Wraps a LibraryBinding with the module's error reporting. bind() loads once and hands over the
 * host's message boxes. require(), require_bitmaps() and load_picture() turn a library that is not
 * bound, or a missing export, into an error box with the module's caption.
 */
#include "plugins/common/module_library.h"

#include "plugins/common/hooks.h"
#include "plugins/common/texts.h"

namespace rp::plugin {

void ModuleLibrary::bind() {
  // Boxes are handed over only after a fresh, successful load. Calling bind() on a library that is
  // already bound does nothing.
  if (!binding_.loaded() && binding_.load(file_name_)) hand_message_boxes_to(binding_, prefix_);
}

void* ModuleLibrary::require(const char* name, const char* shown) const {
  if (!binding_.loaded()) {
    error_box(caption_, std::string("Failed to load ") + shown_name_);
    return nullptr;
  }
  const std::string full = std::string(prefix_) + name;
  void* f = binding_.find(full.c_str());
  if (!f) error_box(caption_, (shown ? std::string(shown) : full) + " is nil");
  return f;
}

bool ModuleLibrary::require_bitmaps(LibraryBitmaps& bitmaps) const {
  // When nothing is bound, this goes through require() so the "Failed to load" box appears, and it
  // always returns false.
  if (!binding_.loaded()) return require("ReadDIBInfo") != nullptr;
  std::string missing;
  if (bitmaps.find(binding_, prefix_, &missing)) return true;
  error_box(caption_, missing + " is nil");
  return false;
}

bool ModuleLibrary::load_picture(const std::string& path, Bitmap32& picture) const {
  // Emptied first so that every early return leaves the picture empty.
  picture.allocate(0, 0);
  const auto create = require_as<decltype(::CreateBMPFromFile)>("CreateBMPFromFile");
  LibraryBitmaps bitmaps;
  if (!create || !require_bitmaps(bitmaps)) return false;
  const HBITMAP bitmap = create(path.c_str());
  return bitmap && copy_library_bitmap(bitmaps, bitmap, picture);
}

void ModuleLibrary::about() const { information_box(caption_, about_text(caption_)); }

}  // namespace rp::plugin
