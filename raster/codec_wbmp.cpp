/*
 * Reads and writes type-0 wireless bitmaps. The header is a series of multi-byte integers (type, a
 * fixed zero byte, width, height), followed by packed one-bit rows, top row first. get_mbi and
 * put_mbi code the integers. The reader copies rows straight into a 1-bit image, and the writer
 * sets each pixel from its gray level.
 */
#include "raster/codec_wbmp.h"

#include <cstring>

namespace rp::raster {
namespace {

// Multi-byte integer: 7 bits a byte, high bit set on every byte but the last. More than
// five bytes, or a value above 32 bits, is refused.
bool get_mbi(ByteReader& r, uint64_t& value) {
  value = 0;
  for (int i = 0; i < 5; ++i) {
    const uint8_t b = r.u8();
    if (!r.ok()) return false;
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) return value <= UINT32_MAX;
  }
  return false;
}

void put_mbi(std::vector<uint8_t>& out, uint32_t value) {
  int shift = 28;
  while (shift > 0 && !(value >> shift)) shift -= 7;
  for (; shift > 0; shift -= 7) put_u8(out, 0x80 | ((value >> shift) & 0x7F));
  put_u8(out, value & 0x7F);
}

}  // namespace

CodecStatus read_wbmp(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  uint64_t type = 0, width = 0, height = 0;
  if (!get_mbi(r, type) || type != 0) return CodecStatus::Corrupt;
  if (r.u8() != 0) return CodecStatus::Corrupt;  // no extension headers in type 0
  if (!get_mbi(r, width) || !get_mbi(r, height)) return CodecStatus::Corrupt;
  if (!image_size_ok(width, height, 1)) return CodecStatus::BadSize;
  const uint64_t row_bytes = (width + 7) / 8;
  // Checked before allocating, so a truncated body is Corrupt with no image built; width 10 gives
  // 2 bytes a row.
  if (row_bytes * height > r.left()) return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, 1); s != CodecStatus::Ok) return s;
  for (uint64_t y = 0; y < height; ++y)
    std::memcpy(image.top_row(static_cast<int32_t>(y)), r.take(static_cast<size_t>(row_bytes)),
                static_cast<size_t>(row_bytes));
  return CodecStatus::Ok;
}

CodecStatus write_wbmp(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  put_mbi(out, 0);
  put_u8(out, 0);
  put_mbi(out, static_cast<uint32_t>(image.width));
  put_mbi(out, static_cast<uint32_t>(image.height));
  const size_t row_bytes = (static_cast<size_t>(image.width) + 7) / 8;
  // File rows go top first, so file row r takes image row height-1-r; bits past the width stay 0.
  for (int32_t r = 0; r < image.height; ++r) {
    const int32_t y = image.height - 1 - r;
    std::vector<uint8_t> row(row_bytes, 0);
    for (int32_t x = 0; x < image.width; ++x) {
      const Rgbq p = pixel_at(image, x, y);
      if (gray_level(p.r, p.g, p.b) >= 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
