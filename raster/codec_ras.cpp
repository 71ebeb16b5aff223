/*
 * Reads and writes Sun raster images. read_ras checks the eight-field big-endian header, loads any
 * RGB colour map into the palette, and pulls rows through a RunUnpacker that is handed ras_run and
 * whether the data is byte-encoded. Each row is padded to an even byte count and is then copied or
 * reordered into the image. write_ras emits only the standard uncompressed type, with a planar map
 * for palette images and 24-bit rows in the image's own byte order otherwise.
 */
#include "raster/codec_ras.h"

#include <cstring>

namespace rp::raster {
namespace {

constexpr uint32_t kMagic = 0x59A66A95;
constexpr uint32_t kOld = 0, kStandard = 1, kByteEncoded = 2, kRgbOrder = 3;
constexpr uint32_t kNoMap = 0, kRgbMap = 1, kRawMap = 2;

// One byte run: 0x80 0 is one 0x80, 0x80 n v is n + 1 bytes v, anything else is itself.
void ras_run(ByteReader& r, size_t& count, uint8_t& value) {
  // Example: 0x80 0x04 0x11 gives five bytes 0x11, while 0x80 0x00 gives one 0x80 and reads no
  // value byte.
  const uint8_t b = r.u8();
  if (b != 0x80) {
    count = 1, value = b;
    return;
  }
  const uint8_t n = r.u8();
  count = n ? n + 1u : 1;
  value = n ? r.u8() : 0x80;
}

}  // namespace

CodecStatus read_ras(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  const uint32_t magic = r.be32();
  const uint64_t width = r.be32(), height = r.be32();
  const uint32_t depth = r.be32();
  r.be32();  // length of the pixel data; not trusted
  const uint32_t type = r.be32(), map_type = r.be32(), map_length = r.be32();
  if (!r.ok() || magic != kMagic) return CodecStatus::Corrupt;
  if (type != kOld && type != kStandard && type != kByteEncoded && type != kRgbOrder) return CodecStatus::Unsupported;
  if (map_type > kRawMap) return CodecStatus::Unsupported;
  if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return CodecStatus::BadDepth;
  const int32_t out_bpp = depth <= 8 ? static_cast<int32_t>(depth) : 24;
  if (!image_size_ok(width, height, static_cast<uint32_t>(out_bpp))) return CodecStatus::BadSize;
  const uint8_t* map = r.take(map_length);
  if (!map) return CodecStatus::Corrupt;
  // Rows are padded to a multiple of 16 bits. At width 3 and depth 8, 24 bits round up to 32,
  // giving 4 bytes.
  const uint64_t row_bytes = (width * depth + 15) / 16 * 2;
  const uint64_t need = row_bytes * height;
  // One three-byte escape expands to at most 256 bytes, which bounds what the remaining
  // byte-encoded input can give. Plain data must be wholly present.
  if (type == kByteEncoded ? need > r.left() / 3 * 256 + 256 : need > r.left()) return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, out_bpp); s != CodecStatus::Ok) return s;
  if (depth <= 8) {
    // The map holds three equal planes, red, green and blue. Only as many entries as the depth can
    // address are used; other map types leave the palette untouched.
    const size_t entries = map_type == kRgbMap ? std::min<size_t>(map_length / 3, size_t{1} << depth) : 0;
    for (size_t i = 0; i < entries; ++i)
      image.palette[i] = {map[2 * (map_length / 3) + i], map[map_length / 3 + i], map[i], 0};
    // A 1-bit file without an RGB map gets 0 as white and 1 as black.
    if (entries == 0 && depth == 1) {
      image.palette[0] = {255, 255, 255, 0};
      image.palette[1] = {0, 0, 0, 0};
    }
  }
  RunUnpacker unpack(r, type == kByteEncoded, ras_run);
  std::vector<uint8_t> line(static_cast<size_t>(row_bytes));
  const bool rgb = type == kRgbOrder;
  for (uint64_t y = 0; y < height; ++y) {
    if (!unpack.row(line.data(), line.size())) {
      image = Image{};
      return CodecStatus::Corrupt;
    }
    uint8_t* dst = image.top_row(static_cast<int32_t>(y));
    if (depth <= 8) {
      // Only the pixel bytes are copied, dropping the row's padding.
      std::memcpy(dst, line.data(), static_cast<size_t>((width * depth + 7) / 8));
      continue;
    }
    // 32-bit pixels begin with a pad byte, which is skipped. Type 3 stores red first, so its first
    // and third bytes swap to give the image's blue-first order.
    const size_t step = depth / 8, skip = depth == 32 ? 1 : 0;
    for (uint64_t x = 0; x < width; ++x) {
      const uint8_t* p = line.data() + x * step + skip;
      uint8_t* q = dst + 3 * x;
      q[0] = rgb ? p[2] : p[0], q[1] = p[1], q[2] = rgb ? p[0] : p[2];
    }
  }
  return CodecStatus::Ok;
}

CodecStatus write_ras(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  const bool palette = image.bpp <= 8;
  if (!palette && image.bpp != 24 && image.bpp != 32) return CodecStatus::BadDepth;
  const uint32_t depth = palette ? 8 : 24;
  const size_t row_bytes = (static_cast<size_t>(image.width) * depth + 15) / 16 * 2;
  const uint64_t length = uint64_t{row_bytes} * image.height;
  // The header carries the data length in 32 bits.
  if (length > UINT32_MAX) return CodecStatus::BadSize;
  const size_t entries = palette ? image.palette.size() : 0;
  put_be32(out, kMagic);
  put_be32(out, static_cast<uint32_t>(image.width)), put_be32(out, static_cast<uint32_t>(image.height));
  put_be32(out, depth);
  put_be32(out, static_cast<uint32_t>(length));
  put_be32(out, kStandard);
  put_be32(out, palette ? kRgbMap : kNoMap);
  // The map length counts bytes, three per palette entry, written as a red plane, then green, then
  // blue.
  put_be32(out, static_cast<uint32_t>(3 * entries));
  for (size_t i = 0; i < entries; ++i) put_u8(out, image.palette[i].r);
  for (size_t i = 0; i < entries; ++i) put_u8(out, image.palette[i].g);
  for (size_t i = 0; i < entries; ++i) put_u8(out, image.palette[i].b);
  std::vector<uint8_t> line(row_bytes, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.top_row(y);
    // row_indices counts rows from the bottom, so height - 1 - y names the same row as top_row(y).
    if (palette) row_indices(image, image.height - 1 - y, line.data());
    // For 24 and 32 bits, the first three bytes of each pixel are copied and any fourth is
    // dropped. Row padding stays zero from the initial fill.
    for (int32_t x = 0; x < image.width && !palette; ++x)
      std::memcpy(&line[3 * static_cast<size_t>(x)], src + static_cast<size_t>(x) * (image.bpp / 8), 3);
    out.insert(out.end(), line.begin(), line.end());
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
