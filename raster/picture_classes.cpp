#include "raster/picture_classes.h"

#include <new>
#include <vector>

#include "platform/file_io.h"
#include "raster/codec_bmp.h"
#include "raster/codec_emf.h"
#include "raster/codec_jpeg.h"
#include "raster/codec_pcx.h"
#include "raster/codec_psd.h"
#include "raster/codec_sgi.h"
#include "raster/codec_tga.h"
#include "raster/file_names.h"
#include "raster/kit.h"

namespace rp::raster {
namespace {

using Reader = CodecStatus (*)(const uint8_t*, size_t, Image&);

// The general loader's registrations.
Reader registered_reader(const std::u16string& extension) {
  static const struct {
    const char16_t* ext;
    Reader reader;
  } kRegistered[] = {
      {u".bmp", read_bmp}, {u".dib", read_bmp}, {u".rle", read_bmp},  {u".win", read_tga},
      {u".vst", read_tga}, {u".vda", read_tga}, {u".icb", read_tga},  {u".pcc", read_pcx},
      {u".sgi", read_sgi}, {u".bw", read_sgi},  {u".pdd", read_psd},  {u".jfif", read_jpeg},
  };
  for (const auto& r : kRegistered)
    if (extension == r.ext) return r.reader;
  return nullptr;
}

CodecStatus read_by_content(const uint8_t* data, size_t size, Image& image) {
  const Format f = detect_format(data, size);
  switch (f) {
    case Format::Bmp:
    case Format::Png:
    case Format::Ico:
    case Format::Jpeg:
    case Format::Gif:
    case Format::Tiff: return kit_decode(f, data, size, image);
    default: return CodecStatus::Unsupported;
  }
}

CodecStatus read_icon(const uint8_t* data, size_t size, Image& image) {
  const CodecStatus s = kit_decode(Format::Ico, data, size, image);
  if (s != CodecStatus::Ok) return s;
  return draw_on_white(image) ? CodecStatus::Ok : CodecStatus::NoMemory;
}

}  // namespace

bool draw_on_white(Image& image) {
  if (image.bpp != 32) return increase_bpp_to_24(image);
  const Image with_alpha = image;
  if (!increase_bpp_to_24(image)) return false;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = with_alpha.row(y);
    uint8_t* dst = image.row(y);
    for (int32_t x = 0; x < image.width; ++x, src += 4, dst += 3) {
      const int a = src[3];
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>((src[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return true;
}

bool load_with_class(PictureClass cls, const std::u16string& name, Image& image) {
  Reader reader = nullptr;
  switch (cls) {
    case PictureClass::Picture: reader = registered_reader(classic_extension(name)); break;
    case PictureClass::System: reader = read_by_content; break;
    case PictureClass::Jpeg: reader = read_jpeg; break;
    case PictureClass::Icon: reader = read_icon; break;
    case PictureClass::Metafile: reader = read_metafile; break;
  }
  if (!reader) return false;
  try {
    std::vector<uint8_t> bytes;
    if (platform::read_whole_file(name, bytes, kMaxFileBytes) != platform::ReadStatus::Ok) return false;
    Image loaded;
    if (reader(bytes.data(), bytes.size(), loaded) != CodecStatus::Ok || !loaded.valid()) return false;
    image = std::move(loaded);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace rp::raster
