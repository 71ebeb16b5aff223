// Feeds arbitrary bytes to the Amiga IFF reader.
#include "fuzz/read_fuzzer.h"
#include "raster/codec_iff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return rp::fuzz::read_and_touch(rp::raster::read_iff, data, size);
}
