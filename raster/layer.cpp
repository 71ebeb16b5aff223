#include "raster/layer.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/diag.h"
#include "platform/file_io.h"
#include "raster/codec_cel.h"
#include "raster/codec_iff.h"
#include "raster/codec_pcx.h"
#include "raster/codec_png.h"
#include "raster/codec_psd.h"
#include "raster/codec_sgi.h"
#include "raster/codec_tga.h"
#include "raster/kit.h"

namespace rp::raster {
namespace {

// Caption of the JPEG 2000 paths' boxes.
constexpr char kErrorCaption[] = "Error";

int32_t code(CodecStatus s) { return static_cast<int32_t>(s); }

int32_t read_bytes(const char* utf8_name, std::vector<uint8_t>& bytes) {
  switch (platform::read_whole_file(platform::utf8_to_utf16(utf8_name), bytes, kMaxFileBytes)) {
    case platform::ReadStatus::Ok: return kLayerNoError;
    case platform::ReadStatus::OpenFailed: return kLayerCannotOpen;
    case platform::ReadStatus::TooLarge: return kLayerNoMemory;
    case platform::ReadStatus::ShortRead: break;
  }
  return kLayerReadError;
}

int32_t write_bytes(const char* utf8_name, const std::vector<uint8_t>& bytes) {
  switch (platform::write_whole_file(platform::utf8_to_utf16(utf8_name), bytes.data(), bytes.size())) {
    case platform::WriteStatus::Ok: return kLayerNoError;
    case platform::WriteStatus::OpenFailed: return kLayerCannotOpen;
    case platform::WriteStatus::ShortWrite: break;
  }
  return kLayerWriteError;
}

using Reader = CodecStatus (*)(const uint8_t*, size_t, Image&);

int32_t read_with(Reader reader, const char* utf8_name, Image& image) {
  std::vector<uint8_t> bytes;
  if (int32_t e = read_bytes(utf8_name, bytes)) return e;
  return code(reader(bytes.data(), bytes.size(), image));
}

int32_t read_tiff_file(const char* utf8_name, TiffInfo& info, Image& image) {
  std::vector<uint8_t> bytes;
  if (int32_t e = read_bytes(utf8_name, bytes)) return e;
  return code(read_tiff_classic(bytes.data(), bytes.size(), image, info));
}

int32_t read_jpeg2000_file(const char* utf8_name, Image& image) {
  std::vector<uint8_t> bytes;
  if (read_raw_from_filesize(utf8_name, bytes) != 0) {
    platform::message_box(kErrorCaption, "Error: reading file failed", platform::Icon::None);
    return kLayerReadError;
  }
  return code(read_jpeg2000(bytes.data(), bytes.size(), image));
}

int32_t write_jpeg2000_file(const Image& image, const char* utf8_name, Jpeg2000Kind kind) {
  Image holder;
  const Image* rgb = at_24_bits(image, holder);
  if (!rgb) return kLayerNoMemory;
  std::vector<uint8_t> bytes;
  const double rate = classic_jpeg2000_rate(rgb->width, rgb->height);
  if (CodecStatus s = write_jpeg2000(*rgb, kind, rate, bytes, true); s != CodecStatus::Ok) return code(s);
  if (write_raw_from_memsize(utf8_name, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) {
    platform::message_box(kErrorCaption, "Error: write to file failed", platform::Icon::None);
    return kLayerWriteError;
  }
  return kLayerNoError;
}

using Writer = CodecStatus (*)(const Image&, std::vector<uint8_t>&);

int32_t write_with(Writer writer, const Image& image, const char* utf8_name) {
  std::vector<uint8_t> bytes;
  if (CodecStatus s = writer(image, bytes); s != CodecStatus::Ok) return code(s);
  return write_bytes(utf8_name, bytes);
}

}  // namespace

const Image* at_24_bits(const Image& image, Image& holder) {
  if (image.bpp == 24) return &image;
  holder = image;
  return increase_bpp_to_24(holder) ? &holder : nullptr;
}

std::string layer_key(const char* utf8_name) {
  const std::string name = utf8_name ? utf8_name : "";
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string key = name.substr(dot + 1, 3);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

int32_t read_image_by_key(const char* utf8_name, const LayerRecord& record, Image& image) {
  image = Image{};
  if (!utf8_name || !std::strchr(utf8_name, '.')) return kLayerUnsupportedOption;
  const std::string key = layer_key(utf8_name);
  try {
    if (key == "WSQ") {
      WsqInfo local;
      return read_wsq_file(utf8_name, record.wsq ? *record.wsq : local, image);
    }
    if (key == "JP2" || key == "JPC") return read_jpeg2000_file(utf8_name, image);
    if (key == "TIF") {
      TiffInfo local;
      return read_tiff_file(utf8_name, record.tiff ? *record.tiff : local, image);
    }
    const struct {
      const char* key;
      Reader reader;
    } readers[] = {{"PNG", read_png}, {"TGA", read_tga}, {"CEL", read_cel}, {"RGB", read_sgi},
                   {"PSD", read_psd}, {"IFF", read_iff}, {"PCX", read_pcx}};
    for (const auto& r : readers)
      if (key == r.key) return read_with(r.reader, utf8_name, image);
  } catch (const std::bad_alloc&) {
    image = Image{};
    return kLayerNoMemory;
  }
  return kLayerUnsupportedExtension;
}

int32_t write_image_by_key(const Image& image, const char* utf8_name, const LayerRecord& record) {
  if (!image.valid()) return kLayerInvalidBitmapHandle;
  const std::string key = layer_key(utf8_name);
  try {
    if (key == "WSQ") return record.wsq ? write_wsq_file(image, utf8_name, *record.wsq) : kLayerUnsupportedOption;
    if (key == "TIF") {
      const TiffInfo none;
      std::vector<uint8_t> bytes;
      CodecStatus s = write_tiff_classic(image, record.tiff ? *record.tiff : none, bytes);
      return s == CodecStatus::Ok ? write_bytes(utf8_name, bytes) : code(s);
    }
    if (key == "JP2" || key == "JPC") {
      const std::string kind = record.jpeg2000 ? record.jpeg2000 : key == "JP2" ? "jp2" : "jpc";
      return write_jpeg2000_file(image, utf8_name, kind == "jp2" ? Jpeg2000Kind::Jp2 : Jpeg2000Kind::J2k);
    }
    if (key == "PNG") return write_with(write_png, image, utf8_name);
    if (key == "TGA") return write_with([](const Image& i, std::vector<uint8_t>& o) { return write_tga(i, o); }, image, utf8_name);
    if (key == "RGB") return write_with([](const Image& i, std::vector<uint8_t>& o) { return write_sgi(i, o); }, image, utf8_name);
  } catch (const std::bad_alloc&) {
    return kLayerNoMemory;
  }
  return kLayerUnsupportedExtension;
}

}  // namespace rp::raster
