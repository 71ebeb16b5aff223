/*
 * Helpers shared by the codecs: size checks before allocation, allocation with a codec status,
 * resolution conversion, pixel lookup for any depth, PackBits row decoding and a grayscale test.
 */
#include "raster/codec_common.h"

namespace rp::raster {

bool image_size_ok(uint64_t width, uint64_t height, uint32_t bpp) {
  if (width < 1 || height < 1 || bpp < 1 || bpp > 32) return false;
  if (width > INT32_MAX || height > INT32_MAX) return false;
  // The row is rounded up to 4 bytes; width is at most INT32_MAX, so width*bpp fits in 64 bits.
  const uint64_t stride = (width * bpp + 31) / 32 * 4;
  return stride <= kMaxImageBytes && stride * height <= kMaxImageBytes;
}

CodecStatus make_image(Image& image, uint64_t width, uint64_t height, int32_t bpp) {
  if (!image_size_ok(width, height, static_cast<uint32_t>(bpp))) return CodecStatus::BadSize;
  if (!create_image(image, static_cast<int32_t>(width), static_cast<int32_t>(height), bpp))
    return CodecStatus::NoMemory;
  return CodecStatus::Ok;
}

uint32_t dpi_to_ppm(int32_t dpi) {
  // A dpi below 1 is written as 96. For 96: 9600000/254 = 37795, plus 5 is 37800, divided by 10 is
  // 3780.
  if (dpi < 1) dpi = 96;
  return static_cast<uint32_t>((static_cast<uint64_t>(dpi) * 100000 / 254 + 5) / 10);
}

int32_t ppm_to_dpi(uint32_t ppm) {
  if (ppm == 0) return 96;
  // 3780*254+5000 = 965120, and /10000 gives 96; tiny values clamp to 1, so ppm 1 gives 1, not 0.
  const uint64_t dpi = (static_cast<uint64_t>(ppm) * 254 + 5000) / 10000;
  return dpi < 1 ? 1 : dpi > INT32_MAX ? INT32_MAX : static_cast<int32_t>(dpi);
}

Rgbq pixel_at(const Image& image, int32_t x, int32_t y) {
  const uint8_t* row = image.row(y);
  switch (image.bpp) {
    case 24: return {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
    case 32: return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    default: {
      const uint8_t index = palette_index(row, x, image.bpp);
      // An index past the palette yields black; alpha is forced to 255 for palette pixels.
      Rgbq e = index < image.palette.size() ? image.palette[index] : Rgbq{};
      e.reserved = 255;
      return e;
    }
  }
}

bool unpack_bits(ByteReader& r, uint8_t* dst, size_t n) {
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<int8_t>(r.u8());
    if (!r.ok()) return false;
    if (c >= 0) {
      // All c+1 literal bytes are consumed even when fewer fit in the row; the excess is dropped.
      const uint8_t* p = r.take(c + 1u);
      if (!p) return false;
      const size_t k = std::min<size_t>(c + 1u, n - i);
      std::memcpy(dst + i, p, k);
      i += k;
    } else if (c != -128) {
      const uint8_t v = r.u8();
      // c = -3 repeats the byte 4 times; -128 reads nothing and is a no-op.
      const size_t k = std::min<size_t>(1u - c, n - i);
      std::memset(dst + i, v, k);
      i += k;
    }
  }
  return r.ok();
}

void row_indices(const Image& image, int32_t y, uint8_t* out) {
  const uint8_t* row = image.row(y);
  for (int32_t x = 0; x < image.width; ++x) out[x] = palette_index(row, x, image.bpp);
}

bool all_gray(const Image& image) {
  // Palette images are judged by every palette entry, used or not.
  if (image.bpp <= 8) {
    for (const Rgbq& e : image.palette)
      if (e.r != e.g || e.g != e.b) return false;
    return true;
  }
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      const Rgbq p = pixel_at(image, x, y);
      if (p.r != p.g || p.g != p.b) return false;
    }
  return true;
}

}  // namespace rp::raster
