// Windows and OS/2 bitmap files.
//
// Reads 1, 4, 8, 16, 24 and 32 bits per pixel, rows bottom-up or top-down, uncompressed,
// with bit-field masks, or run-length coded (RLE8, RLE4). Palette depths stay palette
// images; 16 bits become 24; 32 bits become 32 when an alpha mask is given, else 24.
// Writes palette images at their own depth with their palette, 24-bit images as 24 bits and
// 32-bit images as 24 bits (alpha dropped); resolution as pixels per metre.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_bmp(const uint8_t* data, size_t size, Image& image);
CodecStatus write_bmp(const Image& image, std::vector<uint8_t>& out);

// A device-independent bitmap without file header, as an icon stores it: the info header at
// `header`, the colour table after it, the pixels after the colour table. The header's
// height counts both the colour rows and the 1-bit mask rows below them, so the picture is
// half as high. 32-bit pixels keep their alpha byte. `pixels_end` gets the offset just past
// the colour pixels, where the mask starts.
CodecStatus read_icon_dib(const uint8_t* data, size_t size, size_t header, Image& image,
                          size_t& pixels_end);

}  // namespace rp::raster
