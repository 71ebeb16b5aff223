// MNG and JNG files through libmng.
//
// Reads the first frame an MNG or JNG file shows, composed at the full frame size, into 24
// bits, and stops there: loops run once, a TERM chunk repeats nothing, and libmng gets at
// most a few seconds, whatever the file asks for. Writes a one-frame MNG: an MHDR, one PNG-style image (8-bit gray for gray-ramp
// images, 8-bit RGB otherwise; alpha dropped) and MEND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

CodecStatus read_mng(const uint8_t* data, size_t size, Image& image);
CodecStatus write_mng(const Image& image, std::vector<uint8_t>& out);

}  // namespace rp::raster
