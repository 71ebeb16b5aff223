// Sun raster files: standard, old and RGB-ordered layouts, plain or byte-run coded.
//
// Reads 1 bit (1 = black unless a colour map says otherwise), 8 bits (colour map or gray),
// 24 and 32 bits (the pad byte of 32 bits is dropped: 24-bit result).
// Writes palette images as 8 bits with a colour map and 24/32-bit images as 24 bits, in the
// standard (uncompressed) layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_ras(const uint8_t* data, size_t size, Image& image);
CodecStatus write_ras(const Image& image, std::vector<uint8_t>& out);

}  // namespace rp::raster
