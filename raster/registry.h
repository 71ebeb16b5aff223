// The format registry: one row per picture format, holding everything the library knows of
// it — the names it is chosen by in each flavour, the save codes, the codec, the content
// signature and what the format list and the export module's save dialog call it.
//
// Every dispatch above the codecs reads these rows: the 64 flavour's load keys and save codes
// (api/files.cpp), the picture kit (kit_decode, kit_encode), the classic image-file layer's
// readers and writers, the classic picture classes' registrations, the rp_ format list and
// detect_format's signature tests and their order. Adding a format is its codec file, its id in
// the Format enumeration, one row here and its fuzz target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "raster/codec_common.h"
#include "raster/detect.h"
#include "raster/image.h"

namespace rp::raster {

using Reader = CodecStatus (*)(const uint8_t* data, size_t size, Image& image);
using Writer = CodecStatus (*)(const Image& image, std::vector<uint8_t>& out);

// How the 64 flavour's CreateBMPFromFile reads a file whose load key is the row's.
enum class Load64 : uint8_t {
  None,    // the row has no load keys
  Wsq,     // the library's own WSQ path
  OwnPnm,  // the library's own PBM/PGM/PPM codec
  Kit,     // the picture kit, with the row's id as kit format id
};

// How the classic CreateBMPFromFile reads a file with one of the row's extensions.
enum class ClassicPath : uint8_t {
  None,
  LayerWsq,   // the image-file layer with a WSQ record
  Layer,      // the image-file layer
  LayerTiff,  // the image-file layer with a TIFF record, copied into the TIFF settings
  Picture,    // the general picture loader (its registration for the extension)
  System,     // the system codec loader (by content)
  Pnm,        // the library's own PBM/PGM/PPM codec
  Icon,
  Metafile,
  Jpeg,
};

// A classic extension (with its dot, lower case) and the path it takes.
struct ClassicName {
  const char16_t* extension = nullptr;
  ClassicPath path = ClassicPath::None;
};

// A save format code and the extension it puts on the name (64: three letters, "bmp"; classic:
// with the dot, ".bmp"). Code 0: the flavour does not save the format.
struct SaveCode {
  int32_t code = 0;
  const char16_t* extension = nullptr;
};

// The library's own PBM/PGM/PPM codec for one of the three kinds.
struct OwnPnm {
  const char* name;  // "pbm", "pgm", "ppm"
  int (*read)(const uint8_t* file, size_t length, std::vector<uint8_t>& rgb_planes, int32_t& width,
              int32_t& height);
  int (*write)(const uint8_t* rgb_planes, int32_t width, int32_t height, std::vector<uint8_t>& file);
  const char* load_caption;  // the 64 flavour's load boxes
};

struct FormatEntry {
  Format id = Format::Unknown;  // unique among the rows; a kit format id where load64 is Kit
  // The rp_ format list: the name (null: the row is not listed), the extensions (space
  // separated, lower case, the preferred first), and whether rp_ loads and saves take it.
  const char* name = nullptr;
  const char* extensions = nullptr;
  bool reads = false;
  bool writes = false;
  Format signature = Format::Unknown;  // what detect_format names the row's files
  // The content signature: whether a buffer holds the row's format. detect_format asks the
  // rows that have one by rising detect_rank (distinct magic first, headers that merely hold
  // together last) and names the buffer by the first that answers. The PBM, PGM and PPM rows
  // have none: the pnm row's test names their files.
  bool (*sniff)(const uint8_t* data, size_t size) = nullptr;
  int detect_rank = 0;
  Load64 load64 = Load64::None;
  const char16_t* load_keys = nullptr;     // 64 load keys, space separated ("JPG JPE JFI")
  std::array<ClassicName, 8> classic{};    // classic extensions, in no particular order
  SaveCode save64{};
  SaveCode save_classic{};
  const char* save_filter = nullptr;  // the export module's save dialog entry, "label|pattern"
  Reader read = nullptr;              // the picture codec (null: none, or the row's own path)
  Writer write = nullptr;
  const OwnPnm* pnm = nullptr;  // the own PNM codec of the pbm, pgm and ppm rows
};

// Every row, in the order of the rp_ format list.
std::span<const FormatEntry> format_rows();

// The row of an id; null for an id no row has.
const FormatEntry* row_of(Format id);

// The 64 flavour's load: the row holding a load key ("JPE"); null for none.
const FormatEntry* row_for_load_key(const std::u16string& key);
// The 64 flavour's save: the row of a format code; null for codes it does not save.
const FormatEntry* row_for_save64(int32_t code);

// The classic flavour's load: the row and path of a lower-case extension with its dot
// (".tiff"); a null row for an extension no row holds.
struct ClassicChoice {
  const FormatEntry* row = nullptr;
  ClassicPath path = ClassicPath::None;
};
ClassicChoice classic_choice(const std::u16string& extension);
// The classic flavour's save: the row of a format code; null for codes it does not save.
const FormatEntry* row_for_save_classic(int32_t code);

// The image-file layer: the row of a layer key ("RGB"), that is, the first three letters,
// upper-cased, of one of the row's layer extensions. `for_writing` asks for a row the layer
// also writes: one the classic save sends to the layer. Null when the layer has none.
const FormatEntry* row_for_layer_key(const std::string& key, bool for_writing);

// The words of a space-separated list (load_keys); none for null.
std::vector<std::u16string> list_words(const char16_t* list);

}  // namespace rp::raster
