/*
 * Reads and writes Targa images. read_tga parses the 18-byte little-endian header, checks type and
 * depth, and builds the palette from any colour map. It then feeds each stored pixel, raw or from
 * run-length packets, to a placement step that turns the running pixel count into a row and column
 * by the origin and direction bits and writes it through put_pixel. write_tga writes a
 * bottom-left-origin file with an optional 24-bit colour map, raw or packed rows, and the version
 * 2 footer.
 */
#include "raster/codec_tga.h"

#include <cstring>

namespace rp::raster {
namespace {

enum : uint8_t { kMapped = 1, kTrue = 2, kGray = 3, kRle = 8 };

Rgbq from_16(const uint8_t* p) {
  // Little-endian 5-5-5: blue in bits 0-4, green in 5-9, red in 10-14, with the top bit ignored.
  // scale copies the top three bits into the low ones, so 0 gives 0, 31 gives 255 and 16 gives
  // 132.
  const unsigned v = p[0] | p[1] << 8;
  auto scale = [](unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
  return {scale(v & 31), scale((v >> 5) & 31), scale((v >> 10) & 31), 255};
}

// Colour of one stored pixel or map entry of `bytes` bytes.
Rgbq colour(const uint8_t* p, int bytes, bool gray) {
  // Two-byte gray carries alpha in its second byte; one-byte gray is opaque.
  if (gray) return {p[0], p[0], p[0], bytes == 2 ? p[1] : uint8_t{255}};
  switch (bytes) {
    case 2: return from_16(p);
    // Stored order is blue, green, red, the same as Rgbq's member order.
    case 3: return {p[0], p[1], p[2], 255};
    default: return {p[0], p[1], p[2], p[3]};
  }
}

void put_pixel(Image& image, int32_t x, int32_t y, const uint8_t* p, int bytes, bool mapped, bool gray) {
  uint8_t* dst = image.row(y);
  // Palette indices and 8-bit gray are copied unchanged.
  if (mapped || (gray && image.bpp == 8)) {
    dst[x] = p[0];
    return;
  }
  const Rgbq c = colour(p, bytes, gray);
  const int step = image.bpp / 8;
  dst += static_cast<size_t>(x) * step;
  dst[0] = c.b, dst[1] = c.g, dst[2] = c.r;
  // Alpha is written only when the image has four bytes per pixel.
  if (step == 4) dst[3] = c.reserved;
}

}  // namespace

CodecStatus read_tga(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  const uint8_t id_length = r.u8(), map_type = r.u8(), type = r.u8();
  const uint16_t map_first = r.le16(), map_length = r.le16();
  const uint8_t map_bits = r.u8();
  r.skip(4);
  const uint16_t width = r.le16(), height = r.le16();
  const uint8_t depth = r.u8(), descriptor = r.u8();
  // Only colour map types 0 and 1 are known.
  if (!r.ok() || map_type > 1) return CodecStatus::Corrupt;
  const uint8_t kind = type & 7;
  const bool rle = type & kRle;
  // The low three bits give the kind and bit 3 marks run-length coding; any other bit is refused.
  // Example: type 10 is run-length true colour.
  if ((type & ~(kRle | 7)) || kind < kMapped || kind > kGray) return CodecStatus::Unsupported;
  const bool mapped = kind == kMapped, gray = kind == kGray;
  int bytes = 0;
  int32_t out_bpp = 24;
  if (mapped) {
    if (depth != 8 || map_type != 1) return CodecStatus::BadDepth;
    bytes = 1, out_bpp = 8;
  } else if (gray) {
    if (depth != 8 && depth != 16) return CodecStatus::BadDepth;
    // 16-bit gray is gray plus alpha, so it becomes 32 bits.
    bytes = depth / 8, out_bpp = depth == 8 ? 8 : 32;
  } else {
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return CodecStatus::BadDepth;
    bytes = (depth + 7) / 8;
    // 32-bit data keeps alpha only when the descriptor's low four bits count alpha bits.
    out_bpp = depth == 32 && (descriptor & 0x0F) ? 32 : 24;
  }
  if (!image_size_ok(width, height, static_cast<uint32_t>(out_bpp))) return CodecStatus::BadSize;
  // The image ID field is skipped unread.
  r.skip(id_length);
  const uint8_t* map = nullptr;
  int map_bytes = 0;
  if (map_type == 1) {
    if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return CodecStatus::Corrupt;
    map_bytes = (map_bits + 7) / 8;
    map = r.take(static_cast<size_t>(map_length) * map_bytes);
  }
  if (!r.ok()) return CodecStatus::Corrupt;
  // Example for the bound after: 3-byte pixels with 40 bytes left allow (40 / 4 + 1) * 128 = 1408
  // coded pixels.
  const uint64_t count = uint64_t{width} * height;
  // Raw data must all be there; a run-length packet of 1 + bytes bytes gives at most 128 pixels.
  if (rle ? count > (r.left() / (1u + bytes) + 1) * 128 : count * bytes > r.left()) return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, out_bpp); s != CodecStatus::Ok) return s;
  if (mapped) {
    // Palette index i takes map entry i - map_first. Indices below the first entry or past the map
    // get zero colour; with first 16 and length 32, indices 16 to 47 are filled.
    for (size_t i = 0; i < 256; ++i) {
      const size_t k = i - map_first;  // wraps for entries below the first
      image.palette[i] = i >= map_first && k < map_length ? colour(map + k * map_bytes, map_bytes, false) : Rgbq{};
      // Map alpha is not kept in the palette.
      image.palette[i].reserved = 0;
    }
  }
  // Descriptor bit 5 marks a top origin and bit 4 right-to-left rows.
  const bool top = descriptor & 0x20, right_to_left = descriptor & 0x10;
  uint64_t done = 0;
  auto place = [&](const uint8_t* p) {
    // Pixels run in rows of `width`: with width 4, pixel 9 is row 2, column 1. row() counts from
    // the bottom, so a top-origin file flips the row.
    const auto row = static_cast<int32_t>(done / width), col = static_cast<int32_t>(done % width);
    put_pixel(image, right_to_left ? width - 1 - col : col, top ? height - 1 - row : row, p, bytes, mapped, gray);
    ++done;
  };
  while (done < count) {
    if (!rle) {
      // The size check above ensures the raw data is all there.
      place(r.take(static_cast<size_t>(bytes)));
      continue;
    }
    const uint8_t packet = r.u8();
    // The low seven bits plus one give the pixel count. This is clipped to what remains, so a
    // packet that runs past the image is cut.
    const uint64_t n = std::min<uint64_t>((packet & 0x7F) + 1u, count - done);
    if (packet & 0x80) {
      const uint8_t* p = r.take(static_cast<size_t>(bytes));
      // Short data ends the loop with pixels missing, which is reported as Corrupt below.
      if (!p) break;
      for (uint64_t i = 0; i < n; ++i) place(p);
    } else {
      const uint8_t* p = r.take(static_cast<size_t>(n * bytes));
      if (!p) break;
      for (uint64_t i = 0; i < n; ++i) place(p + i * bytes);
    }
  }
  if (done < count) {
    image = Image{};
    return CodecStatus::Corrupt;
  }
  return CodecStatus::Ok;
}

namespace {

// Appends one row of `n` pixels of `bytes` bytes each, run-length coded.
void put_rle_row(std::vector<uint8_t>& out, const uint8_t* row, int32_t n, int bytes) {
  // Pixels are compared whole, all `bytes` bytes.
  auto same = [&](int32_t a, int32_t b) { return std::memcmp(row + a * bytes, row + b * bytes, bytes) == 0; };
  int32_t x = 0;
  while (x < n) {
    int32_t run = 1;
    while (x + run < n && run < 128 && same(x, x + run)) ++run;
    // Two or more equal pixels form a run packet: 0x80 | (run - 1) and one pixel, up to 128
    // pixels.
    if (run > 1) {
      put_u8(out, 0x80 | (run - 1));
      out.insert(out.end(), row + x * bytes, row + (x + 1) * bytes);
      x += run;
      continue;
    }
    // A raw packet ends before a pair of equal pixels, which starts the next run; its header is
    // raw - 1. Example: A B C C gives 01 A B, then 81 C.
    int32_t raw = 1;
    while (x + raw < n && raw < 128 && !(x + raw + 1 < n && same(x + raw, x + raw + 1))) ++raw;
    put_u8(out, raw - 1);
    out.insert(out.end(), row + x * bytes, row + (x + raw) * bytes);
    x += raw;
  }
}

}  // namespace

CodecStatus write_tga(const Image& image, std::vector<uint8_t>& out, bool rle) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  if (image.width > 65535 || image.height > 65535) return CodecStatus::BadSize;
  // Gray output needs a 256-entry gray ramp. Other palette images are written colour-mapped.
  const bool palette = image.bpp <= 8, gray = palette && is_gray_ramp(image) && image.palette.size() == 256;
  const int bytes = palette ? 1 : image.bpp / 8;
  if (!palette && image.bpp != 24 && image.bpp != 32) return CodecStatus::BadDepth;
  const uint8_t kind = gray ? kGray : palette ? kMapped : kTrue;
  const bool mapped = kind == kMapped;
  put_u8(out, 0);
  put_u8(out, mapped ? 1 : 0);
  put_u8(out, kind | (rle ? kRle : 0));
  put_le16(out, 0);
  // The map length counts palette entries, each written as 24 bits.
  put_le16(out, mapped ? static_cast<uint32_t>(image.palette.size()) : 0);
  put_u8(out, mapped ? 24 : 0);
  put_le16(out, 0);
  put_le16(out, 0);
  put_le16(out, static_cast<uint32_t>(image.width));
  put_le16(out, static_cast<uint32_t>(image.height));
  // Pixel depth is 8, 24 or 32 bits.
  put_u8(out, static_cast<uint32_t>(bytes * 8));
  put_u8(out, image.bpp == 32 ? 8 : 0);  // bottom-left origin; alpha bits
  if (mapped)
    for (const Rgbq& e : image.palette) put_u8(out, e.b), put_u8(out, e.g), put_u8(out, e.r);
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * bytes);
  // Rows go out from row(0) upward, matching the bottom-left origin in the descriptor.
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.row(y);
    if (palette)
      row_indices(image, y, row.data());
    else
      std::memcpy(row.data(), src, row.size());
    if (rle)
      put_rle_row(out, row.data(), image.width, bytes);
    else
      out.insert(out.end(), row.begin(), row.end());
  }
  for (int i = 0; i < 8; ++i) put_u8(out, 0);  // no extension area, no developer area
  static constexpr char kSignature[] = "TRUEVISION-XFILE.";
  // sizeof includes the terminating zero byte, so the footer is 8 + 18 bytes.
  out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
  return CodecStatus::Ok;
}

}  // namespace rp::raster
