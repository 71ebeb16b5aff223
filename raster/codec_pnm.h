// The whole portable any-map family, plain and raw (P1 to P6), as the general picture kit
// reads and writes it (the library's own small PBM/PGM/PPM codec is raster/pnm.h).
//
// Reads any header (comments wherever blanks may stand, any blanks), maximum values up to
// 65535 (samples scaled to 0..255, two-byte samples big-endian): bitmaps become 1-bit images
// (palette white, black), gray maps 8-bit gray, pixmaps 24 bits.
// Writes black-and-white 1-bit images as P4, gray-ramp images as P5, all others as P6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_pnm(const uint8_t* data, size_t size, Image& image);
CodecStatus write_pnm(const Image& image, std::vector<uint8_t>& out);

}  // namespace rp::raster
