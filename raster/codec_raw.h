// Camera raw files through LibRaw (read only).
//
// The raw data is developed with LibRaw's defaults (camera white balance where the file
// gives one, sRGB output, 8 bits) into a 24-bit image, or 8-bit gray for one-colour sensors.
// A file declaring more raw pixels than its bytes can code is refused (BadSize) before LibRaw
// unpacks it; LibRaw's buffers and the time between its steps are limited.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_raw(const uint8_t* data, size_t size, Image& image);

}  // namespace rp::raster
