// JPEG (JFIF) files through libjpeg.
//
// Reads gray files as 8-bit gray and everything else as 24 bits (CMYK and YCCK through their
// inverted-ink form as written with an Adobe marker); the JFIF density gives the resolution.
// Writes 8-bit gray-ramp images as gray and every other image as YCbCr colour, baseline, at
// the given quality (1 to 100), with the resolution in dots per inch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

inline constexpr int kDefaultJpegQuality = 90;

CodecStatus read_jpeg(const uint8_t* data, size_t size, Image& image);
CodecStatus write_jpeg(const Image& image, std::vector<uint8_t>& out, int quality = kDefaultJpegQuality);

}  // namespace rp::raster
