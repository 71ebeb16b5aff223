#include "raster/kit.h"

#include <new>

#include "platform/file_io.h"
#include "raster/codec_bmp.h"
#include "raster/codec_emf.h"
#include "raster/codec_gif.h"
#include "raster/codec_ico.h"
#include "raster/codec_jpeg.h"
#include "raster/codec_jpeg2000.h"
#include "raster/codec_mng.h"
#include "raster/codec_pcx.h"
#include "raster/codec_pgx.h"
#include "raster/codec_png.h"
#include "raster/codec_pnm.h"
#include "raster/codec_ras.h"
#include "raster/codec_raw.h"
#include "raster/codec_tga.h"
#include "raster/codec_tiff.h"
#include "raster/codec_wbmp.h"

namespace rp::raster {

bool is_kit_format(Format id) {
  const auto v = static_cast<int32_t>(id);
  return (v >= 1 && v <= 15) || v == 17 || v == 19;
}

CodecStatus kit_decode(Format id, const uint8_t* data, size_t size, Image& image) {
  switch (id) {
    case Format::Bmp: return read_bmp(data, size, image);
    case Format::Gif: return read_gif(data, size, image);
    case Format::Jpeg: return read_jpeg(data, size, image);
    case Format::Png: return read_png(data, size, image);
    case Format::Ico: return read_ico(data, size, image);
    case Format::Tiff: return read_tiff(data, size, image);
    case Format::Tga: return read_tga(data, size, image);
    case Format::Pcx: return read_pcx(data, size, image);
    case Format::Wbmp: return read_wbmp(data, size, image);
    case Format::Wmf: return read_metafile(data, size, image);
    case Format::Jp2:
    case Format::J2k: return read_jpeg2000(data, size, image);
    case Format::Pgx: return read_pgx(data, size, image);
    case Format::Pnm: return read_pnm(data, size, image);
    case Format::Ras: return read_ras(data, size, image);
    case Format::Mng: return read_mng(data, size, image);
    case Format::Raw: return read_raw(data, size, image);
    default: return CodecStatus::Unsupported;
  }
}

bool kit_load(const std::u16string& name, Format id, Image& image) {
  try {
    std::vector<uint8_t> bytes;
    if (platform::read_whole_file(name, bytes, kMaxFileBytes) != platform::ReadStatus::Ok) return false;
    Image loaded;
    if (kit_decode(id, bytes.data(), bytes.size(), loaded) != CodecStatus::Ok) {
      const Format found = detect_format(bytes.data(), bytes.size());
      if (found == id || !is_kit_format(found)) return false;
      if (kit_decode(found, bytes.data(), bytes.size(), loaded) != CodecStatus::Ok) return false;
    }
    if (!loaded.valid()) return false;
    image = std::move(loaded);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

CodecStatus kit_encode(const Image& image, Format id, std::vector<uint8_t>& out) {
  switch (id) {
    case Format::Bmp: return write_bmp(image, out);
    case Format::Gif: return write_gif(image, out);
    case Format::Jpeg: return write_jpeg(image, out);
    case Format::Png: return write_png(image, out);
    case Format::Tiff: return write_tiff(image, out);
    case Format::Tga: return write_tga(image, out);
    case Format::Pcx: return write_pcx(image, out);
    case Format::Wbmp: return write_wbmp(image, out);
    case Format::Jp2: return write_jpeg2000(image, Jpeg2000Kind::Jp2, 1.0, out);
    case Format::J2k: return write_jpeg2000(image, Jpeg2000Kind::J2k, 1.0, out);
    case Format::Pgx: return write_pgx(image, out);
    case Format::Pnm: return write_pnm(image, out);
    case Format::Ras: return write_ras(image, out);
    case Format::Mng: return write_mng(image, out);
    default: return CodecStatus::Unsupported;
  }
}

bool kit_save(const Image& image, const std::u16string& name, Format id) {
  try {
    std::vector<uint8_t> bytes;
    if (kit_encode(image, id, bytes) != CodecStatus::Ok || bytes.empty()) return false;
    return platform::write_whole_file(name, bytes.data(), bytes.size()) == platform::WriteStatus::Ok;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace rp::raster
