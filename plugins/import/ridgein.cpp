// ridgein: the acquire module. The person picks a picture file in an open dialog with a
// preview; the module loads it through the classic library (libridgepak.so, bound at run
// time from the module's own folder) and hands it to the host as an 8-bit RGB image.
//
// Selectors: About, Prepare (dialog), Start (load and hand over), Continue (the host takes the
// pixels), Finish (another file?), Finalize (release everything).
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>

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
    pipl::module_properties("8BAM", "ridgein...", "wx86", "AcquireEntry", pipl::ValueKind::TextZ);

}  // namespace

RIDGEPAK_PIPL_SECTION(kPipl)

namespace {

constexpr char kCaption[] = "ridgein";

// The host's image fields are 16-bit.
constexpr int32_t kMaxSide = 32767;

struct Entry {
  const char* description;
  const char* pattern;
};

// The open dialog's filter, entry by entry (the space before "*.rpf", the trailing ";" and
// the missing dot of "*gif" belong to it).
constexpr Entry kOpenFilter[] = {
    {"FBI's Wavelet Scalar Quantization (*.wsq)", "*.wsq"},
    {"All images",
     "*.wsq;*.bmp;*.tiff;*.tif;*.jpg;*.jp2;*.jpc;*.jpe;*.jpeg;*.png;*.gif;*.iff;*.ico;*.wmf;"
     "*.emf;*.jfif;*.rle;*.dib;*.win;*.vst;*.vda;*.tga;*.icb;*.fax;*.eps;*.pcx;*.pcc;*.scr; "
     "*.rpf;*.rla;*.sgi;*.rgba;*.rgb;*.bw;*.psd;*.pdd;*.ppm;*.pgm;*.pbm;*.cel;*.pic;*.pcd;*.cut;"
     "*.psp;"},
    {"Windows bitmaps (*.bmp)", "*.bmp"},
    {"Macintosh TIFF images (*.tiff)", "*.tiff"},
    {"PC TIFF images (*.tif)", "*.tif"},
    {"JPG images (*.jpg)", "*.jpg"},
    {"JPEG-2000 Part-1 (*.jp2)", "*.jp2"},
    {"JPEG-2000 Code Stream (*.jpc)", "*.jpc"},
    {"JPE images (*.jpe)", "*.jpe"},
    {"JPEG images (*.jpeg)", "*.jpeg"},
    {"Portable network graphic images (*.png)", "*.png"},
    {"Compuserve Graphic Interchange Format(*.gif)", "*gif"},
    {"Paintshop Pro images (*.psp)", "*.psp"},
    {"JFIF images (*.jfif)", "*.jfif"},
    {"Run length encoded Windows bitmaps (*.rle)", "*.rle"},
    {"Device independant Windows bitmaps (*.dib)", "*.dib"},
    {"Truevision images (*.win)", "*.win"},
    {"Truevision images (*.vst)", "*.vst"},
    {"Truevision images (*.vda)", "*.vda"},
    {"Truevision images (*.tga)", "*.tga"},
    {"Truevision images (*.icb)", "*.icb"},
    {"GFI fax images (*.fax)", "*.fax"},
    {"Encapsulated Postscript images (*.eps)", "*.eps"},
    {"ZSoft Paintbrush images (*.pcx)", "*.pcx"},
    {"ZSoft Paintbrush images (*.pcc)", "*.pcc"},
    {"Word 5.x screen capture images (*.scr)", "*.scr"},
    {"Alias/Wavefront images (*.rpf)", "*.rpf"},
    {"Alias/Wavefront images (*.rla)", "*.rla"},
    {"SGI true color images (*.sgi)", "*.sgi"},
    {"SGI true color images with alpha (*.rgba)", "*.rgba"},
    {"SGI true color images (*.rgb)", "*.rgb"},
    {"SGI black/white images (*.bw)", "*.bw"},
    {"Photoshop images (*.psd)", "*.psd"},
    {"Photoshop images (*.pdd)", "*.pdd"},
    {"Portable pixel map images (*.ppm)", "*.ppm"},
    {"Portable gray map images (*.pgm)", "*.pgm"},
    {"Portable bitmap images (*.pbm)", "*.pbm"},
    {"Autodesk images (*.cel)", "*.cel"},
    {"Autodesk images (*.pic)", "*.pic"},
    {"Kodak Photo-CD images (*.pcd)", "*.pcd"},
    {"Dr. Halo images (*.cut)", "*.cut"},
    {"Amiga Bitmap Graphic (8 bits)", "*.iff"},
    {"Windows icons (*.ico)", "*.ico"},
    {"Windows metafiles (*.wmf)", "*.wmf"},
    {"Windows enhanced meta files (*.emf)", "*.emf"},
};

std::string open_filter() {
  std::string out;
  for (const Entry& e : kOpenFilter) {
    if (!out.empty()) out += '|';
    out += std::string(e.description) + "|" + e.pattern;
  }
  return out;
}

struct FreeDelete {
  void operator()(uint8_t* p) const { std::free(p); }
};

// The module's state between calls.
struct Acquirer {
  ModuleLibrary library{kCaption, "libridgepak.so", "ridgepak.dll", "_"};
  bool registered = false;
  std::unique_ptr<PictureDialog> dialog;
  bool chosen = false;  // the dialog was confirmed with a file
  int32_t file_index = 0;
  AcquireRecord* record = nullptr;
  int16_t result = 0;
  std::unique_ptr<uint8_t, FreeDelete> pixels;  // handed to the host in data
};

Acquirer& state() {
  static Acquirer s;
  return s;
}

bool load_through_library(const std::string& path, Bitmap32& picture) {
  return state().library.load_picture(path, picture);
}

// The WSQ graphic class: loading ignores its stream and takes the file named in the open
// dialog, through the library.
bool load_wsq_image(Bitmap32& picture) {
  picture.allocate(0, 0);
  const Acquirer& s = state();
  return s.dialog && load_through_library(s.dialog->selected(), picture);
}

void prepare(Acquirer& s) {
  AcquireRecord& r = *s.record;
  r.maxData = 0;
  if (!s.registered) {
    register_graphic_class({"wsq", "WSQFile", load_wsq_image});
    s.registered = true;
  }
  s.library.bind();
  s.file_index = 0;
  s.chosen = false;
  s.dialog =
      std::make_unique<PictureDialog>(RIDGEPAK_FILE_OPEN, open_filter(), load_through_library);
  s.chosen = rp::platform::show_file_dialog(*s.dialog) == 1 && !s.dialog->file_name.empty();
  if (!s.chosen) s.result = kResultCancelled;
}

int32_t files_selected(const Acquirer& s) { return s.dialog && s.chosen ? 1 : 0; }

// The name as a count byte and at most 255 bytes, cut before a partial UTF-8 sequence.
void set_filename(AcquireRecord& r, const std::string& name) {
  size_t n = std::min<size_t>(name.size(), 255);
  if (n < name.size())
    while (n > 0 && (static_cast<uint8_t>(name[n]) & 0xC0) == 0x80) --n;
  std::memset(r.filename, 0, sizeof r.filename);
  r.filename[0] = static_cast<uint8_t>(n);
  std::memcpy(r.filename + 1, name.data(), n);
}

void start(Acquirer& s) {
  AcquireRecord& r = *s.record;
  const std::string name = s.file_index < files_selected(s) ? s.dialog->file_name : std::string();
  Bitmap32 picture;
  if (!name.empty() && load_through_library(name, picture) &&
      (picture.width > kMaxSide || picture.height > kMaxSide)) {
    error_box(kCaption, "Picture too large: at most 32767 rows and 32767 columns");
    picture.allocate(0, 0);
  }
  const size_t bytes = static_cast<size_t>(picture.width) * picture.height * 3;
  s.pixels.reset();
  if (bytes > 0) {
    s.pixels.reset(static_cast<uint8_t*>(std::malloc(bytes)));
    if (!s.pixels) {
      error_box(kCaption, kOutOfMemory);
      picture.allocate(0, 0);
    }
  }
  const auto rows = static_cast<int16_t>(picture.height);
  const auto columns = static_cast<int16_t>(picture.width);
  set_filename(r, name);
  r.flagBeforeAcquireAgain = 0;
  r.imageMode = kImageModeRGB;
  r.imageSize = {rows, columns};
  r.depth = 8;
  r.planes = 3;
  r.loPlane = 0;
  r.hiPlane = 2;
  r.colBytes = 3;
  r.rowBytes = int32_t{columns} * 3;
  r.planeBytes = 1;
  r.theRect = {0, 0, rows, columns};
  r.data = s.pixels.get();
  // Red, green, blue from the picture's bytes 2, 1, 0; rows follow each other directly.
  uint8_t* out = s.pixels.get();
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x, out += 3) {
      const uint8_t* p = picture.pixel(x, y);
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
    }
}

void continue_(Acquirer& s) {
  AcquireRecord& r = *s.record;
  if (r.advanceState) s.result = r.advanceState();
  s.pixels.reset();
  r.data = nullptr;
}

void finish(Acquirer& s) {
  ++s.file_index;
  s.record->acquireAgain = s.file_index < files_selected(s) ? 1 : 0;
}

void finalize(Acquirer& s) {
  s.dialog.reset();
  s.chosen = false;
  s.library.unbind();
  s.pixels.reset();
  if (s.record) s.record->data = nullptr;
}

}  // namespace

RIDGEPAK_MODULE_API void AcquireEntry(int16_t selector, AcquireRecord* record, intptr_t* data,
                                      int16_t* result) {
  (void)data;
  Acquirer& s = state();
  s.result = kResultOk;
  s.record = record;
  try {
    const bool needs_record = selector != kSelectorAbout;
    if (needs_record && !record) {
      s.result = kResultAcquireBadSelector;
    } else {
      switch (selector) {
        case kSelectorAbout: s.library.about(); break;
        case kSelectorPrepare: prepare(s); break;
        case kSelectorStart: start(s); break;
        case kSelectorContinue: continue_(s); break;
        case kSelectorFinish: finish(s); break;
        case kSelectorFinalize: finalize(s); break;
        default: s.result = kResultAcquireBadSelector; break;
      }
    }
  } catch (...) {
    // Nothing thrown crosses into the host; memory is all that can run out here.
    error_box(kCaption, kOutOfMemory);
  }
  if (result) *result = s.result;
}
