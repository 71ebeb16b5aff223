// Group 4 decoder on arbitrary streams. Input: width - 1 and height - 1 as two big-endian
// 16-bit numbers (reduced to at most 4096 x 2048), then the stream. A stream that decodes to
// every line must survive a round trip through the encoder unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "type8/g4_decode.h"
#include "type8/g4_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rp::type8;
  if (size < 4) return 0;
  const int32_t width = 1 + ((data[0] << 8 | data[1]) % 4096);
  const int32_t height = 1 + ((data[2] << 8 | data[3]) % 2048);
  const size_t bytes = (static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(height);
  std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
  std::memset(out.get(), 0, bytes);
  G4Decoded done;
  if (group4_decompress(data + 4, size - 4, width, height, out.get(), bytes, &done) != kG4Ok) return 0;
  volatile unsigned touch = 0;
  for (size_t i = 0; i < bytes; ++i) touch = touch + out[i];
  if (done.lines != height) return 0;

  std::vector<uint8_t> stream;
  size_t length = 0;
  if (group4_compress(out.get(), bytes, width, height, &stream, &length) != kG4Ok) std::abort();
  std::unique_ptr<uint8_t[]> again(new uint8_t[bytes]);
  if (group4_decompress(stream.data(), length, width, height, again.get(), bytes, &done) != kG4Ok ||
      done.lines != height || std::memcmp(out.get(), again.get(), bytes) != 0)
    std::abort();
  return 0;
}
