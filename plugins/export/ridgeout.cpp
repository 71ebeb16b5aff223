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

#include "dialogs/wsq_dialog.h"
#include "platform/presenter.h"
#include "platform/presenter_file.h"
#include "plugins/common/binding.h"
#include "plugins/common/hooks.h"
#include "plugins/common/module_api.h"
#include "plugins/common/picture.h"
#include "plugins/common/picture_dialog.h"
#include "plugins/common/pipl.h"
#include "plugins/common/records.h"
#include "plugins/common/texts.h"

namespace {

using namespace rp::plugin;
using rp::plugin::pipl::Property;
using rp::plugin::pipl::ValueKind;

constexpr std::array kPipl = {
    Property{"kind", ValueKind::Code, "8BEM"},
    Property{"name", ValueKind::PascalString, "ridgeout..."},
    Property{"catg", ValueKind::PascalStringZ, "Category1"},
    Property{"vers", ValueKind::Number, {}, 0x00040000},
    Property{"mode", ValueKind::Number, {}, 0x0010},
    Property{"8664", ValueKind::Text, "ExportEntry"},
    Property{"enbl", ValueKind::Text, "in (PSHOP_ImageMode, RGBMode)"},
};

}  // namespace

RIDGEPAK_PIPL_SECTION(kPipl)

namespace {

constexpr char kCaption[] = "ridgeout";
constexpr char kLibraryFile[] = "libridgepak64.so";
constexpr char kLoadFailed[] = "Failed to load ridgepak64.dll";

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
  LibraryBinding library;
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
  picture.allocate(0, 0);
  const LibraryBinding& library = state().library;
  if (!library.loaded()) {
    error_box(kCaption, kLoadFailed);
    return false;
  }
  const auto create = library.find_as<decltype(::CreateBMPFromFile)>("CreateBMPFromFile");
  if (!create) {
    error_box(kCaption, "CreateBMPFromFile is nil");
    return false;
  }
  LibraryBitmaps bitmaps;
  std::string missing;
  if (!bitmaps.find(library, "", &missing)) {
    error_box(kCaption, missing + " is nil");
    return false;
  }
  const HBITMAP bitmap = create(path.c_str());
  return bitmap && copy_library_bitmap(bitmaps, bitmap, picture);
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
  const rp::dialogs::WsqBoxes boxes = rp::dialogs::read_wsq_boxes(form);
  write_bitrate(boxes.bitrate.value_or(kDefaultBitrate));
  write_ppi(boxes.ppi.value_or(kDefaultPpi));
}

// Saves picture under name in the format of the filter index. Failures of the binding are
// shown in an error box and end the save; the library's own failures are its to show.
void save_through_library(const Bitmap32& picture, const std::string& name, int32_t format) {
  const LibraryBinding& library = state().library;
  if (!library.loaded()) return error_box(kCaption, kLoadFailed);
  const auto save = library.find_as<decltype(::SaveBMPToFile)>("SaveBMPToFile");
  if (!save) return error_box(kCaption, "SaveBMPToFile is nil");
  const auto write_bitrate = library.find_as<decltype(::WriteWSQ_bitrate)>("WriteWSQ_bitrate");
  if (!write_bitrate) return error_box(kCaption, "WriteWSQ_bitrate is nil");
  const auto write_ppi = library.find_as<decltype(::WriteWSQ_ppi)>("WriteWSQ_ppi");
  if (!write_ppi) return error_box(kCaption, "WriteWSQ_ppi is nil");
  if (!library.find("WriteWSQ_comment")) return error_box(kCaption, "WSQ_comment is nil");
  LibraryBitmaps bitmaps;
  std::string missing;
  if (!bitmaps.find(library, "", &missing)) return error_box(kCaption, missing + " is nil");

  if (format == kFilterWsq) take_wsq_options(write_bitrate, write_ppi);
  const HBITMAP bitmap = library_bitmap_of(bitmaps, picture);
  save(bitmap, name.c_str(), format);  // the library reports its own failures
  if (bitmap) bitmaps.remove(bitmap);
}

void about() { information_box(kCaption, about_text("ridgeout")); }

void prepare(Exporter& s) {
  if (!s.registered) {
    register_graphic_class({"wsq", "WSQFile", load_wsq_image});
    s.registered = true;
  }
  // A library that does not load shows at first use.
  if (!s.library.loaded() && s.library.load(kLibraryFile)) hand_message_boxes_to(s.library, "");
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

  Bitmap32 picture;
  if (!picture.allocate(columns, rows)) {
    error_box(kCaption, kOutOfMemory);
  } else if (!r.data && !picture.empty()) {
    error_box(kCaption, "No pixels from the host");
  } else {
    if (r.data) copy_document(static_cast<const uint8_t*>(r.data), n, picture);
    save_through_library(picture, dialog.file_name, dialog.filter_index);
  }
  r.theRect = {0, 0, 0, 0};
  r.data = nullptr;
}

void finish(Exporter& s) { s.library.unload(); }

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
        case kSelectorAbout: about(); break;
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
