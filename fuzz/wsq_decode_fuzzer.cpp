// Decodes arbitrary bytes as a WSQ stream: no input may crash the decoder, make it read or
// write out of bounds, leak or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/quiet.h"
#include "wsq/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  silence_diagnostics_once();
  if (size > INT32_MAX) return 0;
  // Frames of up to a million pixels reach every decoding path and keep each run short.
  const rp::wsq::DecodeLimits limits{int64_t{1} << 20};
  uint8_t* pixels = nullptr;
  int32_t width, height, depth, ppi, lossy, encoder, software;
  if (rp::wsq::wsq_decode_mem(pixels, width, height, depth, ppi, lossy, encoder, software, data,
                              static_cast<int32_t>(size), limits) == 0) {
    // Touch every output pixel so that a short buffer shows.
    unsigned sum = 0;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) sum += pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
    std::free(pixels);
  }
  return 0;
}
