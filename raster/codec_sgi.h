// SGI image files (the ".rgb" family): verbatim or run-length coded, one or two bytes per
// sample, 1 to 4 channels.
//
// Reads 1 channel as 8-bit gray, 2 (gray, alpha) and 4 (red, green, blue, alpha) as 32 bits,
// 3 as 24 bits; two-byte samples keep their high byte. Colour-map files are refused.
// Writes gray-ramp images with 1 channel, 32-bit images with 4, all others with 3, one byte
// per sample, run-length coded unless `verbatim`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_sgi(const uint8_t* data, size_t size, Image& image);
CodecStatus write_sgi(const Image& image, std::vector<uint8_t>& out, bool verbatim = false);

}  // namespace rp::raster
