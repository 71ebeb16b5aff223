// Targa files: colour-mapped, true-colour and gray, uncompressed or run-length coded.
//
// Reads 8-bit colour-mapped (15/16/24/32-bit map entries), 15/16/24/32-bit true colour and
// 8/16-bit gray (16: gray and alpha), with either origin and either horizontal direction.
// 15/16 bits become 24; 32 bits stay 32 when the descriptor announces alpha bits, else 24;
// gray with alpha becomes 32.
// Writes gray-ramp images as 8-bit gray, other palette images as 8-bit colour-mapped with
// 24-bit entries, 24 and 32 bits as they are; bottom-left origin, optional run-length coding
// (packets never cross rows), and the version 2 footer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_tga(const uint8_t* data, size_t size, Image& image);
CodecStatus write_tga(const Image& image, std::vector<uint8_t>& out, bool rle = false);

}  // namespace rp::raster
