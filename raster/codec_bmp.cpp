/*
 * Reads BMP files and the headerless bitmaps stored in icons into an Image, and writes
 * uncompressed BMP files. read_bmp checks the 14-byte file header, then parse_header fills a Dib
 * from either the 12-byte core header or a longer info header, rejects depth and compression pairs
 * that do not match, and supplies default masks. decode checks sizes before allocating, copies the
 * palette, and then either runs the run-length decoder or copies and converts rows through one
 * Channel per mask. read_icon_dib uses the same two steps with the height halved.
 */
#include "raster/codec_bmp.h"

#include <bit>
#include <cstring>

namespace rp::raster {
namespace {

// Compression codes as stored in the info header; 4 and 5 have no name here and are reported as
// Unsupported at the depth check.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// One colour channel described by a bit mask: value = (pixel & mask) >> shift, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  // A zero mask is accepted and leaves the channel absent. Otherwise the mask, shifted down by its
  // trailing zeros, must be 2^k-1: 0x03E0 gives shift 5 and bits 0x1F, and 0x1F & 0x20 is 0, so it
  // passes; 0x0500 gives bits 5, and 5 & 6 is 4, so it fails.
  static bool make(uint32_t mask, Channel& c) {
    c = Channel{};
    if (!mask) return true;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    const uint32_t bits = mask >> c.shift;
    if (bits & (bits + 1)) return false;  // not one run of ones
    c.max = bits;
    return true;
  }
  // Rescales v from 0..max to 0..255 with rounding; for max 31 and v 16: (16*255+15)/31 = 132. The
  // 64-bit product keeps a full 32-bit mask from overflowing.
  uint8_t get(uint32_t pixel, uint8_t absent) const {
    if (!mask) return absent;
    const uint32_t v = (pixel & mask) >> shift;
    if (max == 255) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
  }
};

struct Dib {
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  uint32_t bpp = 0;
  uint32_t compression = 0;
  // Colour table entry count from the header; 0 means the default for the depth.
  uint32_t colours = 0;
  uint32_t xppm = 0, ypm = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool core = false;                 // 12-byte header, 3-byte palette entries
  size_t palette_at = 0;             // offset of the colour table
};

CodecStatus parse_header(const uint8_t* data, size_t size, size_t at, Dib& d) {
  ByteReader r(data, size);
  if (!r.seek(at)) return CodecStatus::Corrupt;
  const uint32_t header_size = r.le32();
  if (!r.ok()) return CodecStatus::Corrupt;
  // Core header: 16-bit unsigned width, signed height, and a planes word that is skipped.
  if (header_size == 12) {
    d.core = true;
    d.width = r.le16();
    d.height = static_cast<int16_t>(r.le16());
    r.le16();
    d.bpp = r.le16();
  } else if (header_size >= 16 && header_size <= 4096) {
    ByteReader h(data, size);
    h.seek(at + 4);
    d.width = static_cast<int32_t>(h.le32());
    d.height = static_cast<int32_t>(h.le32());
    h.le16();
    d.bpp = h.le16();
    // Reads a 32-bit field only when the declared header is long enough to hold it, so short
    // headers (16 to 39 bytes) leave compression, resolution and colours at 0.
    auto field = [&](size_t offset) -> uint32_t {
      if (offset + 4 > header_size) return 0;
      ByteReader f(data, size);
      f.seek(at + offset);
      const uint32_t v = f.le32();
      return f.ok() ? v : 0;
    };
    d.compression = field(16);
    d.xppm = field(24);
    d.ypm = field(28);
    d.colours = field(32);
    if (header_size >= 52) {
      d.masks[0] = field(40), d.masks[1] = field(44), d.masks[2] = field(48);
      if (header_size >= 56) d.masks[3] = field(52);
    }
    // h.ok() covers the width, height and bpp reads, and the second test requires the whole
    // declared header to lie inside the data.
    if (!h.ok() || at + header_size > size) return CodecStatus::Corrupt;
    // An OS/2 2.x header uses 3 and 4 for Huffman and 24-bit run-length coding.
    if (header_size == 64 && (d.compression == 3 || d.compression == 4)) return CodecStatus::Unsupported;
    // r already stands past the size word, so this skip lands on the byte after the header.
    r.skip(header_size - 4);
    // A 40-byte header with bit fields keeps its masks directly after the header, and the alpha
    // mask appears only for code 6; these reads move palette_at past them.
    if (header_size == 40 && (d.compression == kBitfields || d.compression == kAlphaBitfields)) {
      d.masks[0] = r.le32(), d.masks[1] = r.le32(), d.masks[2] = r.le32();
      if (d.compression == kAlphaBitfields) d.masks[3] = r.le32();
    }
  } else {
    return CodecStatus::Corrupt;
  }
  if (!r.ok()) return CodecStatus::Corrupt;
  d.palette_at = r.pos();
  // A height of INT32_MIN has no positive int32 counterpart, so it is refused like zero.
  if (d.width < 1 || d.height == 0 || d.height == INT32_MIN) return CodecStatus::Corrupt;
  switch (d.bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return CodecStatus::BadDepth;
  }
  const uint32_t c = d.compression;
  const bool fits = c == kRgb || (c == kRle8 && d.bpp == 8) || (c == kRle4 && d.bpp == 4) ||
                    ((c == kBitfields || c == kAlphaBitfields) && (d.bpp == 16 || d.bpp == 32));
  // Compression above 6, or 4 or 5, counts as Unsupported; a known code at the wrong depth, such
  // as RLE8 at 4 bits, counts as Corrupt.
  if (!fits) return c > kAlphaBitfields || c == 4 || c == 5 ? CodecStatus::Unsupported : CodecStatus::Corrupt;
  // Run-length data is only taken bottom-up.
  if ((c == kRle8 || c == kRle4) && d.height < 0) return CodecStatus::Corrupt;
  // Without bit fields, 16 bits default to 5-5-5, and 32 bits default to 8-8-8 with no alpha mask,
  // so the output has 24 bits.
  if (c == kRgb && d.bpp == 16) d.masks[0] = 0x7C00, d.masks[1] = 0x03E0, d.masks[2] = 0x001F;
  if (c == kRgb && d.bpp == 32) d.masks[0] = 0xFF0000, d.masks[1] = 0xFF00, d.masks[2] = 0xFF;
  return CodecStatus::Ok;
}

// Size of the colour table in bytes.
size_t palette_bytes(const Dib& d) {
  uint64_t n = d.colours;
  // Only a count of 0 is replaced, by 2^bpp: 4 bits with 0 colours gives 16 entries, that is 64
  // bytes, or 48 with a core header. At depths above 8, a count of 0 gives no table.
  if (d.bpp <= 8 && (n == 0 || n > (1u << d.bpp))) n = n == 0 ? (1u << d.bpp) : n;
  if (n > 256) n = 256;  // larger counts are nonsense; the pixels start where the file says
  return static_cast<size_t>(n) * (d.core ? 3 : 4);
}

void read_palette(const uint8_t* data, size_t size, const Dib& d, Image& image) {
  const size_t entry = d.core ? 3 : 4;
  // Entries beyond what the image's palette holds are ignored; an entry that would run past the
  // data stops the copy, and every slot not filled is zeroed.
  const size_t count = std::min(palette_bytes(d) / entry, image.palette.size());
  for (size_t i = 0; i < count; ++i) {
    const size_t at = d.palette_at + i * entry;
    if (at + 3 > size) break;
    image.palette[i] = {data[at], data[at + 1], data[at + 2], 0};
  }
  for (size_t i = count; i < image.palette.size(); ++i) image.palette[i] = Rgbq{};
}

// Positions outside the picture are dropped silently, which absorbs runs and deltas that
// overshoot. In 4-bit rows, an even x fills the high nibble and an odd x the low one.
void put_index(Image& image, int64_t x, int64_t y, uint8_t v) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* row = image.row(static_cast<int32_t>(y));
  if (image.bpp == 8) {
    row[x] = v;
  } else {
    uint8_t& b = row[x >> 1];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
  }
}

// Run-length coded pixels (RLE8, RLE4), bottom row first. Stops at end of bitmap, at the
// last row, or where the data ends; pixels never reached keep index 0.
void decode_rle(ByteReader& r, bool four, Image& image) {
  int64_t x = 0, y = 0;
  while (r.ok() && y < image.height) {
    const uint8_t count = r.u8();
    const uint8_t value = r.u8();
    if (!r.ok()) break;
    // Encoded run: RLE4 alternates the two nibbles of value, so count 5 with 0x12 paints
    // 1,2,1,2,1.
    if (count) {
      for (int i = 0; i < count; ++i, ++x)
        put_index(image, x, y, four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    // Escape codes: 0 ends the line, 1 ends the bitmap, 2 moves right and up by the next two
    // bytes.
    if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      x += r.u8();
      y += r.u8();
    } else {
      // Absolute run of value pixels in ceil(value/2) bytes for RLE4, padded to an even byte
      // count: value 5 reads 3 bytes and skips 1.
      const size_t bytes = four ? (value + 1u) / 2 : value;
      const uint8_t* p = r.take(bytes);
      if (!p) break;
      for (int i = 0; i < value; ++i, ++x)
        put_index(image, x, y, four ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
      if (bytes & 1) r.skip(1);
    }
  }
}

CodecStatus decode(const uint8_t* data, size_t size, const Dib& d, size_t bits_at, bool icon,
                   Image& image, size_t& pixels_end) {
  const uint64_t width = static_cast<uint64_t>(d.width);
  const uint64_t height = static_cast<uint64_t>(d.height < 0 ? -d.height : d.height);
  // An icon keeps alpha at 32 bits; otherwise alpha requires an alpha mask at 16 or 32 bits.
  const bool alpha = icon ? d.bpp == 32 : d.masks[3] != 0 && (d.bpp == 32 || d.bpp == 16);
  const int32_t out_bpp = d.bpp <= 8 ? static_cast<int32_t>(d.bpp) : alpha ? 32 : 24;
  if (!image_size_ok(width, height, static_cast<uint32_t>(out_bpp))) return CodecStatus::BadSize;
  if (bits_at > size) return CodecStatus::Corrupt;
  // Source rows are padded to 4 bytes: width 3 at 24 bits gives 72+31=103, /32 = 3, times 4 = 12
  // bytes.
  const uint64_t stride = (width * d.bpp + 31) / 32 * 4;
  const bool rle = d.compression == kRle8 || d.compression == kRle4;
  // Safe because bits_at <= size was checked just before.
  if (!rle && stride * height > size - bits_at) return CodecStatus::Corrupt;  // truncated
  // Run-length data may skip rows, but a picture far larger than its data is refused: at most
  // 4096 pixels a byte of data (blank rows cost 2 bytes each even so).
  if (rle && width * height > 4096 * (uint64_t{size} - bits_at) + 65536) return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, out_bpp); s != CodecStatus::Ok) return s;
  image.xdpi = ppm_to_dpi(d.xppm);
  image.ydpi = ppm_to_dpi(d.ypm);
  // The resolution counts as recorded only when both axes are non-zero; otherwise ppm_to_dpi
  // supplies 96.
  image.resolution_recorded = d.xppm != 0 && d.ypm != 0;
  if (d.bpp <= 8) read_palette(data, size, d, image);
  if (rle) {
    ByteReader r(data, size);
    r.seek(bits_at);
    decode_rle(r, d.compression == kRle4, image);
    // The run-length data has no fixed length, so its end is wherever the reader stopped.
    pixels_end = r.pos();
    return CodecStatus::Ok;
  }
  pixels_end = bits_at + static_cast<size_t>(stride * height);
  Channel ch[4];
  // Every non-zero mask must be one run of ones, whatever the depth, or the decode fails.
  for (int i = 0; i < 4; ++i)
    if (!Channel::make(d.masks[i], ch[i])) return CodecStatus::Corrupt;
  for (uint64_t row = 0; row < height; ++row) {
    const uint8_t* src = data + bits_at + row * stride;
    // A negative height means source row 0 is the top, so it goes to the highest stored row.
    uint8_t* dst = image.row(static_cast<int32_t>(d.height < 0 ? height - 1 - row : row));
    // Palette and 24-bit rows are copied whole, padding included.
    if (d.bpp <= 8 || d.bpp == 24) {
      std::memcpy(dst, src, static_cast<size_t>(stride));
      continue;
    }
    const int step = out_bpp / 8;
    for (uint64_t x = 0; x < width; ++x, dst += step) {
      // Pixels are little-endian 16- or 32-bit words.
      const uint32_t px = d.bpp == 16 ? static_cast<uint32_t>(src[2 * x] | src[2 * x + 1] << 8)
                                      : static_cast<uint32_t>(src[4 * x] | src[4 * x + 1] << 8 |
                                                              src[4 * x + 2] << 16) | uint32_t{src[4 * x + 3]} << 24;
      // An icon's 32-bit pixel is copied as stored, keeping its fourth byte as alpha.
      if (icon && d.bpp == 32) {
        std::memcpy(dst, src + 4 * x, 4);
        continue;
      }
      // Output order is blue, green, red, from masks 2, 1 and 0. A missing colour mask gives 0,
      // and a missing alpha gives 255, that is opaque.
      dst[0] = ch[2].get(px, 0);
      dst[1] = ch[1].get(px, 0);
      dst[2] = ch[0].get(px, 0);
      if (step == 4) dst[3] = ch[3].get(px, 255);
    }
  }
  return CodecStatus::Ok;
}

}  // namespace

CodecStatus read_bmp(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  // File header: 'BM', then a 4-byte size and 4 reserved bytes that are skipped, then the pixel
  // offset.
  if (r.u8() != 'B' || r.u8() != 'M') return CodecStatus::Corrupt;
  r.skip(8);
  const uint32_t offset = r.le32();
  if (!r.ok()) return CodecStatus::Corrupt;
  Dib d;
  if (CodecStatus s = parse_header(data, size, 14, d); s != CodecStatus::Ok) return s;
  // Some writers leave the offset 0; the pixels then follow the colour table.
  const size_t bits_at = offset ? offset : d.palette_at + palette_bytes(d);
  size_t end = 0;
  const CodecStatus s = decode(data, size, d, bits_at, false, image, end);
  // On failure the image is reset, so the caller never sees a half-filled picture.
  if (s != CodecStatus::Ok) image = Image{};
  return s;
}

CodecStatus read_icon_dib(const uint8_t* data, size_t size, size_t header, Image& image,
                          size_t& pixels_end) {
  image = Image{};
  Dib d;
  if (CodecStatus s = parse_header(data, size, header, d); s != CodecStatus::Ok) return s;
  // Icon pixels must be uncompressed and bottom-up, with at least one colour row and one mask row:
  // a stored height of 64 gives 32.
  if (d.compression != kRgb || d.height < 2) return CodecStatus::Corrupt;
  d.height /= 2;
  // Pixels follow the colour table directly; no offset is read.
  const CodecStatus s = decode(data, size, d, d.palette_at + palette_bytes(d), true, image, pixels_end);
  if (s != CodecStatus::Ok) image = Image{};
  return s;
}

CodecStatus write_bmp(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  // 32-bit images are written at 24 bits, with their fourth byte dropped.
  const int32_t bpp = image.bpp == 32 ? 24 : image.bpp;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return CodecStatus::BadDepth;
  const size_t stride = Image::stride_for(image.width, bpp);
  const size_t colours = bpp <= 8 ? std::min(image.palette.size(), size_t{1} << bpp) : 0;
  // File header plus 40-byte info header plus 4-byte palette entries: 8 bits with 256 colours
  // gives 1078.
  const size_t offset = 14 + 40 + 4 * colours;
  const uint64_t total = offset + static_cast<uint64_t>(stride) * image.height;
  // The size field is 32 bits.
  if (total > UINT32_MAX) return CodecStatus::BadSize;
  out.reserve(static_cast<size_t>(total));
  put_u8(out, 'B');
  put_u8(out, 'M');
  put_le32(out, static_cast<uint32_t>(total));
  put_le32(out, 0);
  put_le32(out, static_cast<uint32_t>(offset));
  put_le32(out, 40);
  put_le32(out, static_cast<uint32_t>(image.width));
  // A positive height declares bottom-up rows.
  put_le32(out, static_cast<uint32_t>(image.height));
  put_le16(out, 1);
  put_le16(out, static_cast<uint32_t>(bpp));
  put_le32(out, kRgb);
  put_le32(out, static_cast<uint32_t>(stride * image.height));
  put_le32(out, image.omits_resolution() ? 0 : dpi_to_ppm(image.xdpi));
  put_le32(out, image.omits_resolution() ? 0 : dpi_to_ppm(image.ydpi));
  put_le32(out, static_cast<uint32_t>(colours));
  // An important-colour count of 0.
  put_le32(out, 0);
  for (size_t i = 0; i < colours; ++i) {
    const Rgbq& e = image.palette[i];
    put_u8(out, e.b), put_u8(out, e.g), put_u8(out, e.r), put_u8(out, 0);
  }
  if (image.bpp != 32) {
    out.insert(out.end(), image.bits.begin(), image.bits.end());
    return CodecStatus::Ok;
  }
  // Padding bytes in the row buffer stay 0; each pixel contributes its first three bytes.
  std::vector<uint8_t> row(stride, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.row(y);
    for (int32_t x = 0; x < image.width; ++x) std::memcpy(&row[3 * x], src + 4 * x, 3);
    out.insert(out.end(), row.begin(), row.end());
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
