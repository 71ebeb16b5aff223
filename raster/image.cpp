/*
 * Creates images and converts their depth. Each conversion builds a fresh image through
 * create_image and fills it row by row from the source. Only then is the new image moved over the
 * caller's, so a failed conversion leaves the original as it was.
 */
#include "raster/image.h"

namespace rp::raster {

bool create_image(Image& image, int32_t width, int32_t height, int32_t bpp) {
  // Reset first, so every failure below returns an empty image.
  image = Image{};
  if (width < 1 || height < 1) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  // Computed in 64 bits so a large width times height cannot wrap before the limit check. For
  // example, width 10 at 24 bits has a stride of (240 + 31) / 32 * 4 = 32 bytes.
  const uint64_t bytes = static_cast<uint64_t>(Image::stride_for(width, bpp)) * static_cast<uint64_t>(height);
  if (bytes > kMaxImageBytes) return false;
  image.width = width;
  image.height = height;
  image.bpp = bpp;
  image.bits.assign(static_cast<size_t>(bytes), 0);
  if (bpp <= 8) {
    const int entries = 1 << bpp;
    image.palette.resize(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
      // At 4 bits entry i is i * 17, giving 0, 17, ... 255; the reserved byte stays 0.
      const auto v = static_cast<uint8_t>(i * 255 / (entries - 1));
      image.palette[static_cast<size_t>(i)] = {v, v, v, 0};
    }
  }
  return true;
}

uint8_t gray_level(uint8_t red, uint8_t green, uint8_t blue, GrayRule rule) {
  // The sum is computed in int, so values up to 765 fit before dividing.
  if (rule == GrayRule::Average) return static_cast<uint8_t>((red + green + blue) / 3);
  // The weights sum to 1024, so white (255, 255, 255) stays 255.
  return static_cast<uint8_t>((306 * red + 601 * green + 117 * blue) >> 10);
}

bool is_gray_ramp(const Image& image) {
  if (image.bpp > 8 || image.palette.empty()) return false;
  for (size_t i = 0; i < image.palette.size(); ++i) {
    const Rgbq& e = image.palette[i];
    // Only an exact ramp passes. create_image's 8-bit palette (i * 255 / 255 = i) does, but its
    // 1-bit palette (0, 255) does not.
    if (e.r != i || e.g != i || e.b != i) return false;
  }
  return true;
}

bool increase_bpp_to_24(Image& image) {
  if (!image.valid()) return false;
  if (image.bpp == 24) return true;
  Image out;
  if (!create_image(out, image.width, image.height, 24)) return false;
  out.xdpi = image.xdpi;
  out.ydpi = image.ydpi;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.row(y);
    uint8_t* dst = out.row(y);
    for (int32_t x = 0; x < image.width; ++x, dst += 3) {
      if (image.bpp == 32) {
        // Stored order is blue, green, red, alpha, so the first three bytes are copied and alpha
        // is dropped.
        dst[0] = src[4 * x];
        dst[1] = src[4 * x + 1];
        dst[2] = src[4 * x + 2];
        continue;
      }
      const uint8_t index = palette_index(src, x, image.bpp);
      // An index past the palette's end gives black.
      const Rgbq e = index < image.palette.size() ? image.palette[index] : Rgbq{};
      dst[0] = e.b;
      dst[1] = e.g;
      dst[2] = e.r;
    }
  }
  image = std::move(out);
  return true;
}

bool convert_to_gray(Image& image, GrayRule rule) {
  if (!image.valid()) return false;
  Image out;
  if (!create_image(out, image.width, image.height, 8)) return false;
  out.xdpi = image.xdpi;
  out.ydpi = image.ydpi;
  // Zero-filled, so an index past the palette maps to 0.
  uint8_t lookup[256] = {};
  if (image.bpp <= 8)
    for (size_t i = 0; i < image.palette.size() && i < 256; ++i)
      lookup[i] = gray_level(image.palette[i].r, image.palette[i].g, image.palette[i].b, rule);
  // 3 or 4 bytes per pixel for the direct-colour depths; palette images do not use it.
  const int step = image.bpp / 8;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.row(y);
    uint8_t* dst = out.row(y);
    for (int32_t x = 0; x < image.width; ++x) {
      if (image.bpp <= 8) {
        dst[x] = lookup[palette_index(src, x, image.bpp)];
      } else {
        const uint8_t* p = src + static_cast<size_t>(x) * step;
        // Pixels are stored blue, green, red, hence the reversed argument order.
        dst[x] = gray_level(p[2], p[1], p[0], rule);
      }
    }
  }
  image = std::move(out);
  return true;
}

}  // namespace rp::raster
