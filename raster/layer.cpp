/*
 * Routes classic file reads and writes to a codec chosen from a registry row, turning file and
 * codec outcomes into layer error codes. The by-key entries derive the row from the name's layer
 * key and then call the _as entries. Those handle WSQ, TIFF and JPEG 2000 by name, and otherwise
 * run the row's reader or writer over a whole-file buffer. A bad_alloc thrown during an _as call
 * becomes kLayerNoMemory.
 */
#include "raster/layer.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/diag.h"
#include "platform/file_io.h"
#include "raster/kit.h"
#include "raster/registry.h"

namespace rp::raster {
namespace {

// Caption of the JPEG 2000 paths' boxes.
constexpr char kErrorCaption[] = "Error";

// Codec statuses reach callers as their numeric value.
int32_t code(CodecStatus s) { return static_cast<int32_t>(s); }

int32_t read_bytes(const FileName& name, std::vector<uint8_t>& bytes) {
  switch (platform::read_whole_file(name.wide, bytes, kMaxFileBytes)) {
    case platform::ReadStatus::Ok: return kLayerNoError;
    case platform::ReadStatus::OpenFailed: return kLayerCannotOpen;
    // A file over kMaxFileBytes is reported as lack of memory.
    case platform::ReadStatus::TooLarge: return kLayerNoMemory;
    // A short read falls through to the generic read error below.
    case platform::ReadStatus::ShortRead: break;
  }
  return kLayerReadError;
}

int32_t write_bytes(const FileName& name, const std::vector<uint8_t>& bytes) {
  switch (platform::write_whole_file(name.wide, bytes.data(), bytes.size())) {
    case platform::WriteStatus::Ok: return kLayerNoError;
    case platform::WriteStatus::OpenFailed: return kLayerCannotOpen;
    case platform::WriteStatus::ShortWrite: break;
  }
  return kLayerWriteError;
}

int32_t read_with(Reader reader, const FileName& name, Image& image) {
  std::vector<uint8_t> bytes;
  // A nonzero code is an error, and the reader is then not called.
  if (int32_t e = read_bytes(name, bytes)) return e;
  return code(reader(bytes.data(), bytes.size(), image));
}

int32_t read_tiff_file(const FileName& name, TiffInfo& info, Image& image) {
  std::vector<uint8_t> bytes;
  if (int32_t e = read_bytes(name, bytes)) return e;
  return code(read_tiff_classic(bytes.data(), bytes.size(), image, info));
}

int32_t read_jpeg2000_file(const FileName& name, Image& image) {
  std::vector<uint8_t> bytes;
  // The JPEG 2000 path reads through the raw-file helper and shows its own box on failure,
  // reporting a plain read error whatever went wrong.
  if (read_raw_from_filesize(name, bytes) != 0) {
    platform::message_box(kErrorCaption, "Error: reading file failed", platform::Icon::None);
    return kLayerReadError;
  }
  return code(read_jpeg2000(bytes.data(), bytes.size(), image));
}

int32_t write_jpeg2000_file(const Image& image, const FileName& name, Jpeg2000Kind kind) {
  Image holder;
  // The JPEG 2000 writer is given a 24-bit picture; raising a picture of another depth needs the
  // copy kept in holder.
  const Image* rgb = at_24_bits(image, holder);
  if (!rgb) return kLayerNoMemory;
  std::vector<uint8_t> bytes;
  // The rate depends only on the picture's size.
  const double rate = classic_jpeg2000_rate(rgb->width, rgb->height);
  if (CodecStatus s = write_jpeg2000(*rgb, kind, rate, bytes, true); s != CodecStatus::Ok) return code(s);
  // The file is written only after encoding succeeded.
  if (write_raw_from_memsize(name, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) {
    platform::message_box(kErrorCaption, "Error: write to file failed", platform::Icon::None);
    return kLayerWriteError;
  }
  return kLayerNoError;
}

int32_t write_with(Writer writer, const Image& image, const FileName& name) {
  std::vector<uint8_t> bytes;
  if (CodecStatus s = writer(image, bytes); s != CodecStatus::Ok) return code(s);
  return write_bytes(name, bytes);
}

}  // namespace

const Image* at_24_bits(const Image& image, Image& holder) {
  if (image.bpp == 24) return &image;
  // The whole picture, palette included, is copied before raising, so the caller's image is not
  // changed.
  holder = image;
  return increase_bpp_to_24(holder) ? &holder : nullptr;
}

std::string layer_key(const char* utf8_name) {
  // A null name acts as an empty one and gives an empty key.
  const std::string name = utf8_name ? utf8_name : "";
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  // Example: "scan.rgba" gives "rgb", upper-cased to "RGB"; "x.tif" gives "TIF".
  std::string key = name.substr(dot + 1, 3);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

int32_t read_image_by_key(const char* utf8_name, const LayerRecord& record, Image& image) {
  image = Image{};
  // A name without "." fails with the unsupported-option code before any lookup.
  if (!utf8_name || !std::strchr(utf8_name, '.')) return kLayerUnsupportedOption;
  // false asks for a row the layer reads; an unknown key gives no row.
  const FormatEntry* row = row_for_layer_key(layer_key(utf8_name), false);
  if (!row) return kLayerUnsupportedExtension;
  return read_image_as(*row, FileName(utf8_name), record, image);
}

int32_t read_image_as(const FormatEntry& row, const FileName& name, const LayerRecord& record, Image& image) {
  // Reset first, so any failure leaves an empty image.
  image = Image{};
  try {
    switch (row.id) {
      case Format::Wsq: {
        WsqInfo local;
        // Without a caller record, the reader fills a local one that is then discarded.
        return read_wsq_file(name, record.wsq ? *record.wsq : local, image);
      }
      case Format::Jp2:
      case Format::J2k: return read_jpeg2000_file(name, image);
      case Format::Tiff: {
        TiffInfo local;
        return read_tiff_file(name, record.tiff ? *record.tiff : local, image);
      }
      // A row without a reader gets the unsupported-extension code.
      default: return row.read ? read_with(row.read, name, image) : kLayerUnsupportedExtension;
    }
  } catch (const std::bad_alloc&) {
    // A partly filled image is dropped on out-of-memory.
    image = Image{};
    return kLayerNoMemory;
  }
}

int32_t write_image_by_key(const Image& image, const char* utf8_name, const LayerRecord& record) {
  const FormatEntry* row = row_for_layer_key(layer_key(utf8_name), true);
  // An invalid image is reported before an unknown key, so the looked-up row matters only for
  // valid images.
  if (!image.valid()) return kLayerInvalidBitmapHandle;
  if (!row) return kLayerUnsupportedExtension;
  return write_image_as(*row, image, FileName(utf8_name), record);
}

int32_t write_image_as(const FormatEntry& row, const Image& image, const FileName& name, const LayerRecord& record) {
  if (!image.valid()) return kLayerInvalidBitmapHandle;
  try {
    switch (row.id) {
      // WSQ needs its record to write; without one the write is refused with the
      // unsupported-option code.
      case Format::Wsq: return record.wsq ? write_wsq_file(image, name, *record.wsq) : kLayerUnsupportedOption;
      case Format::Tiff: {
        const TiffInfo none;
        std::vector<uint8_t> bytes;
        // Without a caller record, the writer gets default TIFF options.
        CodecStatus s = write_tiff_classic(image, record.tiff ? *record.tiff : none, bytes);
        // The file is created only after the TIFF encode succeeded.
        return s == CodecStatus::Ok ? write_bytes(name, bytes) : code(s);
      }
      case Format::Jp2:
      case Format::J2k: {
        // Only the exact string "jp2" selects the JP2 container, and any other string, "JP2"
        // included, gives a bare code stream. With no string, the row's id decides.
        const std::string kind = record.jpeg2000 ? record.jpeg2000 : row.id == Format::Jp2 ? "jp2" : "jpc";
        return write_jpeg2000_file(image, name, kind == "jp2" ? Jpeg2000Kind::Jp2 : Jpeg2000Kind::J2k);
      }
      default: return row.write ? write_with(row.write, image, name) : kLayerUnsupportedExtension;
    }
  } catch (const std::bad_alloc&) {
    return kLayerNoMemory;
  }
}

}  // namespace rp::raster
