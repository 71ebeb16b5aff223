// Autodesk Animator cels and the first frame of Autodesk FLI/FLC animations (read only).
//
// A file is taken when its first 16-bit little-endian word is 0x9119 (a cel: 32-byte header,
// 768-byte palette of 6-bit values, then the pixels top row first), or when the word at byte
// 4 is 0xAF11 (FLI) or 0xAF12 (FLC); anything else is Unsupported. Of an animation, the first
// frame is drawn on a black canvas from its palette, full-frame and delta chunks. The result
// is an 8-bit palette image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_cel(const uint8_t* data, size_t size, Image& image);

}  // namespace rp::raster
