// Bitmap handles: device-independent bitmaps named by opaque handles.
//
// A bitmap is a header (width, signed height, bits per pixel, resolution), a palette for 8
// bits or fewer, and pixel rows padded to 4 bytes: bottom row first when the height is
// positive, top row first when it is negative. 16-bit pixels are 5-5-5 (blue in the low bits,
// the top bit unused); 24-bit pixels are blue, green, red; 32-bit pixels blue, green, red and
// an unused byte.
//
// Handles are keys into a process-wide registry, never addresses: every operation looks the
// handle up first and refuses a null, unknown or deleted one without touching memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ridgepak.h"

namespace rp::platform {

struct DibColor {
  uint8_t b = 0, g = 0, r = 0, reserved = 0;
  friend bool operator==(const DibColor&, const DibColor&) = default;
};

struct DibHeader {
  int32_t width = 0;   // at least 1
  int32_t height = 0;  // rows; positive: stored bottom-up, negative: stored top-down
  int32_t bpp = 0;     // 1, 4, 8, 16, 24 or 32
  int32_t x_ppm = 0;   // resolution in pixels per metre, 0 when unknown
  int32_t y_ppm = 0;
};

// Largest pixel memory a bitmap may have (1 GiB); larger requests fail before allocating.
inline constexpr uint64_t kMaxDibBytes = uint64_t{1} << 30;

// Bytes per stored row: ((width * bpp + 31) / 32) * 4.
inline uint64_t dib_stride(int32_t width, int32_t bpp) {
  return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp) + 31) / 32) * 4;
}
inline uint32_t dib_rows(const DibHeader& h) {
  return h.height < 0 ? 0u - static_cast<uint32_t>(h.height) : static_cast<uint32_t>(h.height);
}
// True when the header describes a bitmap this layer can hold: a supported depth, sides of
// at least one pixel, and at most kMaxDibBytes of pixels (computed in 64 bits).
bool dib_header_ok(const DibHeader& header);

// CreateDIBSection: a new bitmap with zero-filled pixels. For 8 bits or fewer, palette holds
// up to 2^bpp entries (missing ones are black); deeper bitmaps take none. *bits (if given)
// receives the pixel memory, valid until the bitmap is deleted. Null when the header or the
// palette is refused or memory runs out.
HBITMAP create_dib_section(const DibHeader& header, const DibColor* palette, size_t palette_size,
                           uint8_t** bits);

// GetObject: the header and, for 8 bits or fewer, the palette. False for a refused handle.
bool get_object(HBITMAP bitmap, DibHeader* header, std::vector<DibColor>* palette = nullptr);

// GetDIBits: every row of the bitmap converted to `bpp` bits per pixel, stored top row first
// when top_down is set and bottom row first otherwise, each row dib_stride(width, bpp) bytes
// with zero padding. Conversions: to the same depth (rows copied as stored); from a palette
// depth to a deeper palette depth (indices widened, palette kept); to 24 or 32 bits from any
// other depth (palette looked up, 5-bit channels widened by repeating their top bits, the
// fourth byte of 32 bits set to 0).
// A palette index beyond the palette reads as black. *palette (if given) receives 2^bpp
// entries for a palette depth. False for a refused handle, any other conversion, or an `out`
// smaller than the rows.
bool get_dib_bits(HBITMAP bitmap, int32_t bpp, bool top_down, uint8_t* out, size_t out_size,
                  std::vector<DibColor>* palette = nullptr);

// CopyImage: a new bitmap equal to the given one in every respect. Null when refused.
HBITMAP copy_image(HBITMAP bitmap);

// DeleteObject: releases the bitmap; its handle is refused from then on. False when refused.
bool delete_object(HBITMAP bitmap);

// Number of bitmaps alive in this process (tests use it to see that nothing is left behind).
size_t live_bitmap_count();

}  // namespace rp::platform
