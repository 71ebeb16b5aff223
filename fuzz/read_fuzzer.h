// Shared body of the picture reader fuzz targets: run the reader, touch every pixel and
// palette entry of a picture it accepts (so that unset memory is used and seen).
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/codec_common.h"

namespace rp::fuzz {

inline int touch(const raster::Image& image) {
  unsigned sum = 0;
  for (uint8_t b : image.bits) sum += b;
  for (const raster::Rgbq& e : image.palette) sum += e.r + e.g + e.b;
  return sum == 0xFFFFFFFFu ? 1 : 0;
}

template <class Read>
int read_and_touch(Read read, const uint8_t* data, size_t size) {
  raster::Image image;
  if (read(data, size, image) != raster::CodecStatus::Ok) return 0;
  return touch(image);
}

}  // namespace rp::fuzz
