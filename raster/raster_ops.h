// The raster operations: bitmap handles to the library's pixel buffers and back.
//
// Everything that crosses the exported interface as a bitmap passes through here. A caller's
// bitmap is read into a working picture (the shared raster object of the 64 flavour, a
// scratch picture in the classic one), converted there, and copied out; the bitmaps handed
// back are 24-bit bottom-up DIBs, or 8-bit DIBs with the 256-entry gray table.
//
// Gray image buffer: width x height bytes, top row first, no padding, 0 black, 255 white.
// Three-plane buffer: three planes of width x height bytes (red, green, blue), top row first.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/image.h"
#include "ridgepak.h"

namespace rp::raster {

// Pixels per metre for a resolution in pixels per inch: floor(ppi * 10000 / 254 + 0.5), a ppi
// below 1 taken as 96.
int32_t ppm_from_ppi(int32_t ppi);
// Sets the picture's horizontal and vertical resolution (a ppi below 1 is taken as 96).
void set_resolution(Image& image, int32_t ppi);

// Loads a bitmap into `into`: 1, 4 and 8 bits keep their depth and palette, 16, 24 and 32
// bits become 24 bits; rows bottom-up. The resolution `into` held is kept. False (and `into`
// left without pixels) for a refused handle, a picture over kMaxImageBytes, or no memory.
bool load_bitmap(Image& into, HBITMAP bitmap);

// A new bitmap holding the picture as it is: its depth, palette and bottom-up rows, and its
// resolution in pixels per metre (0 when the picture's is below 1, unknown). Null when the
// picture is empty or no bitmap can be made.
HBITMAP bitmap_from_image(const Image& image);

enum class RasterStatus {
  Ok,
  LoadFailed,  // the bitmap could not be read (nothing is shown)
  NoMemory,    // the result buffer could not be allocated (the caller shows its message)
};

// Reads a bitmap as a gray image buffer. A picture that is not a gray ramp is first raised to
// 24 bits; `work` is left holding the 8-bit gray picture at resolution ppi.
RasterStatus gray_from_bitmap(Image& work, HBITMAP bitmap, GrayRule rule, int32_t ppi,
                              std::vector<uint8_t>& gray, int32_t& width, int32_t& height);

// A 24-bit bottom-up bitmap showing a gray image buffer, with resolution fields 0 (callers
// read a decoded stream's resolution from the settings). Null for a side below 1, a missing
// buffer, or when no bitmap can be made.
HBITMAP bitmap_from_gray(const uint8_t* gray, int32_t width, int32_t height);

// Reads a bitmap as a three-plane buffer (every picture raised to 24 bits first).
RasterStatus planes_from_bitmap(Image& work, HBITMAP bitmap, std::vector<uint8_t>& planes,
                                int32_t& width, int32_t& height);

// A 24-bit bottom-up bitmap (resolution 0) showing a three-plane buffer.
HBITMAP bitmap_from_planes(const uint8_t* planes, int32_t width, int32_t height);

// Loads a bitmap into `work` and converts it there to 8-bit gray with the gray table.
bool gray256_image(Image& work, HBITMAP bitmap, GrayRule rule);

// The 8-bit gray bitmap of a bitmap: 256-entry gray table, bottom-up rows, the resolution
// `work` holds. Null when the bitmap cannot be read or made.
HBITMAP gray256_from_bitmap(Image& work, HBITMAP bitmap, GrayRule rule);

}  // namespace rp::raster
