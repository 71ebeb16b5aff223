/*
 * Decodes the merged picture of a PSD or PSB document into an Image in one forward pass over a
 * ByteReader. The header fixes the depth, the mode and how many channel planes are decoded. The
 * colour-mode, resource and layer sections are then measured and skipped, and the sample data
 * follows, raw or PackBits coded. Planes are stored one after another, so each decoded row is
 * copied straight in, spread into its byte of a blue-first pixel, or, for CMYK, gathered into a
 * side buffer that is converted once all planes are read. A failure after make_image resets the
 * image to empty.
 */
#include "raster/codec_psd.h"

#include <cstring>

namespace rp::raster {
namespace {

enum Mode : uint16_t { kBitmap = 0, kGray = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMulti = 7, kDuotone = 8 };

}  // namespace

CodecStatus read_psd(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  if (r.be32() != 0x38425053u) return CodecStatus::Corrupt;  // "8BPS"
  const uint16_t version = r.be16();
  r.skip(6);
  const uint16_t channels = r.be16();
  const uint64_t height = r.be32(), width = r.be32();
  const uint16_t depth = r.be16(), mode = r.be16();
  // Version 1 is PSD and version 2 is PSB, whose layer-section length and PackBits row counts are
  // wider.
  if (!r.ok() || (version != 1 && version != 2) || channels < 1 || channels > 56) return CodecStatus::Corrupt;
  const bool big = version == 2;
  if (depth == 32 || mode == 9) return CodecStatus::Unsupported;
  if (depth != 1 && depth != 8 && depth != 16) return CodecStatus::Corrupt;
  // Depth 1 is accepted only in bitmap mode, and bitmap mode only at depth 1.
  if ((mode == kBitmap) != (depth == 1)) return CodecStatus::Corrupt;
  // `used` counts the planes decoded, which can be fewer than `channels`. For example, RGB with 5
  // channels decodes 4, the fourth as alpha, into a 32-bit image; the fifth plane is never read.
  int used = 1;  // channels read
  int32_t bpp = 8;
  switch (mode) {
    case kBitmap: bpp = 1; break;
    case kGray: case kMulti: case kDuotone: case kIndexed: break;
    case kRgb: used = channels >= 4 ? 4 : 3, bpp = channels >= 4 ? 32 : 24; break;
    case kCmyk: used = 4, bpp = 24; break;
    default: return CodecStatus::Unsupported;
  }
  if (channels < used) return CodecStatus::Corrupt;
  if (!image_size_ok(width, height, static_cast<uint32_t>(bpp))) return CodecStatus::BadSize;
  // Colour mode data (the palette of indexed documents), resources, layers: lengths and data.
  const uint32_t mode_length = r.be32();
  const uint8_t* mode_data = r.take(mode_length);
  r.skip(r.be32());
  // PSB gives the layer section an eight-byte length, read high word first.
  const uint64_t layers = big ? (uint64_t{r.be32()} << 32 | r.be32()) : r.be32();
  if (!r.ok() || layers > r.left()) return CodecStatus::Corrupt;
  r.skip(static_cast<size_t>(layers));
  const uint16_t compression = r.be16();
  if (!r.ok() || compression > 1) return compression > 1 ? CodecStatus::Unsupported : CodecStatus::Corrupt;
  // The indexed palette needs 768 bytes: 256 red, then 256 green, then 256 blue, read back below
  // in reverse plane order to fill blue, green, red.
  if (mode == kIndexed && mode_length < 768) return CodecStatus::Corrupt;

  const uint64_t row_bytes = (width * depth + 7) / 8;
  const uint64_t rows = height * channels;
  std::vector<uint64_t> lengths;  // coded length of each row, PackBits only
  if (compression == 0) {
    if (row_bytes * height * used > r.left()) return CodecStatus::Corrupt;
  } else {
    const size_t count_bytes = big ? 4 : 2;
    // The count table has one entry for every stored row of every channel, used or not.
    if (rows * count_bytes > r.left()) return CodecStatus::Corrupt;
    lengths.resize(static_cast<size_t>(rows));
    // Example for the bound that follows: with 1000 bytes left and 10 rows to decode, each row may
    // give at most 128 * (100 + 1) = 12928 bytes.
    for (auto& l : lengths) l = big ? r.be32() : r.be16();
    // A coded row takes at least one byte for every 128 bytes it gives.
    if (row_bytes > 128 * (r.left() / std::max<uint64_t>(1, height * used) + 1)) return CodecStatus::Corrupt;
  }
  if (CodecStatus s = make_image(image, width, height, bpp); s != CodecStatus::Ok) return s;
  if (mode == kBitmap) {
    image.palette[0] = {255, 255, 255, 0};
    image.palette[1] = {0, 0, 0, 0};
  } else if (mode == kIndexed) {
    for (int i = 0; i < 256; ++i) image.palette[i] = {mode_data[512 + i], mode_data[256 + i], mode_data[i], 0};
  }
  std::vector<uint8_t> line(static_cast<size_t>(row_bytes));
  std::vector<uint8_t> cmyk;
  if (mode == kCmyk) cmyk.assign(static_cast<size_t>(width * height * 4), 0);
  for (int c = 0; c < used; ++c) {
    for (uint64_t y = 0; y < height; ++y) {
      if (compression == 0) {
        // The size check above guarantees this take succeeds; successive calls walk plane 0 to its
        // end, then plane 1.
        std::memcpy(line.data(), r.take(line.size()), line.size());
      } else {
        // Counts are ordered by plane, then row, matching the order of the coded rows.
        const uint64_t n = lengths[static_cast<size_t>(c * height + y)];
        const uint8_t* src = n <= r.left() ? r.take(static_cast<size_t>(n)) : nullptr;
        ByteReader coded(src, src ? static_cast<size_t>(n) : 0);
        if (!src || !unpack_bits(coded, line.data(), line.size())) {
          image = Image{};
          return CodecStatus::Corrupt;
        }
      }
      uint8_t* dst = image.top_row(static_cast<int32_t>(y));
      if (bpp <= 8) {
        // Samples are big-endian, so the even byte of each pair is the high byte that is kept.
        if (depth == 16)
          for (uint64_t x = 0; x < width; ++x) dst[x] = line[2 * x];
        else
          std::memcpy(dst, line.data(), static_cast<size_t>(row_bytes));
        continue;
      }
      const size_t step = depth / 8;
      for (uint64_t x = 0; x < width; ++x) {
        const uint8_t v = line[x * step];
        // Planes 0, 1 and 2 (red, green, blue) land at pixel bytes 2, 1 and 0; plane 3 (alpha)
        // lands at byte 3.
        if (mode == kCmyk)
          cmyk[static_cast<size_t>((y * width + x) * 4 + c)] = v;
        else
          dst[x * (bpp / 8) + (c < 3 ? 2 - c : 3)] = v;
      }
    }
  }
  if (mode == kCmyk) {
    // Stored inverted: 255 is no ink.
    for (uint64_t y = 0; y < height; ++y) {
      uint8_t* dst = image.top_row(static_cast<int32_t>(y));
      for (uint64_t x = 0; x < width; ++x) {
        const uint8_t* p = &cmyk[static_cast<size_t>((y * width + x) * 4)];
        // Each stored ink is multiplied by stored black and divided by 255: cyan 255 with black
        // 128 gives red 128. Plane c goes to byte 2 - c.
        for (int c = 0; c < 3; ++c) dst[3 * x + 2 - c] = static_cast<uint8_t>(p[c] * p[3] / 255);
      }
    }
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
