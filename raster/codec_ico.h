// Windows icon and cursor files (read only).
//
// Of the images in the file, the largest is read (the first of equals, the deepest first when
// sizes tie). A PNG image is read by the PNG codec; a bitmap image becomes 32 bits, its
// alpha taken from its own alpha bytes (32-bit images whose alpha is not all 0) or else from
// the 1-bit mask (set bit: transparent).
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_ico(const uint8_t* data, size_t size, Image& image);

}  // namespace rp::raster
