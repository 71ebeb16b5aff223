// PCX files (version 5 and earlier), run-length coded or not.
//
// Reads 1 bit in 1 to 4 planes, 2 and 4 bits in one plane (palette images with the
// 16-entry header palette; one 1-bit plane is black and white), 8 bits in one plane (256
// entry palette after the pixels, gray when absent), and 8 bits in 3 or 4 planes (24 and 32
// bits).
// Writes palette images as 8 bits with the 256-entry palette and 24/32-bit images as three
// 8-bit planes (alpha dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_pcx(const uint8_t* data, size_t size, Image& image);
CodecStatus write_pcx(const Image& image, std::vector<uint8_t>& out);

}  // namespace rp::raster
