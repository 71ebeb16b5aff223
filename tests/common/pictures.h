// Test bitmaps of every depth: pixels and palettes from a seed, and the colour each pixel
// shows, worked out here on their own terms (not through the library's conversions).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ridgepak.h"

namespace rp::test {

struct Colour {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct TestDib {
  RidgepakBitmapInfo info{};  // header and palette as CreateDIBFromPixels takes them
  std::vector<uint8_t> rows;  // stored rows, info.stride bytes each, in stored order

  int32_t width() const { return info.width; }
  int32_t rows_count() const { return info.height < 0 ? -info.height : info.height; }
  // Stored row holding top row r.
  uint8_t* top_row(int32_t r) {
    const int32_t stored = info.height < 0 ? r : rows_count() - 1 - r;
    return rows.data() + static_cast<size_t>(stored) * static_cast<size_t>(info.stride);
  }
  const uint8_t* top_row(int32_t r) const { return const_cast<TestDib*>(this)->top_row(r); }

  uint32_t raw(int32_t x, int32_t r) const {
    const uint8_t* p = top_row(r);
    switch (info.bits_per_pixel) {
      case 1: return (p[x / 8] >> (7 - x % 8)) & 1;
      case 4: return x % 2 ? p[x / 2] & 15 : p[x / 2] >> 4;
      case 8: return p[x];
      case 16: return p[2 * x] | (p[2 * x + 1] << 8);
      case 24: return p[3 * x] | (p[3 * x + 1] << 8) | (p[3 * x + 2] << 16);
      default: return p[4 * x] | (p[4 * x + 1] << 8) | (p[4 * x + 2] << 16) | (uint32_t{p[4 * x + 3]} << 24);
    }
  }
  void set_raw(int32_t x, int32_t r, uint32_t v) {
    uint8_t* p = top_row(r);
    switch (info.bits_per_pixel) {
      case 1: p[x / 8] = static_cast<uint8_t>((p[x / 8] & ~(0x80 >> x % 8)) | ((v & 1) << (7 - x % 8))); break;
      case 4:
        p[x / 2] = static_cast<uint8_t>(x % 2 ? (p[x / 2] & 0xF0) | (v & 15) : (p[x / 2] & 0x0F) | ((v & 15) << 4));
        break;
      case 8: p[x] = static_cast<uint8_t>(v); break;
      default:
        for (int i = 0; i < info.bits_per_pixel / 8; ++i)
          p[(info.bits_per_pixel / 8) * x + i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  // The colour the pixel shows: palette entry (black past the palette), 5-5-5 channels
  // widened to 8 bits by repeating their top bits, or the blue, green, red bytes.
  Colour colour(int32_t x, int32_t r) const {
    const uint32_t v = raw(x, r);
    switch (info.bits_per_pixel) {
      case 1: case 4: case 8: {
        const int32_t used = info.palette_size ? info.palette_size : 1 << info.bits_per_pixel;
        if (static_cast<int32_t>(v) >= used) return {};
        return {info.palette[v][0], info.palette[v][1], info.palette[v][2]};
      }
      case 16: {
        auto c = [](uint32_t five) { return static_cast<uint8_t>(five << 3 | five >> 2); };
        return {c(v & 31), c(v >> 5 & 31), c(v >> 10 & 31)};
      }
      default: return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
    }
  }
};

// A bitmap of random pixels and (for 8 bits or fewer) a random palette of palette_size
// entries (0: all 2^bpp). 16-bit pixels may have their unused top bit set and 32-bit pixels
// carry a random fourth byte, neither of which may show.
inline TestDib random_dib(int32_t width, int32_t height, int32_t bpp, bool top_down, uint32_t seed,
                          int32_t palette_size = 0) {
  std::mt19937 rng(seed);
  TestDib d;
  d.info.width = width;
  d.info.height = top_down ? -height : height;
  d.info.bits_per_pixel = bpp;
  d.info.stride = ((width * bpp + 31) / 32) * 4;
  d.info.palette_size = bpp <= 8 ? palette_size : 0;
  d.info.x_pels_per_meter = 2835;
  d.info.y_pels_per_meter = 2836;
  if (bpp <= 8)
    for (int i = 0; i < (1 << bpp); ++i)
      for (int c = 0; c < 3; ++c) d.info.palette[i][c] = static_cast<uint8_t>(rng());
  d.rows.assign(static_cast<size_t>(d.info.stride) * static_cast<size_t>(height), 0);
  for (int32_t r = 0; r < height; ++r)
    for (int32_t x = 0; x < width; ++x) d.set_raw(x, r, static_cast<uint32_t>(rng()));
  return d;
}

// Gives a palette bitmap the gray ramp: entry i = (i, i, i).
inline void make_gray_ramp(TestDib& d) {
  for (int i = 0; i < 256; ++i) d.info.palette[i][0] = d.info.palette[i][1] = d.info.palette[i][2] = static_cast<uint8_t>(i);
}

inline uint8_t luminance(Colour c) { return static_cast<uint8_t>((306 * c.r + 601 * c.g + 117 * c.b) >> 10); }
inline uint8_t average(Colour c) { return static_cast<uint8_t>((c.r + c.g + c.b) / 3); }

// A random gray image buffer (top row first, no padding).
inline std::vector<uint8_t> random_gray(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> g(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (auto& v : g) v = static_cast<uint8_t>(rng());
  return g;
}

}  // namespace rp::test
