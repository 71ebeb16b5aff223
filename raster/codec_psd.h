// Photoshop documents, PSD and the large form PSB (read only): the merged picture that
// follows the layers, raw or PackBits coded.
//
// Bitmap mode becomes a 1-bit image (1 = black); gray, duotone and multichannel documents
// 8-bit gray (first channel); indexed documents 8-bit palette images; RGB 24 bits, or 32
// with a fourth (alpha) channel; CMYK 24 bits. 16-bit samples keep their high byte. Lab,
// 32-bit samples and ZIP-coded data are Unsupported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_psd(const uint8_t* data, size_t size, Image& image);

}  // namespace rp::raster
