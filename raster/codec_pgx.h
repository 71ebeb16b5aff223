// PGX files: one gray component, "PG", byte order (ML big-endian, LM little-endian), an
// optional sign, the precision in bits, width and height, then the samples (1, 2 or 4 bytes
// each for precisions up to 8, 16 and 32).
//
// Reads into 8-bit gray: signed samples are offset by half their range, precisions above 8
// keep their top 8 bits, precisions below 8 are stretched to 0..255.
// Writes 8-bit gray (the gray level of each pixel, luminance rule) as "PG ML + 8".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_pgx(const uint8_t* data, size_t size, Image& image);
CodecStatus write_pgx(const Image& image, std::vector<uint8_t>& out);

}  // namespace rp::raster
