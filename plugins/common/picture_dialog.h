// The modules' open and save picture dialogs: the platform file dialog with a preview pane,
// and the picture loader's registry of graphic classes that the usual preview consults.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/presenter_file.h"
#include "plugins/common/picture.h"

namespace rp::plugin {

// A graphic class known to this module's picture loader: files whose extension (without the
// dot, any case) is `extension` load through `load`, which fills the picture or leaves it
// empty.
struct GraphicClass {
  std::string extension, description;
  bool (*load)(Bitmap32& picture) = nullptr;
};

// Registers a class; a second class for the same extension replaces the first.
void register_graphic_class(const GraphicClass& graphic_class);
// The class for an extension, if any.
std::optional<GraphicClass> find_graphic_class(std::string_view extension);

// The file's extension from its last "." after the last "/" (with the dot), or "".
std::string file_extension(std::string_view path);

// An open or save picture dialog. While a person browses, the selected file is previewed: a
// file whose extension upper-cased is ".WSQ" through the usual preview (the graphic class
// registered for it, none: no preview), any other file through the library (`load`).
class PictureDialog : public platform::FileDialog {
 public:
  using Loader = std::function<bool(const std::string& path, Bitmap32& picture)>;

  PictureDialog(int32_t dialog_kind, std::string filter_text, Loader load);

  // The file named in the dialog while browsing ("" before any selection).
  const std::string& selected() const { return selected_; }
  const Bitmap32& preview() const { return preview_; }

  void on_selection_change(const std::string& path) override;
  bool preview_pixels(const uint8_t** bgra, int32_t* width, int32_t* height) const override;

 private:
  Loader load_;
  std::string selected_;
  Bitmap32 preview_;
};

}  // namespace rp::plugin
