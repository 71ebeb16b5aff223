// Enhanced metafiles (read only): played onto a 24-bit picture on white.
//
// Size: the header's frame (in hundredths of a millimetre) at the reference device's
// resolution (its size in pixels over its size in millimetres, or micrometres when the header
// gives them), so that a bitmap drawn one logical unit to a device pixel comes back pixel for
// pixel at its place; the picture records that resolution. A header whose frame is empty
// falls back to its bounds (device pixels) at 96 pixels per inch. The area that happens to be
// drawn does not change the size.
//
// Coordinates go through the world transform, the map mode with the window and viewport,
// then from reference device pixels to the picture (less the frame's corner). What is drawn
// and how closely: see codec_wmf_canvas.h (EMF+ comments are skipped; the plain records that
// dual files carry are drawn). Playing stops at the end record, at the end of the data, or at
// a record whose length does not fit; a file whose drawing would cost more than its work
// budget is refused (Unsupported).
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_emf(const uint8_t* data, size_t size, Image& image);

// True when the bytes start with an enhanced metafile header record.
bool looks_like_emf(const uint8_t* data, size_t size);

// Reads either kind of metafile, chosen by its content.
CodecStatus read_metafile(const uint8_t* data, size_t size, Image& image);

}  // namespace rp::raster
