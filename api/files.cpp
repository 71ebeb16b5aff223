// The image file functions: CreateBMPFromFile loads a file chosen by its extension into a
// bitmap held in the returned-bitmap slot; SaveBMPToFile saves a bitmap in the format of a
// format code.
//
// 64 flavour: WSQ and PBM/PGM/PPM are the library's own paths; everything else goes through
// the picture kit on the shared raster object. Classic flavour: the image-file layer, the
// picture classes and the own PNM codec, every result raised to 24 bits.
#include <new>

#include "api/bitrate.h"
#include "api/files.h"
#include "api/forms.h"
#include "api/shared_raster.h"
#include "api/slots.h"
#include "api/state.h"
#include "platform/diag.h"
#include "platform/dib.h"
#include "platform/file_io.h"
#include "raster/codec_bmp.h"
#include "raster/codec_jpeg.h"
#include "raster/file_names.h"
#include "raster/kit.h"
#include "raster/layer.h"
#include "raster/picture_classes.h"
#include "raster/pnm.h"
#include "raster/registry.h"
#include "raster/raster_ops.h"

namespace rp::api {
namespace {

using raster::Format;
using raster::Image;

using raster::FormatEntry;
using raster::OwnPnm;

// A bitmap of the PNM codec's planes; null when the reader refuses the bytes.
HBITMAP bitmap_from_pnm(const OwnPnm& kind, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> planes;
  int32_t width = 0, height = 0;
  // The reader signals success with 1; an empty plane buffer is refused as well, so no zero-sized
  // bitmap is built.
  if (kind.read(bytes.data(), bytes.size(), planes, width, height) != 1 || planes.empty()) return nullptr;
  return raster::bitmap_from_planes(planes.data(), width, height);
}

// ---- 64 flavour ------------------------------------------------------------------------------

HBITMAP load_wsq_64(const std::u16string& name) {
  std::vector<uint8_t> bytes;
  if (!read_file_or_tell(name, kFlavour.captions.wsq_error, bytes)) return nullptr;
  Settings& s = settings();
  // ppi is set to -1 before the decode, so a failed decode leaves -1 rather than the previous
  // file's resolution.
  s.ppi = -1;
  raster::WsqPicture picture;
  if (decode_setting_numbers(bytes.data(), static_cast<int32_t>(bytes.size()), picture) != 0) return nullptr;
  // The file's bytes are released before the bitmap is built, so both are not held at once.
  bytes = {};
  s.ppi = picture.ppi;
  // The library comment is replaced only when the stream has one; otherwise the previous comment
  // stays.
  if (picture.has_comment) set_library_comment(picture.comment.c_str());
  return raster::bitmap_from_gray(picture.gray.get(), picture.width, picture.height);
}

HBITMAP load_pnm_64(const std::u16string& name, const OwnPnm& kind) {
  std::vector<uint8_t> bytes;
  if (!read_file_or_tell(name, kind.load_caption, bytes)) return nullptr;
  return bitmap_from_pnm(kind, bytes);
}

HBITMAP load_64(const char* utf8_name) {
  const std::u16string name = platform::utf8_to_utf16(utf8_name);
  // The three-letter load key picks the table row; a name with no matching row loads nothing.
  const FormatEntry* row = raster::row_for_load_key(raster::load_key(name));
  if (!row) return nullptr;
  switch (row->load64) {
    case raster::Load64::Wsq: return load_wsq_64(name);
    case raster::Load64::OwnPnm: return load_pnm_64(name, *row->pnm);
    case raster::Load64::Kit: break;
    case raster::Load64::None: return nullptr;
  }
  // The kit loads into the one shared raster object, so this picture stays there for later saves.
  Image& picture = shared_raster();
  if (!raster::kit_load(name, row->id, picture)) return nullptr;
  // A gray-ramp palette picture stays 8-bit; every other one is raised to 24 bits.
  if (!raster::is_gray_ramp(picture) && !raster::increase_bpp_to_24(picture)) return nullptr;
  return raster::bitmap_from_image(picture);
}

int32_t save_pnm_64(HBITMAP bitmap, const std::u16string& target, const OwnPnm& kind) {
  const std::string no_memory = std::string("Error: malloc ") + kind.name + "_decoded_data failed";
  std::vector<uint8_t> planes;
  int32_t width = 0, height = 0;
  // A bitmap that cannot be read fails with no box; only a memory failure shows the malloc
  // message.
  switch (planes_from_bitmap(bitmap, planes, width, height)) {
    case raster::RasterStatus::Ok: break;
    case raster::RasterStatus::NoMemory:
      platform::message_box(kFlavour.captions.wsq_error, no_memory.c_str(), platform::Icon::None);
      return 0;
    case raster::RasterStatus::LoadFailed: return 0;
  }
  std::vector<uint8_t> file;
  // A failed write of the PNM bytes shows the same malloc message as a memory failure.
  if (kind.write(planes.data(), width, height, file) != 1) {
    platform::message_box(kFlavour.captions.wsq_error, no_memory.c_str(), platform::Icon::None);
    return 0;
  }
  // The planes are released before the file is written, so only the encoded bytes are held.
  planes = {};
  return write_file_or_tell(target, kFlavour.captions.wsq_error, file.data(), file.size()) ? 1 : 0;
}

int32_t save_64(HBITMAP bitmap, const char* utf8_name, int32_t code) {
  const std::u16string name = platform::utf8_to_utf16(utf8_name);
  Image& picture = shared_raster();
  // The caller's bitmap is loaded into the shared raster before the row lookup, so even an unknown
  // code leaves it there. The kit save reads this picture; the WSQ and PNM paths take the bitmap
  // itself.
  if (!raster::load_bitmap(picture, bitmap)) return 0;
  if (!raster::is_gray_ramp(picture) && !raster::increase_bpp_to_24(picture)) return 0;
  // The kit writes the picture at the ppi setting, not at the bitmap's own resolution.
  raster::set_resolution(picture, settings().ppi);
  const FormatEntry* row = raster::row_for_save64(code);
  if (!row) return 0;  // 7 (SGI) and codes outside the table
  if (row->id == Format::Wsq) return save_wsq_64(bitmap, name);
  // The extension is added unless the name's key already is it: with the png row, "scan" becomes
  // "scan.png" and "scan.png" stays as it is.
  const std::u16string target = raster::append_extension_unless_key(name, row->save64.extension);
  if (row->pnm) return save_pnm_64(bitmap, target, *row->pnm);
  // A target of 260 UTF-16 units or more, the terminating zero counted, is never opened: the save
  // fails as if the file could not be created.
  return fits_save_buffer(target) && raster::kit_save(picture, target, row->id) ? 1 : 0;
}

// ---- classic flavour ---------------------------------------------------------------------------

// The WSQ record's values into the settings (also after a failed decode).
void take_wsq_record(const raster::WsqInfo& info) {
  Settings& s = settings();
  s.ppi = info.ppi;
  s.implementation_number = info.implementation;
  s.encoder_number = info.encoder;
  // A record without a comment clears the library comment to the empty string.
  set_library_comment(info.has_comment ? info.read_comment.c_str() : "");
}

HBITMAP load_classic(const char* utf8_name) {
  // The name is converted and its extension classified once; every path below reads by them.
  const raster::FileName file(utf8_name);
  const std::u16string& name = file.wide;
  const raster::ClassicChoice choice = raster::classic_choice(raster::classic_extension(name));
  Image picture;
  bool read = false;
  using raster::ClassicPath;
  switch (choice.path) {
    case ClassicPath::None: return nullptr;
    case ClassicPath::LayerWsq: {
      raster::WsqInfo info;
      // read_image_as returns 0 on success.
      read = raster::read_image_as(*choice.row, file, {.wsq = &info}, picture) == 0;
      // The WSQ record goes into the settings whenever the reader filled it, even when the read
      // failed.
      if (info.filled) take_wsq_record(info);
      break;
    }
    case ClassicPath::Layer: read = raster::read_image_as(*choice.row, file, {}, picture) == 0; break;
    case ClassicPath::LayerTiff: {
      raster::TiffInfo info;
      read = raster::read_image_as(*choice.row, file, {.tiff = &info}, picture) == 0;
      // The TIFF settings change only after a successful read.
      if (read) {
        Settings& s = settings();
        s.tiff_compression = info.compression;
        s.tiff_photometric = info.photometric;
        s.tiff_orientation = info.orientation;
        s.tiff_predictor = info.predictor;
      }
      break;
    }
    case ClassicPath::Pnm: {
      std::vector<uint8_t> bytes;
      // PNM skips the 24-bit raise below: its bitmap comes straight from the codec's planes.
      if (raster::read_raw_from_filesize(file, bytes) != 0) return nullptr;
      return bitmap_from_pnm(*choice.row->pnm, bytes);
    }
    case ClassicPath::Picture:
    case ClassicPath::System:
    case ClassicPath::Icon:
    case ClassicPath::Metafile:
    case ClassicPath::Jpeg: read = raster::load_with_class(choice, name, picture); break;
  }
  // Every other path must both read and be raised to 24 bits, or no bitmap is returned.
  if (!read || !raster::increase_bpp_to_24(picture)) return nullptr;
  return raster::bitmap_from_image(picture);
}

bool write_encoded(const raster::FileName& target, raster::CodecStatus status, const std::vector<uint8_t>& bytes) {
  // The file is written only when the encoder reported Ok; on an encoder error the target is left
  // untouched.
  return status == raster::CodecStatus::Ok &&
         platform::write_whole_file(target.wide, bytes.data(), bytes.size()) == platform::WriteStatus::Ok;
}

bool save_pnm_classic(const Image& rgb, const raster::FileName& target, const OwnPnm& kind) {
  const auto w = static_cast<size_t>(rgb.width);
  const size_t plane = w * static_cast<size_t>(rgb.height);
  std::vector<uint8_t> planes;
  std::vector<uint8_t> file;
  try {
    // A plane buffer that does not fit in memory gets its own message box here, and the save
    // fails.
    planes.resize(3 * plane);
  } catch (const std::bad_alloc&) {
    const std::string text = std::string("Error: malloc for ") + kind.name + "_decoded_data failed";
    platform::message_box(kFlavour.captions.pnm_save_error, text.c_str(), platform::Icon::None);
    return false;
  }
  // Each 3-byte pixel is spread into three planes. Example: width 4, height 2 gives plane 8; pixel
  // r 1, x 2 has at 6, and its bytes land at 6, 14 and 22. Byte 2 goes to the first plane and byte
  // 0 to the last.
  for (int32_t r = 0; r < rgb.height; ++r) {
    const uint8_t* src = rgb.top_row(r);
    for (size_t x = 0; x < w; ++x, src += 3) {
      const size_t at = static_cast<size_t>(r) * w + x;
      planes[at] = src[2];
      planes[plane + at] = src[1];
      planes[2 * plane + at] = src[0];
    }
  }
  if (kind.write(planes.data(), rgb.width, rgb.height, file) != 1) return false;
  // write_raw_from_memsize returns 0 on success.
  return raster::write_raw_from_memsize(target, file.data(), static_cast<int32_t>(file.size())) == 0;
}

// Classic save: true when the file was written.
bool save_classic(HBITMAP bitmap, const char* utf8_name, int32_t code) {
  // The caller's bitmap at 24 bits, with its own resolution.
  Image copy;
  platform::DibHeader header;
  // The header gives the bitmap's own resolution; a bitmap that cannot be read or raised to 24
  // bits saves nothing.
  if (!platform::get_object(bitmap, &header) || !raster::load_bitmap(copy, bitmap) ||
      !raster::increase_bpp_to_24(copy))
    return false;
  // A negative or zero pixels-per-meter value is passed on as 0.
  copy.xdpi = raster::ppm_to_dpi(static_cast<uint32_t>(header.x_ppm > 0 ? header.x_ppm : 0));
  copy.ydpi = raster::ppm_to_dpi(static_cast<uint32_t>(header.y_ppm > 0 ? header.y_ppm : 0));
  const FormatEntry* row = raster::row_for_save_classic(code);
  if (!row) return false;
  // The format's extension replaces whatever extension the name had.
  std::u16string wide = raster::change_extension(platform::utf8_to_utf16(utf8_name), row->save_classic.extension);
  const raster::FileName target(platform::utf16_to_utf8(wide), std::move(wide));
  Settings& s = settings();
  // PNM rows return before the switch, so no form is shown and no setting is read.
  if (row->pnm) return save_pnm_classic(copy, target, *row->pnm);
  switch (row->id) {
    case Format::Wsq: {
      // The WSQ form may change the settings first, so the values read below are the ones the user
      // confirmed.
      take_wsq_form_into_settings();
      raster::WsqInfo info;
      // The bit rate goes through wsq_bitrate, so a file is coded at the same float as a stream
      // encode of that rate.
      info.bitrate = wsq_bitrate(s.bitrate);
      info.ppi = s.ppi;
      info.comment = s.comment;
      info.software = kFlavour.software_number;
      info.gray_rule = kFlavour.gray_rule;
      return raster::write_image_as(*row, copy, target, {.wsq = &info}) == 0;
    }
    case Format::Bmp: {
      std::vector<uint8_t> bytes;
      return write_encoded(target, raster::write_bmp(copy, bytes), bytes);
    }
    case Format::Tiff: {
      // The TIFF form is taken first; its compression and predictor then go into the record.
      take_tiff_form_into_settings();
      raster::TiffInfo info{s.tiff_compression, s.tiff_photometric, s.tiff_orientation, s.tiff_predictor};
      return raster::write_image_as(*row, copy, target, {.tiff = &info}) == 0;
    }
    case Format::Png:
    case Format::Tga:
    case Format::Sgi: {
      // Only PNG, Targa and SGI saves show the layer's error text, under its caption with an error
      // icon.
      const int32_t error = raster::write_image_as(*row, copy, target, {});
      if (error != 0)
        platform::message_box(kFlavour.captions.layer_save_error, raster::layer_error_message(error).c_str(),
                              platform::Icon::Error);
      return error == 0;
    }
    case Format::Jpeg: {
      std::vector<uint8_t> bytes;
      return write_encoded(target, raster::write_jpeg(copy, bytes), bytes);
    }
    case Format::Jp2: return raster::write_image_as(*row, copy, target, {.jpeg2000 = "jp2"}) == 0;
    case Format::J2k: return raster::write_image_as(*row, copy, target, {.jpeg2000 = "jpc"}) == 0;
    // Any other format in the classic table saves nothing.
    default: return false;
  }
}

}  // namespace

int32_t save_bitmap_to_file(HBITMAP bitmap, const char* utf8_name, int32_t format_code) {
  // An empty name names no file (the extension rules would make it a hidden ".ext").
  if (!utf8_name || !*utf8_name) return 0;
  try {
    if constexpr (kFlavour.file_paths == FilePaths::ImageFileLayer)
      return save_classic(bitmap, utf8_name, format_code) ? 1 : 0;
    return save_64(bitmap, utf8_name, format_code);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace rp::api

RP_EXPORT(HBITMAP, CreateBMPFromFile)(const char* file_name) {
  const auto serialized = rp::api::serialize();
  using namespace rp::api;
  BitmapSlot& slot = returned_bitmap_slot();
  // The previous returned bitmap is released first. This happens even when the name is null or the
  // load fails, so after the call the slot holds only this call's result or null.
  slot.release();
  if (!file_name) return nullptr;
  try {
    // slot.put stores the new bitmap, null included, and returns it.
    if constexpr (kFlavour.file_paths == FilePaths::ImageFileLayer) return slot.put(load_classic(file_name));
    return slot.put(load_64(file_name));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

RP_EXPORT(int32_t, SaveBMPToFile)(HBITMAP bitmap, const char* file_name, int32_t format_code) {
  const auto serialized = rp::api::serialize();
  return rp::api::save_bitmap_to_file(bitmap, file_name, format_code);
}
