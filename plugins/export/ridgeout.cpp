// ridgeout: the export module. The person picks a file name and a format in a save dialog
// with a preview; the module takes the document's pixels from the host and saves them through
// the 64-bit library (libridgepak64.so, bound at run time from the module's own folder),
// asking for the WSQ bit rate and resolution in its own WSQ form first.
//
// Selectors: About, Prepare (bind the library), Start (the whole export), Continue (nothing),
// Finish (release the library).
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "dialogs/number_text.h"
#include "dialogs/wsq_dialog.h"
#include "platform/presenter.h"
#include "platform/presenter_file.h"
#include "plugins/common/module_api.h"
#include "plugins/common/module_library.h"
#include "plugins/common/picture.h"
#include "plugins/common/picture_dialog.h"
#include "plugins/common/pipl.h"
#include "plugins/common/records.h"
#include "plugins/common/texts.h"

namespace {

using namespace rp::plugin;

constexpr auto kPipl =
    pipl::module_properties("8BEM", "ridgeout...", "8664", "ExportEntry", pipl::ValueKind::Text);

}  // namespace

RIDGEPAK_PIPL_SECTION(kPipl)

namespace {

constexpr char kCaption[] = "ridgeout";

// Filter index i + 1 is format code i + 1 of the library's save function.
constexpr char kSaveFilter[] =
    "WSQ Files (*.wsq)|*.wsq|Windows BMP (*.bmp)|*.bmp|TIFF Files (*.tif)|*.tif|"
    "PNG Files (*.png)|*.png|JPEG Files (*.jpg)|*.jpg|Targa Files (*.tga)|*.tga|"
    "SGI Files (*.rgb)|*.rgb|JPEG-2000 Part-1 (*.jp2)|*.jp2|"
    "JPEG-2000 Code Stream (*.jpc)|*.jpc";
constexpr int32_t kFilterWsq = 1;

constexpr double kDefaultBitrate = 0.75;
constexpr int32_t kDefaultPpi = 500;
constexpr int32_t kMaxChannels = 4;

// The module's state between calls.
struct Exporter {
  ModuleLibrary library{kCaption, "libridgepak64.so", "ridgepak64.dll", ""};
  bool registered = false;
  PictureDialog* dialog = nullptr;  // the save dialog while Start shows it
  ExportRecord* record = nullptr;
  int16_t result = 0;
};

Exporter& state() {
  static Exporter s;
  return s;
}

bool load_through_library(const std::string& path, Bitmap32& picture) {
  return state().library.load_picture(path, picture);
}

// The WSQ graphic class: loads the file named in the save dialog, through the library.
bool load_wsq_image(Bitmap32& picture) {
  picture.allocate(0, 0);
  const Exporter& s = state();
  return s.dialog && load_through_library(s.dialog->selected(), picture);
}

// Asks for the WSQ options in the module's own form and hands them to the library. The form
// is read whatever button closed it; a box that is not a number gives the default.
void take_wsq_options(decltype(&::WriteWSQ_bitrate) write_bitrate,
                      decltype(&::WriteWSQ_ppi) write_ppi) {
  rp::dialogs::plugin::TWSQDialog form;
  rp::platform::show_modal(form);
  // This copy of the form has no key filter: the bit rate is read in the locale's format only.
  using namespace rp::dialogs;
  write_bitrate(locale_text_to_float(form[wsq::BitrateEdit].text).value_or(kDefaultBitrate));
  write_ppi(text_to_int(form[wsq::ppiEdit].text).value_or(kDefaultPpi));
}

// Saves picture under name in the format of the filter index. Failures of the binding are
// shown in an error box and end the save; the library's own failures are its to show.
void save_through_library(const Bitmap32& picture, const std::string& name, int32_t format) {
  const ModuleLibrary& library = state().library;
  const auto save = library.require_as<decltype(::SaveBMPToFile)>("SaveBMPToFile");
  if (!save) return;
  const auto write_bitrate = library.require_as<decltype(::WriteWSQ_bitrate)>("WriteWSQ_bitrate");
  if (!write_bitrate) return;
  const auto write_ppi = library.require_as<decltype(::WriteWSQ_ppi)>("WriteWSQ_ppi");
  if (!write_ppi) return;
  if (!library.require("WriteWSQ_comment", "WSQ_comment")) return;  // looked up, never called
  LibraryBitmaps bitmaps;
  if (!library.require_bitmaps(bitmaps)) return;

  if (format == kFilterWsq) take_wsq_options(write_bitrate, write_ppi);
  const HBITMAP bitmap = library_bitmap_of(bitmaps, picture);
  save(bitmap, name.c_str(), format);  // the library reports its own failures
  if (bitmap) bitmaps.remove(bitmap);
}

void prepare(Exporter& s) {
  if (!s.registered) {
    register_graphic_class({"wsq", "WSQFile", load_wsq_image});
    s.registered = true;
  }
  s.library.bind();
}

// Copies the host's pixels (rows x columns pixels of n bytes, no row gaps) into picture:
// channels 0, 1, 2 to bytes 2, 1, 0 (red, green, blue), channel 3 to the alpha byte.
void copy_document(const uint8_t* data, int32_t n, Bitmap32& picture) {
  static constexpr int kByteOf[kMaxChannels] = {2, 1, 0, 3};
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x, data += n) {
      uint8_t* p = picture.pixel(x, y);
      for (int32_t c = 0; c < n; ++c) p[kByteOf[c]] = data[c];
    }
}

void start(Exporter& s) {
  ExportRecord& r = *s.record;
  PictureDialog dialog(RIDGEPAK_FILE_SAVE, kSaveFilter, load_through_library);
  dialog.default_extension = "wsq";
  s.dialog = &dialog;
  struct Forget {
    Exporter& s;
    ~Forget() { s.dialog = nullptr; }
  } forget{s};
  if (rp::platform::show_file_dialog(dialog) != 1) {
    s.result = kResultCancelled;
    return;
  }

  const int32_t rows = std::max<int32_t>(r.imageSize.v, 0);
  const int32_t columns = std::max<int32_t>(r.imageSize.h, 0);
  const int32_t n = std::clamp<int32_t>(r.planes, 0, kMaxChannels);
  r.theRect = {0, 0, static_cast<int16_t>(rows), static_cast<int16_t>(columns)};
  r.loPlane = 0;
  r.hiPlane = static_cast<int16_t>(n - 1);
  s.result = r.advanceState ? r.advanceState() : int16_t{kResultOk};
  if (s.result != kResultOk) return;
  // The host ends its pixel loop on the empty rectangle, so it is left behind on every way
  // out, a thrown one included.
  struct Done {
    ExportRecord& r;
    ~Done() {
      r.theRect = {0, 0, 0, 0};
      r.data = nullptr;
    }
  } done{r};

  Bitmap32 picture;
  if (!picture.allocate(columns, rows)) {
    error_box(kCaption, kOutOfMemory);
  } else if (!r.data && !picture.empty()) {
    error_box(kCaption, "No pixels from the host");
  } else {
    if (r.data) copy_document(static_cast<const uint8_t*>(r.data), n, picture);
    save_through_library(picture, dialog.file_name, dialog.filter_index);
  }
}

void finish(Exporter& s) { s.library.unbind(); }

}  // namespace

RIDGEPAK_MODULE_API int16_t ExportEntry(int16_t selector, ExportRecord* record, intptr_t* data,
                                        int16_t* result) {
  (void)data;
  Exporter& s = state();
  s.result = kResultOk;
  if (selector != kSelectorAbout) s.record = record;
  try {
    if (selector != kSelectorAbout && !record) {
      s.result = kResultExportBadSelector;
    } else {
      switch (selector) {
        case kSelectorAbout: s.library.about(); break;
        case kSelectorPrepare: prepare(s); break;
        case kSelectorStart: start(s); break;
        case kSelectorContinue: break;
        case kSelectorFinish: finish(s); break;
        default: s.result = kResultExportBadSelector; break;
      }
    }
  } catch (...) {
    // Nothing thrown crosses into the host; memory is all that can run out here.
    error_box(kCaption, kOutOfMemory);
  }
  if (result) *result = s.result;
  return s.result;
}
