// GIF files through giflib.
//
// Reads the first image of the file at its own size into an 8-bit palette image (its local
// colour map, else the global one, else a gray ramp); interlaced rows are put in place.
// Writes one image: palette images with their palette; 24/32-bit images with an exact
// palette when they hold 256 colours or fewer, else with a median-cut palette of 256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_gif(const uint8_t* data, size_t size, Image& image);
CodecStatus write_gif(const Image& image, std::vector<uint8_t>& out);

}  // namespace rp::raster
