// PNG files through libpng.
//
// Reads every PNG: palette images stay 8-bit palette images (transparency ignored), gray
// without alpha becomes 8-bit gray, colour becomes 24 bits, anything with an alpha channel
// 32 bits; 16-bit samples keep their high byte; interlaced files are read whole; pHYs in
// metres gives the resolution.
// Writes 8-bit gray-ramp images as 8-bit gray, black-and-white 1-bit images as 1-bit gray,
// other palette images as palette PNGs of their depth, 24 bits as RGB and 32 bits as RGBA,
// with pHYs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_png(const uint8_t* data, size_t size, Image& image);
CodecStatus write_png(const Image& image, std::vector<uint8_t>& out);

}  // namespace rp::raster
