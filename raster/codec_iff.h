// Amiga IFF pictures: ILBM (bit planes) and PBM (one byte a pixel) forms (read only).
//
// Up to 8 planes become an 8-bit palette image (the CMAP, or a gray ramp without one;
// extra-half-brite adds the 32 half-bright colours); hold-and-modify (6 or 8 planes) and 24
// or 32 planes become 24 bits. A mask plane is skipped. Plain or ByteRun1 coded bodies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_iff(const uint8_t* data, size_t size, Image& image);

}  // namespace rp::raster
