// rp_load_file and rp_load_memory: any picture the library reads, the format found by its
// content, as 8-bit gray with the resolution the file records.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "api/rp_common.h"
#include "api/rp_wsq.h"
#include "platform/file_io.h"
#include "raster/codec_tiff.h"
#include "raster/kit.h"

namespace rp::api::rpc {
namespace {

using raster::CodecStatus;
using raster::FormatEntry;
using raster::Format;
using raster::Image;

// Largest file the loads read: the whole-file cap of the library's other file paths.
constexpr uint64_t kMaxLoadBytes = uint64_t{1} << 30;

// The PNM family by its magic: "pbm", "pgm" or "ppm".
const char* pnm_name(const uint8_t* d) {
  switch (d[1]) {
    case '1': case '4': return "pbm";
    case '2': case '5': return "pgm";
    default: return "ppm";
  }
}

// A JP2 file's capture or display resolution box (res / resc, resd), in dots per inch.
bool jp2_resolution(const uint8_t* d, size_t n, double& x, double& y) {
  // Boxes: 4-byte length (0: to the end; 1: 8-byte length follows), 4-byte type.
  auto walk = [](const uint8_t* p, size_t size, auto&& visit) {
    size_t pos = 0;
    while (size - pos >= 8) {
      uint64_t len = uint64_t{p[pos]} << 24 | uint64_t{p[pos + 1]} << 16 | uint64_t{p[pos + 2]} << 8 | p[pos + 3];
      size_t header = 8;
      if (len == 1) {
        if (size - pos < 16) return;
        len = 0;
        for (int i = 0; i < 8; ++i) len = len << 8 | p[pos + 8 + i];
        header = 16;
      } else if (len == 0) {
        len = size - pos;
      }
      if (len < header || len > size - pos) return;
      if (visit(p + pos + 4, p + pos + header, static_cast<size_t>(len) - header)) return;
      pos += static_cast<size_t>(len);
    }
  };
  bool found = false;
  walk(d, n, [&](const uint8_t* type, const uint8_t* body, size_t len) {
    if (std::memcmp(type, "jp2h", 4) != 0) return false;
    walk(body, len, [&](const uint8_t* t2, const uint8_t* b2, size_t l2) {
      if (std::memcmp(t2, "res ", 4) != 0) return false;
      walk(b2, l2, [&](const uint8_t* t3, const uint8_t* b3, size_t l3) {
        const bool capture = std::memcmp(t3, "resc", 4) == 0;
        if ((!capture && std::memcmp(t3, "resd", 4) != 0) || l3 < 10) return false;
        auto be16 = [](const uint8_t* p) { return static_cast<double>(p[0] << 8 | p[1]); };
        const double vn = be16(b3), vd = be16(b3 + 2), hn = be16(b3 + 4), hd = be16(b3 + 6);
        const auto ve = static_cast<int8_t>(b3[8]), he = static_cast<int8_t>(b3[9]);
        if (vd == 0 || hd == 0 || vn == 0 || hn == 0) return false;
        // Grid points per metre to dots per inch.
        y = vn / vd * std::pow(10.0, ve) * 0.0254;
        x = hn / hd * std::pow(10.0, he) * 0.0254;
        found = true;
        return capture;  // a capture resolution wins over a display one
      });
      return true;
    });
    return true;
  });
  return found;
}

// The EXIF orientation (tag 0x0112 of the first image directory) of a JPEG file's APP1
// segment; 1 when there is none.
int32_t jpeg_exif_orientation(const uint8_t* d, size_t n) {
  size_t pos = 2;
  while (pos + 4 <= n && d[pos] == 0xFF) {
    const uint8_t marker = d[pos + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // image data: no more header segments
    const size_t len = static_cast<size_t>(d[pos + 2] << 8 | d[pos + 3]);
    if (len < 2 || len > n - pos - 2) break;
    const uint8_t* seg = d + pos + 4;
    const size_t size = len - 2;
    if (marker == 0xE1 && size >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
      const uint8_t* t = seg + 6;
      const size_t tn = size - 6;
      const bool le = t[0] == 'I' && t[1] == 'I';
      if (!le && !(t[0] == 'M' && t[1] == 'M')) return 1;
      auto u16 = [&](size_t at) { return le ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
      auto u32 = [&](size_t at) {
        return le ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : uint32_t(u16(at)) << 16 | uint32_t(u16(at + 2));
      };
      const uint32_t ifd = u32(4);
      if (ifd > tn - 2) return 1;
      const size_t count = static_cast<size_t>(u16(ifd));
      for (size_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= tn; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {
          const int v = u16(e + 8);
          return v >= 1 && v <= 8 ? v : 1;
        }
      }
      return 1;
    }
    pos += 2 + len;
  }
  return 1;
}

// The images (frames) of a GIF file, counted by walking its blocks without decoding them; 1
// when the walk meets anything out of place.
int32_t gif_frame_count(const uint8_t* d, size_t n) {
  if (n < 13) return 1;
  size_t pos = 13;
  if (d[10] & 0x80) pos += 3u << ((d[10] & 7) + 1);  // global colour table
  auto skip_sub_blocks = [&]() {
    while (pos < n && d[pos] != 0) pos += 1 + d[pos];
    if (pos >= n) return false;
    ++pos;
    return true;
  };
  int32_t frames = 0;
  while (pos < n) {
    const uint8_t kind = d[pos];
    if (kind == 0x3B) break;  // trailer
    if (kind == 0x21) {       // extension: label, then data sub-blocks
      pos += 2;
      if (!skip_sub_blocks()) break;
    } else if (kind == 0x2C) {  // image: descriptor, local colour table, code size, data
      if (n - pos < 11) break;
      const uint8_t flags = d[pos + 9];
      pos += 10;
      if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
      pos += 1;
      if (pos > n || !skip_sub_blocks()) break;
      ++frames;
    } else {
      break;
    }
  }
  return std::max(frames, 1);
}

// Gray pixels, top row first, from any image.
int32_t to_gray(Image& image, rp_image& out) {
  if (!(image.bpp == 8 && raster::is_gray_ramp(image) && image.palette.size() == 256)) {
    if (!raster::convert_to_gray(image, kFlavour.gray_rule)) return fail(RP_ERR_MEMORY, "out of memory converting to gray");
  }
  const size_t w = static_cast<size_t>(image.width);
  auto* pixels = static_cast<uint8_t*>(std::malloc(w * static_cast<size_t>(image.height)));
  if (!pixels) return fail(RP_ERR_MEMORY, "out of memory");
  for (int32_t y = 0; y < image.height; ++y) std::memcpy(pixels + y * w, image.top_row(y), w);
  out.pixels = pixels;
  out.width = image.width;
  out.height = image.height;
  return RP_OK;
}

int32_t refused(CodecStatus s, const char* format) {
  const int32_t status = s == CodecStatus::NoMemory ? RP_ERR_MEMORY
                         : s == CodecStatus::BadSize ? RP_ERR_LIMIT
                                                     : RP_ERR_FORMAT;
  return fail_codec(status, std::string("cannot read this ") + format + " picture", s);
}

}  // namespace

int32_t load_bytes(const uint8_t* data, size_t size, const rp_options* options, rp_image& out) {
  const int32_t page = options ? options->page : 0;
  if (page < 0) return fail(RP_ERR_ARGUMENT, "page " + std::to_string(page) + " is negative");
  if (size == 0) return fail(RP_ERR_FORMAT, "empty data: not a picture");
  const Format found = raster::detect_format(data, size);
  const FormatEntry* row = raster::row_of(found);
  if (!row || !row->reads) return fail(RP_ERR_FORMAT, "not a picture format the library reads");
  const char* name = found == Format::Pnm ? pnm_name(data) : row->name;

  int32_t pages = 1;
  if (found == Format::Tiff) pages = std::max(1, raster::tiff_page_count(data, size));
  if (found == Format::Gif) pages = gif_frame_count(data, size);
  if (page > 0 && found != Format::Tiff) {
    return fail(RP_ERR_UNSUPPORTED, std::string("page selection applies to multi-page TIFF files, not to ") + name);
  }
  if (page >= pages) {
    return fail(RP_ERR_ARGUMENT, "page " + std::to_string(page) + " is not in the file (it has " +
                                     std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
  }

  if (found == Format::Wsq) {
    if (int32_t st = wsq_decode(data, size, out)) return st;
    out.format = "wsq";
    return RP_OK;
  }

  Image image;
  const CodecStatus s = found == Format::Tiff ? raster::read_tiff_page(data, size, page, image)
                                              : row->read(data, size, image);
  // A picture whose reader filled in missing data is refused: the caller would otherwise
  // take a partly invented picture for the real one.
  if (s != CodecStatus::Ok || !image.valid() || image.data_damaged)
    return refused(s == CodecStatus::Ok ? CodecStatus::Corrupt : s, name);

  double x = 0, y = 0;
  if (image.resolution_recorded) {
    x = image.xdpi;
    y = image.ydpi;
  } else if (found == Format::Jp2) {
    jp2_resolution(data, size, x, y);
  }
  const int32_t orientation = found == Format::Jpeg ? jpeg_exif_orientation(data, size) : image.orientation;
  if (int32_t st = to_gray(image, out)) return st;
  out.ppi_x = x;
  out.ppi_y = y;
  out.format = name;
  out.page_count = pages;
  out.orientation = orientation;
  return RP_OK;
}

}  // namespace rp::api::rpc

using namespace rp::api::rpc;

RP_EXPORT(int32_t, rp_load_memory)(const uint8_t* data, size_t size, const rp_options* options,
                                   rp_image* out) {
  return run_call([&]() -> int32_t {
    if (!out) return fail(RP_ERR_ARGUMENT, "out is null");
    *out = rp_image{};
    if (!data) return fail(RP_ERR_ARGUMENT, "data is null");
    return load_bytes(data, size, options, *out);
  });
}

RP_EXPORT(int32_t, rp_load_file)(const char* path, const rp_options* options, rp_image* out) {
  return run_call([&]() -> int32_t {
    if (!out) return fail(RP_ERR_ARGUMENT, "out is null");
    *out = rp_image{};
    if (!path) return fail(RP_ERR_ARGUMENT, "path is null");
    if (!*path) return fail(RP_ERR_ARGUMENT, "path is empty");
    std::vector<uint8_t> bytes;
    errno = 0;
    switch (rp::platform::read_whole_file(rp::platform::utf8_to_utf16(path), bytes, kMaxLoadBytes)) {
      case rp::platform::ReadStatus::Ok: break;
      case rp::platform::ReadStatus::OpenFailed: {
        const int error = errno;
        return fail(RP_ERR_IO, std::string("cannot open ") + path + ": " +
                                   rp::platform::open_failure_text(rp::platform::utf8_to_utf16(path), error));
      }
      case rp::platform::ReadStatus::TooLarge:
        return fail(RP_ERR_LIMIT, std::string("cannot read ") + path + ": file above the library's limit of 1 GiB");
      case rp::platform::ReadStatus::ShortRead:
        return fail(RP_ERR_IO, std::string("cannot read ") + path + ": read failed");
    }
    return load_bytes(bytes.data(), bytes.size(), options, *out);
  });
}
