// A module's library: the file it binds from its own folder, the export prefix of its
// flavour, and the texts the module shows when the binding fails.
#pragma once

#include <string>

#include "platform/module_binding.h"
#include "plugins/common/picture.h"

namespace rp::plugin {

class ModuleLibrary {
 public:
  // caption: the module's name, the caption of its boxes; file_name: the library file;
  // shown_name: the library's name in the texts ("Failed to load <shown_name>"); prefix: the
  // flavour's export prefix.
  ModuleLibrary(const char* caption, const char* file_name, const char* shown_name,
                const char* prefix)
      : caption_(caption), file_name_(file_name), shown_name_(shown_name), prefix_(prefix) {}

  const char* caption() const { return caption_; }
  bool loaded() const { return binding_.loaded(); }

  // Binds the library unless it is bound, and hands it the host's message boxes. A library
  // that does not load shows at its first use.
  void bind();
  void unbind() { binding_.unload(); }

  // The export prefix + name, or null after an error box: "Failed to load <shown name>" when
  // nothing is bound, "<shown> is nil" when the export is missing (shown: the text's name for
  // it, by default prefix + name).
  void* require(const char* name, const char* shown = nullptr) const;
  template <class F>
  F* require_as(const char* name, const char* shown = nullptr) const {
    return reinterpret_cast<F*>(require(name, shown));
  }
  // The bitmap functions, or false after an error box as require() shows it.
  bool require_bitmaps(LibraryBitmaps& bitmaps) const;

  // Loads a file through CreateBMPFromFile into picture. Every failure leaves it empty;
  // those of the binding show an error box, the library's own are the library's to show.
  bool load_picture(const std::string& path, Bitmap32& picture) const;

  // The About box.
  void about() const;

 private:
  const char* caption_;
  const char* file_name_;
  const char* shown_name_;
  const char* prefix_;
  platform::LibraryBinding binding_;
};

}  // namespace rp::plugin
