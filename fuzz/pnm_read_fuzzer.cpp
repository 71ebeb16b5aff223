// Feeds arbitrary bytes to the three small PBM/PGM/PPM readers and to the general any-map
// reader; every sample of what they accept is touched.
#include <vector>

#include "fuzz/read_fuzzer.h"
#include "raster/codec_pnm.h"
#include "raster/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned sum = 0;
  for (auto read : {rp::raster::read_pbm, rp::raster::read_pgm, rp::raster::read_ppm}) {
    std::vector<uint8_t> planes;
    int32_t width = 0, height = 0;
    if (read(data, size, planes, width, height) != 1) continue;
    if (planes.size() != 3 * static_cast<size_t>(width) * static_cast<size_t>(height)) __builtin_trap();
    for (uint8_t b : planes) sum += b;
  }
  return (sum == 0xFFFFFFFFu) + rp::fuzz::read_and_touch(rp::raster::read_pnm, data, size);
}
