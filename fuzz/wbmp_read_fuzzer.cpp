// Feeds arbitrary bytes to the WBMP reader; every pixel of a picture it accepts is touched.
#include <cstddef>
#include <cstdint>

#include "raster/codec_wbmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rp::raster::Image image;
  if (rp::raster::read_wbmp(data, size, image) != rp::raster::CodecStatus::Ok) return 0;
  unsigned sum = 0;
  for (uint8_t b : image.bits) sum += b;
  for (const rp::raster::Rgbq& e : image.palette) sum += e.r + e.g + e.b;
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
