// Feeds arbitrary bytes to the enhanced metafile player.
#include "fuzz/read_fuzzer.h"
#include "raster/codec_emf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return rp::fuzz::read_and_touch(rp::raster::read_emf, data, size);
}
