/*
 * Decodes and encodes PCX. read_pcx checks the 128-byte header and picks an output depth from bits
 * per plane and plane count. It then has RunUnpacker rebuild each scan line, all planes of a row
 * back to back, and spreads that line into the image's rows, top row first. write_pcx writes a
 * version 5 header, each row as separately run-coded planes, and for palette images a trailing
 * 256-entry palette. put_rle writes runs in the form pcx_run reads back.
 */
#include "raster/codec_pcx.h"

#include <cstring>

namespace rp::raster {
namespace {

// Fixed header size; pixel data starts here, and write_pcx pads its header to it.
constexpr size_t kHeader = 128;

// One PCX run: a byte with its two top bits set counts the byte after it; any other byte is
// itself.
void pcx_run(ByteReader& r, size_t& count, uint8_t& value) {
  const uint8_t b = r.u8();
  if ((b & 0xC0) == 0xC0) {
    // The count is the low six bits, 0 to 63: 0xC5 followed by 0x22 gives five 0x22 bytes.
    count = b & 0x3F;
    value = r.u8();
  } else {
    count = 1;
    value = b;
  }
}

}  // namespace

CodecStatus read_pcx(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  // The fields are read in header order; the reader's ok() is checked once after all of them.
  const uint8_t maker = r.u8(), version = r.u8(), encoding = r.u8(), bits = r.u8();
  const uint16_t xmin = r.le16(), ymin = r.le16(), xmax = r.le16(), ymax = r.le16();
  const uint16_t hdpi = r.le16(), vdpi = r.le16();
  const uint8_t* header_palette = r.take(48);
  // Skips the reserved byte before the plane count.
  r.u8();
  const uint8_t planes = r.u8();
  const uint16_t line_bytes = r.le16();
  if (!r.ok() || maker != 0x0A || version > 5 || encoding > 1) return CodecStatus::Corrupt;
  if (xmax < xmin || ymax < ymin) return CodecStatus::Corrupt;
  // Bounds are inclusive: xmin 0 and xmax 639 give width 640.
  const uint64_t width = xmax - xmin + 1u, height = ymax - ymin + 1u;
  int32_t out_bpp = 0;
  // One-bit planes combine into a single index, so up to four of them fit a 4-bit image.
  if (bits == 1 && planes >= 1 && planes <= 4) out_bpp = planes == 1 ? 1 : 4;
  else if ((bits == 2 || bits == 4) && planes == 1) out_bpp = 4;
  else if (bits == 8 && planes == 1) out_bpp = 8;
  else if (bits == 8 && (planes == 3 || planes == 4)) out_bpp = planes == 3 ? 24 : 32;
  else return CodecStatus::BadDepth;
  if (!image_size_ok(width, height, static_cast<uint32_t>(out_bpp))) return CodecStatus::BadSize;
  // Each plane line must hold width * bits bits: 640 pixels at 1 bit need a line_bytes of at least
  // 80.
  if (uint64_t{line_bytes} * 8 < width * bits) return CodecStatus::Corrupt;
  // Every two coded bytes give at most 63 bytes: refuse sizes the file cannot hold.
  const uint64_t coded = height * planes * line_bytes;
  const uint64_t left = size > kHeader ? size - kHeader : 0;
  // Uncoded data needs every byte. Coded data allows 63 bytes per two, plus one run: 1000 bytes
  // left allow at most 500 * 63 + 63 = 31563 coded bytes.
  if (encoding ? coded > left / 2 * 63 + 63 : coded > left) return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, out_bpp); s != CodecStatus::Ok) return s;
  // A zero resolution falls back to 96 and marks the resolution as not recorded.
  image.xdpi = hdpi ? hdpi : 96;
  image.ydpi = vdpi ? vdpi : 96;
  image.resolution_recorded = hdpi && vdpi;
  if (out_bpp == 1) {
    // A single 1-bit plane ignores the header palette: 0 is black, 1 is white.
    image.palette[0] = {0, 0, 0, 0};
    image.palette[1] = {255, 255, 255, 0};
  } else if (out_bpp == 4) {
    // Header entries are RGB triples, stored reversed into Rgbq.
    for (int i = 0; i < 16; ++i)
      image.palette[i] = {header_palette[3 * i + 2], header_palette[3 * i + 1], header_palette[3 * i], 0};
  }
  // Pixels start at byte 128, wherever the header reads stopped.
  r.seek(kHeader);
  RunUnpacker unpack(r, encoding == 1, pcx_run);
  // One scan line holds planes * line_bytes bytes, plane after plane.
  std::vector<uint8_t> line(static_cast<size_t>(planes) * line_bytes);
  for (uint64_t y = 0; y < height; ++y) {
    // A row the data cannot fill ends the read with an empty image.
    if (!unpack.row(line.data(), line.size())) {
      image = Image{};
      return CodecStatus::Corrupt;
    }
    uint8_t* dst = image.top_row(static_cast<int32_t>(y));
    if (out_bpp == 1) {
      // Only the packed bits of the width are copied; padding in line_bytes is dropped.
      std::memcpy(dst, line.data(), static_cast<size_t>((width + 7) / 8));
      continue;
    }
    for (uint64_t x = 0; x < width; ++x) {
      if (out_bpp >= 24) {
        // Planes come red, green, blue, alpha, and pixels are stored blue first, so plane p goes
        // to byte 2 - p while plane 3 stays at byte 3.
        for (int p = 0; p < planes; ++p) dst[x * planes + (p < 3 ? 2 - p : 3)] = line[p * line_bytes + x];
      } else if (out_bpp == 8) {
        dst[x] = line[x];
      } else {
        unsigned v = 0;
        if (bits == 1) {
          // Bit x % 8 of each plane, high bit first, becomes bit p of the index: planes reading 1,
          // 0, 1, 1 give 13.
          for (int p = 0; p < planes; ++p) v |= ((line[p * line_bytes + x / 8] >> (7 - x % 8)) & 1u) << p;
        } else {
          // Pixels are packed high bits first: at 2 bits, per is 4, and x = 1 gives shift 8 - 2 *
          // 2 = 4.
          const unsigned per = 8 / bits, shift = 8 - bits * (1 + x % per);
          v = (line[x / per] >> shift) & ((1u << bits) - 1);
        }
        // Two indices per byte, even x in the high nibble, ORed into what the row already holds.
        dst[x / 2] |= static_cast<uint8_t>(x & 1 ? v : v << 4);
      }
    }
  }
  if (out_bpp == 8) {
    // A 256-entry palette follows the pixels, after the byte 12.
    if (size >= kHeader + 769 && data[size - 769] == 0x0C) {
      // The palette is the last 768 bytes, marked by the byte at size - 769; without that marker
      // the palette is left as make_image set it.
      const uint8_t* p = data + size - 768;
      for (int i = 0; i < 256; ++i) image.palette[i] = {p[3 * i + 2], p[3 * i + 1], p[3 * i], 0};
    }
  }
  return CodecStatus::Ok;
}

namespace {

// Writes n bytes as runs of up to 63 equal bytes. A run, or a single byte with both top bits set,
// gets a count byte: seven zeros give C7 00, a single 0xD0 gives C1 D0, and a single 0x41 is
// written alone.
void put_rle(std::vector<uint8_t>& out, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (i + run < n && run < 63 && p[i + run] == p[i]) ++run;
    if (run > 1 || (p[i] & 0xC0) == 0xC0) put_u8(out, 0xC0 | static_cast<uint32_t>(run));
    put_u8(out, p[i]);
    i += run;
  }
}

}  // namespace

CodecStatus write_pcx(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  if (image.width > 65535 || image.height > 65535) return CodecStatus::BadSize;
  const bool palette = image.bpp <= 8;
  if (!palette && image.bpp != 24 && image.bpp != 32) return CodecStatus::BadDepth;
  const int planes = palette ? 1 : 3;
  // Line length rounded up to an even number: width 5 gives 6.
  const size_t line_bytes = (static_cast<size_t>(image.width) + 1) / 2 * 2;
  // Maker, version 5, run coding and 8 bits per plane, the values read_pcx accepts.
  put_u8(out, 0x0A), put_u8(out, 5), put_u8(out, 1), put_u8(out, 8);
  put_le16(out, 0), put_le16(out, 0);
  // Bounds are inclusive from 0, so a 640-wide image stores 639.
  put_le16(out, static_cast<uint32_t>(image.width - 1)), put_le16(out, static_cast<uint32_t>(image.height - 1));
  put_le16(out, image.omits_resolution() ? 0 : static_cast<uint32_t>(std::min(image.xdpi, 65535)));
  put_le16(out, image.omits_resolution() ? 0 : static_cast<uint32_t>(std::min(image.ydpi, 65535)));
  // Zeroed header palette and reserved byte.
  out.resize(out.size() + 48 + 1, 0);
  put_u8(out, static_cast<uint32_t>(planes));
  put_le16(out, static_cast<uint32_t>(line_bytes));
  // The next 16-bit field is 1; zeros then pad the header to 128 bytes.
  put_le16(out, 1);
  out.resize(kHeader, 0);
  std::vector<uint8_t> line(line_bytes * planes, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.top_row(y);
    // Palette rows come from row_indices, one byte per pixel; it takes the row counted from the
    // bottom, which is the same row as top_row(y).
    if (palette) row_indices(image, image.height - 1 - y, line.data());
    for (int32_t x = 0; x < image.width && !palette; ++x) {
      const uint8_t* px = src + static_cast<size_t>(x) * (image.bpp / 8);
      // Red, green and blue planes from blue-first pixels; stepping bpp / 8 bytes skips any alpha.
      for (int p = 0; p < 3; ++p) line[p * line_bytes + x] = px[2 - p];
    }
    // Each plane is coded on its own, so no run crosses from one plane into the next.
    for (int p = 0; p < planes; ++p) put_rle(out, line.data() + p * line_bytes, line_bytes);
  }
  if (palette) {
    put_u8(out, 0x0C);
    for (size_t i = 0; i < 256; ++i) {
      // Missing entries are written as zero, so the palette always has 256 entries.
      const Rgbq e = i < image.palette.size() ? image.palette[i] : Rgbq{};
      put_u8(out, e.r), put_u8(out, e.g), put_u8(out, e.b);
    }
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
