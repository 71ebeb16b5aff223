// A picture held by the library in memory, in the layout of a device-independent bitmap:
// rows stored bottom-up and padded to 4 bytes, 1, 4, 8, 24 or 32 bits per pixel (24: blue,
// green, red; 32: blue, green, red, alpha), a palette for 8 bits or fewer, and a resolution.
// The picture codecs read into and write from this form; bitmap handles convert to and from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rp::raster {

struct Rgbq {
  uint8_t b = 0, g = 0, r = 0, reserved = 0;
  friend bool operator==(const Rgbq&, const Rgbq&) = default;
};

// Largest pixel buffer an image may have: 2^28 bytes (for example 9459 x 9459 at 24 bits).
inline constexpr uint64_t kMaxImageBytes = uint64_t{1} << 28;

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
  std::vector<uint8_t> bits;   // height rows of stride() bytes, bottom row first
  std::vector<Rgbq> palette;   // bpp <= 8 only
  int32_t xdpi = 96;
  int32_t ydpi = 96;
  // Set by the readers when the file records a resolution; otherwise xdpi and ydpi hold the
  // default above.
  bool resolution_recorded = false;
  // EXIF/TIFF orientation the file records, 1 to 8 (1 when none). Readers that apply it
  // still report it.
  int32_t orientation = 1;
  // Writers record the resolution exactly as the image holds it: none where
  // resolution_recorded is false. Left false, they keep their long-standing form (the
  // resolution, default 96 included, in every format whose writer always wrote one).
  bool exact_resolution = false;
  bool omits_resolution() const { return exact_resolution && !resolution_recorded; }

  bool valid() const { return width > 0 && height > 0 && !bits.empty(); }
  size_t stride() const { return stride_for(width, bpp); }
  // Row y counted from the bottom of the picture.
  uint8_t* row(int32_t y) { return bits.data() + static_cast<size_t>(y) * stride(); }
  const uint8_t* row(int32_t y) const { return bits.data() + static_cast<size_t>(y) * stride(); }
  // Row r counted from the top.
  uint8_t* top_row(int32_t r) { return row(height - 1 - r); }
  const uint8_t* top_row(int32_t r) const { return row(height - 1 - r); }

  static size_t stride_for(int32_t width, int32_t bpp) {
    return ((static_cast<size_t>(width) * static_cast<size_t>(bpp) + 31) / 32) * 4;
  }
};

// Makes a zero-filled image; 1, 4 and 8 bits get a gray palette of 2, 16 or 256 entries
// (entry i = i * 255 / (entries - 1)). Fails (false, image left empty) for a side below 1,
// an unsupported depth, or more than kMaxImageBytes of pixels.
bool create_image(Image& image, int32_t width, int32_t height, int32_t bpp);

// How colour becomes gray.
enum class GrayRule {
  Luminance,  // (306 R + 601 G + 117 B) >> 10
  Average,    // (R + G + B) / 3
};
uint8_t gray_level(uint8_t red, uint8_t green, uint8_t blue, GrayRule rule = GrayRule::Luminance);

// A palette image whose every palette entry i is (i, i, i).
bool is_gray_ramp(const Image& image);

// Pixel value at column x of a stored row, for 1, 4 and 8 bits (a palette index).
inline uint8_t palette_index(const uint8_t* row, int32_t x, int32_t bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// Raises any image to 24 bits per pixel (palette images are looked up; 32 bits drops alpha).
bool increase_bpp_to_24(Image& image);

// Makes an 8-bit gray image with the gray palette: a 24- or 32-bit pixel becomes the gray
// level of its colour; a palette image has each palette entry replaced by its gray level and
// its pixels widened to 8 bits through the palette.
bool convert_to_gray(Image& image, GrayRule rule);

}  // namespace rp::raster
