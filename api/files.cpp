// The image file functions: CreateBMPFromFile loads a file chosen by its extension into a
// bitmap held in the returned-bitmap slot; SaveBMPToFile saves a bitmap in the format of a
// format code.
//
// 64 flavour: WSQ and PBM/PGM/PPM are the library's own paths; everything else goes through
// the picture kit on the shared raster object. Classic flavour: the image-file layer, the
// picture classes and the own PNM codec, every result raised to 24 bits.
#include <new>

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
#include "raster/raster_ops.h"

namespace rp::api {
namespace {

using raster::Format;
using raster::Image;

using PnmReader = int (*)(const uint8_t*, size_t, std::vector<uint8_t>&, int32_t&, int32_t&);
using PnmWriter = int (*)(const uint8_t*, int32_t, int32_t, std::vector<uint8_t>&);

struct PnmKind {
  const char* name;          // "pbm", "pgm", "ppm"
  const char* load_caption;  // 64 flavour
  PnmReader read;
  PnmWriter write;
};
constexpr PnmKind kPbm{"pbm", "PBM Image Library (64-bit) Error", raster::read_pbm, raster::write_pbm};
constexpr PnmKind kPgm{"pgm", "PGM Image Library (64-bit) Error", raster::read_pgm, raster::write_pgm};
constexpr PnmKind kPpm{"ppm", "PPM Image Library (64-bit) Error", raster::read_ppm, raster::write_ppm};

// A bitmap of the PNM codec's planes; null when the reader refuses the bytes.
HBITMAP bitmap_from_pnm(const PnmKind& kind, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> planes;
  int32_t width = 0, height = 0;
  if (kind.read(bytes.data(), bytes.size(), planes, width, height) != 1 || planes.empty()) return nullptr;
  return raster::bitmap_from_planes(planes.data(), width, height);
}

// ---- 64 flavour ------------------------------------------------------------------------------

HBITMAP load_wsq_64(const std::u16string& name) {
  std::vector<uint8_t> bytes;
  if (!read_file_or_tell(name, kWsqErrorCaption, bytes)) return nullptr;
  Settings& s = settings();
  s.ppi = -1;
  raster::WsqPicture picture;
  if (decode_setting_numbers(bytes.data(), static_cast<int32_t>(bytes.size()), picture) != 0) return nullptr;
  bytes = {};
  s.ppi = picture.ppi;
  if (picture.has_comment) set_library_comment(picture.comment.c_str());
  return raster::bitmap_from_gray(picture.gray.get(), picture.width, picture.height);
}

HBITMAP load_pnm_64(const std::u16string& name, const PnmKind& kind) {
  std::vector<uint8_t> bytes;
  if (!read_file_or_tell(name, kind.load_caption, bytes)) return nullptr;
  return bitmap_from_pnm(kind, bytes);
}

// A row of a load table: what the names of the row choose.
template <class T>
struct LoadRow {
  T value;
  std::initializer_list<const char16_t*> names;
};

// The value of the first row holding `name`, or `none`.
template <class T, size_t N>
T first_row_naming(const LoadRow<T> (&table)[N], const std::u16string& name, T none) {
  for (const LoadRow<T>& row : table)
    for (const char16_t* n : row.names)
      if (name == n) return row.value;
  return none;
}

// The load table after the own paths, in the order the keys are tried.
Format kit_id_for_key(const std::u16string& key) {
  static const LoadRow<Format> kTable[] = {
      {Format::Bmp, {u"BMP"}},
      {Format::Gif, {u"GIF"}},
      {Format::Jpeg, {u"JPG", u"JPE", u"JFI"}},
      {Format::Png, {u"PNG"}},
      {Format::Ico, {u"ICO"}},
      {Format::Tiff, {u"TIF"}},
      {Format::Tga, {u"TGA"}},
      {Format::Pcx, {u"PCX"}},
      {Format::Wbmp, {u"WBM"}},
      {Format::Wmf, {u"WMF", u"EMF"}},
      {Format::Jp2, {u"JP2", u"JPK"}},
      {Format::J2k, {u"JPC"}},
      {Format::Pgx, {u"PGX"}},
      {Format::Pnm, {u"PNM"}},
      {Format::Ras, {u"RAS"}},
      {Format::Mng, {u"MNG", u"JNG"}},
      {Format::Raw, {u"RAW", u"CRW", u"CR2", u"DNG", u"ARW", u"ERF", u"3FR", u"DCR", u"X3F", u"MEF", u"RAF",
                     u"MRW", u"PEF", u"SR2", u"ORF"}},
  };
  return first_row_naming(kTable, key, Format::Unknown);
}

HBITMAP load_64(const char* utf8_name) {
  const std::u16string name = platform::utf8_to_utf16(utf8_name);
  const std::u16string key = raster::load_key(name);
  if (key == u"WSQ") return load_wsq_64(name);
  if (key == u"PPM") return load_pnm_64(name, kPpm);
  if (key == u"PGM") return load_pnm_64(name, kPgm);
  if (key == u"PBM") return load_pnm_64(name, kPbm);
  const Format id = kit_id_for_key(key);
  if (id == Format::Unknown) return nullptr;
  Image& picture = shared_raster();
  if (!raster::kit_load(name, id, picture)) return nullptr;
  // A gray-ramp palette picture stays 8-bit; every other one is raised to 24 bits.
  if (!raster::is_gray_ramp(picture) && !raster::increase_bpp_to_24(picture)) return nullptr;
  return raster::bitmap_from_image(picture);
}

struct SaveFormat {
  int32_t code;
  const char16_t* ext;  // three letters
  Format kit;           // Unknown: the own PNM writer
};

constexpr SaveFormat kSave64[] = {
    {2, u"bmp", Format::Bmp}, {3, u"tif", Format::Tiff}, {4, u"png", Format::Png},  {5, u"jpg", Format::Jpeg},
    {6, u"tga", Format::Tga}, {8, u"jp2", Format::Jp2},  {9, u"jpc", Format::J2k},  {10, u"pbm", Format::Unknown},
    {11, u"pgm", Format::Unknown}, {12, u"ppm", Format::Unknown}, {13, u"gif", Format::Gif},
    {14, u"pnm", Format::Pnm}, {15, u"ras", Format::Ras}, {16, u"mng", Format::Mng}, {17, u"pcx", Format::Pcx},
};

int32_t save_pnm_64(HBITMAP bitmap, const std::u16string& target, const PnmKind& kind) {
  const std::string no_memory = std::string("Error: malloc ") + kind.name + "_decoded_data failed";
  std::vector<uint8_t> planes;
  int32_t width = 0, height = 0;
  switch (planes_from_bitmap(bitmap, planes, width, height)) {
    case raster::RasterStatus::Ok: break;
    case raster::RasterStatus::NoMemory:
      platform::message_box(kWsqErrorCaption, no_memory.c_str(), platform::Icon::None);
      return 0;
    case raster::RasterStatus::LoadFailed: return 0;
  }
  std::vector<uint8_t> file;
  if (kind.write(planes.data(), width, height, file) != 1) {
    platform::message_box(kWsqErrorCaption, no_memory.c_str(), platform::Icon::None);
    return 0;
  }
  planes = {};
  return write_file_or_tell(target, kWsqErrorCaption, file.data(), file.size()) ? 1 : 0;
}

int32_t save_64(HBITMAP bitmap, const char* utf8_name, int32_t code) {
  const std::u16string name = platform::utf8_to_utf16(utf8_name);
  Image& picture = shared_raster();
  if (!raster::load_bitmap(picture, bitmap)) return 0;
  if (!raster::is_gray_ramp(picture) && !raster::increase_bpp_to_24(picture)) return 0;
  raster::set_resolution(picture, settings().ppi);
  if (code == RIDGEPAK_FORMAT_WSQ) return save_wsq_64(bitmap, name);
  for (const SaveFormat& f : kSave64) {
    if (f.code != code) continue;
    const std::u16string target = raster::append_extension_unless_key(name, f.ext);
    switch (code) {
      case RIDGEPAK_FORMAT_PBM: return save_pnm_64(bitmap, target, kPbm);
      case RIDGEPAK_FORMAT_PGM: return save_pnm_64(bitmap, target, kPgm);
      case RIDGEPAK_FORMAT_PPM: return save_pnm_64(bitmap, target, kPpm);
      default: return fits_save_buffer(target) && raster::kit_save(picture, target, f.kit) ? 1 : 0;
    }
  }
  return 0;  // 7 (SGI) and codes outside the table
}

// ---- classic flavour ---------------------------------------------------------------------------

enum class ClassicPath { None, LayerWsq, Layer, LayerTiff, Picture, System, Pnm, Icon, Metafile, Jpeg };

// The classic load table, in the order the extensions are tried.
ClassicPath classic_path(const std::u16string& ext) {
  static const LoadRow<ClassicPath> kTable[] = {
      {ClassicPath::LayerWsq, {u".wsq"}},
      {ClassicPath::Layer, {u".jp2", u".jpc"}},
      {ClassicPath::Picture, {u".bmp"}},
      {ClassicPath::LayerTiff, {u".tif"}},
      {ClassicPath::System, {u".tiff"}},
      {ClassicPath::Layer, {u".png", u".tga", u".cel", u".rgb", u".rgba"}},
      {ClassicPath::System, {u".gif"}},
      {ClassicPath::Layer, {u".psd", u".iff", u".pcx"}},
      {ClassicPath::Picture, {u".rle", u".dib", u".win", u".vst", u".vda", u".icb", u".fax", u".pcc", u".scr",
                              u".rpf", u".rla", u".sgi", u".bw", u".pdd"}},
      {ClassicPath::Pnm, {u".ppm", u".pgm", u".pbm"}},
      {ClassicPath::Picture, {u".pic", u".pcd", u".cut", u".psp"}},
      {ClassicPath::Icon, {u".ico"}},
      {ClassicPath::Metafile, {u".wmf", u".emf"}},
      {ClassicPath::Picture, {u".jfif"}},
      {ClassicPath::Jpeg, {u".jpg", u".jpeg", u".jpe"}},
  };
  return first_row_naming(kTable, ext, ClassicPath::None);
}

// The WSQ record's values into the settings (also after a failed decode).
void take_wsq_record(const raster::WsqInfo& info) {
  Settings& s = settings();
  s.ppi = info.ppi;
  s.implementation_number = info.implementation;
  s.encoder_number = info.encoder;
  set_library_comment(info.has_comment ? info.read_comment.c_str() : "");
}

HBITMAP load_classic(const char* utf8_name) {
  const std::u16string name = platform::utf8_to_utf16(utf8_name);
  const std::u16string ext = raster::classic_extension(name);
  Image picture;
  bool read = false;
  switch (classic_path(ext)) {
    case ClassicPath::None: return nullptr;
    case ClassicPath::LayerWsq: {
      raster::WsqInfo info;
      read = raster::read_image_by_key(utf8_name, {.wsq = &info}, picture) == 0;
      if (info.filled) take_wsq_record(info);
      break;
    }
    case ClassicPath::Layer: read = raster::read_image_by_key(utf8_name, {}, picture) == 0; break;
    case ClassicPath::LayerTiff: {
      raster::TiffInfo info;
      read = raster::read_image_by_key(utf8_name, {.tiff = &info}, picture) == 0;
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
      if (raster::read_raw_from_filesize(utf8_name, bytes) != 0) return nullptr;
      return bitmap_from_pnm(ext == u".ppm" ? kPpm : ext == u".pgm" ? kPgm : kPbm, bytes);
    }
    case ClassicPath::Picture: read = raster::load_with_class(raster::PictureClass::Picture, name, picture); break;
    case ClassicPath::System: read = raster::load_with_class(raster::PictureClass::System, name, picture); break;
    case ClassicPath::Icon: read = raster::load_with_class(raster::PictureClass::Icon, name, picture); break;
    case ClassicPath::Metafile: read = raster::load_with_class(raster::PictureClass::Metafile, name, picture); break;
    case ClassicPath::Jpeg: read = raster::load_with_class(raster::PictureClass::Jpeg, name, picture); break;
  }
  if (!read || !raster::increase_bpp_to_24(picture)) return nullptr;
  return raster::bitmap_from_image(picture);
}

// The extension each classic format code replaces the name's with; null for codes it does not
// save.
const char16_t* classic_save_extension(int32_t code) {
  static const char16_t* const kExt[] = {u".wsq", u".bmp", u".tif", u".png", u".jpg", u".tga",
                                         u".rgb", u".jp2", u".jpc", u".pbm", u".pgm", u".ppm"};
  return code >= 1 && code <= 12 ? kExt[code - 1] : nullptr;
}

bool write_encoded(const std::string& target, raster::CodecStatus status, const std::vector<uint8_t>& bytes) {
  return status == raster::CodecStatus::Ok &&
         platform::write_whole_file(platform::utf8_to_utf16(target.c_str()), bytes.data(), bytes.size()) ==
             platform::WriteStatus::Ok;
}

bool save_pnm_classic(const Image& rgb, const std::string& target, const PnmKind& kind) {
  const auto w = static_cast<size_t>(rgb.width);
  const size_t plane = w * static_cast<size_t>(rgb.height);
  std::vector<uint8_t> planes;
  std::vector<uint8_t> file;
  try {
    planes.resize(3 * plane);
  } catch (const std::bad_alloc&) {
    const std::string text = std::string("Error: malloc for ") + kind.name + "_decoded_data failed";
    platform::message_box("Error", text.c_str(), platform::Icon::None);
    return false;
  }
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
  return raster::write_raw_from_memsize(target.c_str(), file.data(), static_cast<int32_t>(file.size())) == 0;
}

// Classic save: true when the file was written.
bool save_classic(HBITMAP bitmap, const char* utf8_name, int32_t code) {
  // The caller's bitmap at 24 bits, with its own resolution.
  Image copy;
  platform::DibHeader header;
  if (!platform::get_object(bitmap, &header) || !raster::load_bitmap(copy, bitmap) ||
      !raster::increase_bpp_to_24(copy))
    return false;
  copy.xdpi = raster::ppm_to_dpi(static_cast<uint32_t>(header.x_ppm > 0 ? header.x_ppm : 0));
  copy.ydpi = raster::ppm_to_dpi(static_cast<uint32_t>(header.y_ppm > 0 ? header.y_ppm : 0));
  const char16_t* ext = classic_save_extension(code);
  if (!ext) return false;
  const std::string target =
      platform::utf16_to_utf8(raster::change_extension(platform::utf8_to_utf16(utf8_name), ext));
  const char* name = target.c_str();
  Settings& s = settings();
  switch (code) {
    case RIDGEPAK_FORMAT_WSQ: {
      take_wsq_form_into_settings();
      raster::WsqInfo info;
      info.bitrate = s.bitrate;
      info.ppi = s.ppi;
      info.comment = s.comment;
      info.software = kSoftwareNumber;
      return raster::write_image_by_key(copy, name, {.wsq = &info}) == 0;
    }
    case RIDGEPAK_FORMAT_BMP: {
      std::vector<uint8_t> bytes;
      return write_encoded(target, raster::write_bmp(copy, bytes), bytes);
    }
    case RIDGEPAK_FORMAT_TIFF: {
      take_tiff_form_into_settings();
      raster::TiffInfo info{s.tiff_compression, s.tiff_photometric, s.tiff_orientation, s.tiff_predictor};
      return raster::write_image_by_key(copy, name, {.tiff = &info}) == 0;
    }
    case RIDGEPAK_FORMAT_PNG:
    case RIDGEPAK_FORMAT_TGA:
    case RIDGEPAK_FORMAT_SGI: {
      const int32_t error = raster::write_image_by_key(copy, name, {});
      if (error != 0)
        platform::message_box("Save Error", raster::layer_error_message(error).c_str(), platform::Icon::Error);
      return error == 0;
    }
    case RIDGEPAK_FORMAT_JPEG: {
      std::vector<uint8_t> bytes;
      return write_encoded(target, raster::write_jpeg(copy, bytes), bytes);
    }
    case RIDGEPAK_FORMAT_JP2: return raster::write_image_by_key(copy, name, {.jpeg2000 = "jp2"}) == 0;
    case RIDGEPAK_FORMAT_JPC: return raster::write_image_by_key(copy, name, {.jpeg2000 = "jpc"}) == 0;
    case RIDGEPAK_FORMAT_PBM: return save_pnm_classic(copy, target, kPbm);
    case RIDGEPAK_FORMAT_PGM: return save_pnm_classic(copy, target, kPgm);
    case RIDGEPAK_FORMAT_PPM: return save_pnm_classic(copy, target, kPpm);
    default: return false;
  }
}

}  // namespace

int32_t save_bitmap_to_file(HBITMAP bitmap, const char* utf8_name, int32_t format_code) {
  // An empty name names no file (the extension rules would make it a hidden ".ext").
  if (!utf8_name || !*utf8_name) return 0;
  try {
    if constexpr (kClassic) return save_classic(bitmap, utf8_name, format_code) ? 1 : 0;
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
  slot.release();
  if (!file_name) return nullptr;
  try {
    return slot.put(kClassic ? load_classic(file_name) : load_64(file_name));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

RP_EXPORT(int32_t, SaveBMPToFile)(HBITMAP bitmap, const char* file_name, int32_t format_code) {
  const auto serialized = rp::api::serialize();
  return rp::api::save_bitmap_to_file(bitmap, file_name, format_code);
}
