// Feeds arbitrary bytes to the PGX reader.
#include "fuzz/read_fuzzer.h"
#include "raster/codec_pgx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return rp::fuzz::read_and_touch(rp::raster::read_pgx, data, size);
}
