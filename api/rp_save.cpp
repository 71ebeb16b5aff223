// rp_save_file and rp_save_memory: gray pixels to any format the library writes, by name or by
// the file's extension, with the resolution in every format that has a field for it.
#include <cmath>
#include <cstring>

#include "api/rp_common.h"
#include "api/rp_wsq.h"
#include "platform/file_io.h"
#include "raster/codec_jpeg.h"
#include "raster/codec_jpeg2000.h"
#include "raster/codec_sgi.h"
#include "raster/codec_tga.h"
#include "raster/codec_tiff.h"
#include "raster/kit.h"
#include "raster/pnm.h"

namespace rp::api::rpc {
namespace {

using raster::CodecStatus;
using raster::Format;
using raster::Image;

// Writes the low 16 bits of v big-endian and drops any higher bits, so 500 becomes the bytes 0x01,
// 0xF4.
void put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// Writes the high half first, then the low half, each big-endian, so 26 becomes 00 00 00 1A.
void put_be32(uint8_t* p, uint32_t v) {
  put_be16(p, v >> 16);
  put_be16(p + 2, v);
}

// Adds a capture resolution box (res / resc) to the header box of a JP2 file: grid points per
// metre as ppi / 254 * 10^4, exact for every whole ppi up to 65535.
void add_jp2_resolution(std::vector<uint8_t>& file, int32_t ppi) {
  // Only top-level boxes are walked, so a header box nested anywhere else is not seen. If no
  // header box is found, the file is left unchanged.
  size_t pos = 0;
  while (file.size() - pos >= 8) {
    const uint32_t len = static_cast<uint32_t>(file[pos]) << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
    if (len < 8 || len > file.size() - pos) return;  // 0, 1 (long form) or damaged: leave as is
    if (std::memcmp(&file[pos + 4], "jp2h", 4) == 0) {
      // A 26-byte res box: its own 8-byte header, then an 18-byte resc box holding an 8-byte
      // header and 10 bytes of vertical numerator, vertical denominator, horizontal numerator,
      // horizontal denominator, vertical exponent and horizontal exponent.
      uint8_t box[26] = {0, 0, 0, 26, 'r', 'e', 's', ' ', 0, 0, 0, 18, 'r', 'e', 's', 'c'};
      const auto n = static_cast<uint32_t>(ppi);
      put_be16(box + 16, n), put_be16(box + 18, 254), put_be16(box + 20, n), put_be16(box + 22, 254);
      // Both exponents are 4. For 500 ppi this gives 500 / 254 * 10^4 grid points per metre, and
      // the loader's vn / vd * 10^ve * 0.0254 turns that back into exactly 500.
      box[24] = 4, box[25] = 4;
      // The new box goes at the end of the header box's body, which makes it that box's last
      // child. Indexing after the insert stays valid even if the vector reallocated.
      file.insert(file.begin() + static_cast<std::ptrdiff_t>(pos + len), box, box + sizeof box);
      // The header box's length grows by the 26 inserted bytes. Without this, readers would end
      // the box before the new child.
      put_be32(&file[pos], len + sizeof box);
      return;
    }
    pos += len;
  }
}

// The status mapping here is NoMemory to RP_ERR_MEMORY, BadSize to RP_ERR_LIMIT and anything else
// to RP_ERR_CODEC, whereas reading maps the remaining cases to RP_ERR_FORMAT.
int32_t refused(CodecStatus s, const char* format) {
  const int32_t status = s == CodecStatus::NoMemory ? RP_ERR_MEMORY
                         : s == CodecStatus::BadSize ? RP_ERR_LIMIT
                                                     : RP_ERR_CODEC;
  return fail_codec(status, std::string("cannot write ") + format, s);
}

// The three planes of the library's own PNM codec, each the gray pixels.
int32_t write_own_pnm(const FormatRow& row, const uint8_t* pixels, int32_t width, int32_t height,
                      std::vector<uint8_t>& out) {
  // The width times height product is taken in size_t, so a 50000 x 50000 picture does not
  // overflow int32.
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> planes(3 * n);
  for (int c = 0; c < 3; ++c) std::memcpy(planes.data() + c * n, pixels, n);
  // Any result other than 1 from the PNM writer is reported as out of memory.
  if (row.pnm->write(planes.data(), width, height, out) == 1) return RP_OK;
  return fail(RP_ERR_MEMORY, std::string("cannot write ") + row.name + ": out of memory");
}

}  // namespace

int32_t encode_picture(const uint8_t* pixels, int32_t width, int32_t height, const FormatRow& row,
                       const rp_options* options, std::vector<uint8_t>& out) {
  // Checks run in the order pixels, writability, ppi, then quality. Quality is checked for every
  // format, so quality 101 is refused even when saving TIFF.
  if (int32_t st = check_pixels(pixels, width, height)) return st;
  if (!row.writes) return fail(RP_ERR_UNSUPPORTED, std::string("the library reads ") + row.name + " but does not write it");
  const int32_t ppi = options ? options->ppi : 0;
  if (ppi < 0 || ppi > 65535) return fail(RP_ERR_ARGUMENT, "ppi " + std::to_string(ppi) + " outside 0 .. 65535");
  // A quality of 0, or no options at all, picks the default JPEG quality.
  const int32_t quality = options && options->quality ? options->quality : raster::kDefaultJpegQuality;
  if (quality < 1 || quality > 100)
    return fail(RP_ERR_ARGUMENT, "JPEG quality " + std::to_string(quality) + " outside 1 .. 100");
  const std::string name = row.name;
  // WSQ takes the caller's options unchanged, so its own defaults for ppi and bit rate apply. Only
  // the 0 .. 65535 ppi range is enforced here.
  if (row.id == Format::Wsq) return wsq_encode(pixels, width, height, options, out);
  if (row.pnm) return write_own_pnm(row, pixels, width, height, out);

  // The JPEG 2000 rate: lossless unless a bit rate asks for less (bits per pixel / 8 of the
  // raw samples).
  double rate = 1.0;
  if (row.id == Format::Jp2 || row.id == Format::J2k) {
    const double bits = options ? options->bitrate : 0.0;
    // A bit rate of 0 means not set. Negative, NaN or infinite rates are refused.
    if (bits != 0.0 && !(std::isfinite(bits) && bits > 0.0))
      return fail(RP_ERR_ARGUMENT, "bit rate must be a positive finite number");
    // A rate of 8 or more bits per pixel stays lossless. For example, 2.0 gives a rate of 0.25.
    if (bits > 0.0 && bits < 8.0) rate = bits / 8.0;
  }

  Image image;
  if (!raster::create_image(image, width, height, 8)) return fail(RP_ERR_MEMORY, "out of memory");
  // Source rows are packed at exactly width bytes each. top_row addresses each row in the image's
  // own layout.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(image.top_row(y), pixels + static_cast<size_t>(y) * static_cast<size_t>(width), static_cast<size_t>(width));
  image.xdpi = image.ydpi = ppi;
  // With ppi 0 no resolution is marked as recorded, although 0 is still stored in xdpi and ydpi.
  image.resolution_recorded = ppi > 0;
  image.exact_resolution = true;

  CodecStatus s;
  switch (row.id) {
    case Format::Jpeg: s = raster::write_jpeg(image, out, quality); break;
    case Format::Tiff: s = raster::write_tiff(image, out); break;
    case Format::Tga: s = raster::write_tga(image, out); break;
    case Format::Sgi: s = raster::write_sgi(image, out); break;
    case Format::Jp2: s = raster::write_jpeg2000(image, raster::Jpeg2000Kind::Jp2, rate, out); break;
    case Format::J2k: s = raster::write_jpeg2000(image, raster::Jpeg2000Kind::J2k, rate, out); break;
    default: s = raster::kit_encode(image, row.id, out); break;
  }
  // An encoder that reports Ok but produces no bytes is treated as WriteFailed.
  if (s != CodecStatus::Ok || out.empty()) return refused(s == CodecStatus::Ok ? CodecStatus::WriteFailed : s, row.name);
  // The resolution box is added only to JP2 output. J2k output gets no resolution box.
  if (row.id == Format::Jp2 && ppi > 0) add_jp2_resolution(out, ppi);
  return RP_OK;
}

// The row for a save: the format name when given, else the path's extension.
int32_t save_format(const char* format, const char* path, const FormatRow*& row) {
  // A format name, when given, wins over the path's extension.
  if (format) {
    row = format_by_name(format);
    if (!row) return fail(RP_ERR_UNSUPPORTED, std::string("unknown format name \"") + format + "\"");
    return RP_OK;
  }
  if (!path) return fail(RP_ERR_ARGUMENT, "no format given");
  const std::string p = path;
  // Only '/' counts as a separator. Examples: "a/b.tif" gives "tif"; "dir.v2/scan" is refused
  // because the dot comes before the slash; "scan." is refused because nothing follows the dot.
  const size_t slash = p.rfind('/');
  const size_t dot = p.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == p.size())
    return fail(RP_ERR_ARGUMENT, "no format given and " + p + " has no extension to name one");
  row = format_by_name(p.substr(dot + 1));
  if (!row) return fail(RP_ERR_UNSUPPORTED, "no format the library knows has the extension \"" + p.substr(dot + 1) + "\"");
  return RP_OK;
}

}  // namespace rp::api::rpc

using namespace rp::api::rpc;

RP_EXPORT(int32_t, rp_save_memory)(const uint8_t* pixels, int32_t width, int32_t height, const char* format,
                                   const rp_options* options, uint8_t** out, size_t* out_size) {
  return run_call([&]() -> int32_t {
    // The outputs are cleared before any other check, so the caller sees null and 0 after every
    // later failure.
    if (!out || !out_size) return fail(RP_ERR_ARGUMENT, "out or out_size is null");
    *out = nullptr;
    *out_size = 0;
    if (!format) return fail(RP_ERR_ARGUMENT, "format is null");
    const FormatRow* row = nullptr;
    // A null path means the format name is the only source, so rp_save_memory has no extension
    // fallback.
    if (int32_t st = save_format(format, nullptr, row)) return st;
    std::vector<uint8_t> bytes;
    if (int32_t st = encode_picture(pixels, width, height, *row, options, bytes)) return st;
    *out = hand_out(bytes.data(), bytes.size());
    if (!*out) return fail(RP_ERR_MEMORY, "out of memory");
    *out_size = bytes.size();
    return RP_OK;
  });
}

RP_EXPORT(int32_t, rp_save_file)(const uint8_t* pixels, int32_t width, int32_t height, const char* path,
                                 const char* format, const rp_options* options) {
  return run_call([&]() -> int32_t {
    if (!path) return fail(RP_ERR_ARGUMENT, "path is null");
    if (!*path) return fail(RP_ERR_ARGUMENT, "path is empty");
    const FormatRow* row = nullptr;
    if (int32_t st = save_format(format, path, row)) return st;
    std::vector<uint8_t> bytes;
    if (int32_t st = encode_picture(pixels, width, height, *row, options, bytes)) return st;
    std::string reason;
    // The platform call fills in the reason text that is returned on failure.
    if (rp::platform::replace_file_whole(path, bytes.data(), bytes.size(), reason) != rp::platform::WriteStatus::Ok)
      return fail(RP_ERR_IO, reason);
    return RP_OK;
  });
}
