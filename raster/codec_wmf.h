// Windows metafiles (read only): played onto a 24-bit picture on white.
//
// Size: a placeable metafile is drawn over its bounding box, which becomes a picture of
// (box width / units per inch) x (box height / units per inch) inches at 96 pixels per inch
// (units per inch 0 counts as 96, so the box is in pixels). A plain metafile without the
// placeable header states no size; its first window extent is taken as pixels at 96 pixels
// per inch, and one that sets no window extent is refused (Unsupported). The picture records
// 96 pixels per inch.
//
// The drawing is mapped from the window the file sets (its bounding box until it sets one)
// onto the whole picture; viewport and map-mode records are left to the player, as when a
// metafile is played into a rectangle. What is drawn and how closely: see
// codec_wmf_canvas.h. Playing stops at the end record, at the end of the data, or at a
// record whose length does not fit; a file whose drawing would cost more than its work
// budget is refused (Unsupported).
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_wmf(const uint8_t* data, size_t size, Image& image);

// True when the bytes start like a Windows metafile: the placeable key, or a plain header
// (type 1 or 2, header size 9 words, version 0x100 or 0x300).
bool looks_like_wmf(const uint8_t* data, size_t size);

}  // namespace rp::raster
