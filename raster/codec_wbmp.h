// Wireless bitmap files, type 0 (one bit per pixel, 1 = white, rows padded to a byte).
//
// Reads into a 1-bit image with the palette black, white. Writes any image as type 0: a pixel
// is white when its gray level (luminance rule) is 128 or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_wbmp(const uint8_t* data, size_t size, Image& image);
CodecStatus write_wbmp(const Image& image, std::vector<uint8_t>& out);

}  // namespace rp::raster
