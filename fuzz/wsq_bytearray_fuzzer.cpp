// Feeds arbitrary bytes to the 64-bit library's exports that take a WSQ byte array from the
// caller: CreateBMPFromWSQByteArray (decode, comment scan, bitmap) and WSQ_decode_stream
// (decode, comment pass, handed-out buffers). The exports are linked in directly.
#include <cstddef>
#include <cstdint>

#include "fuzz/quiet.h"
#include "ridgepak.h"
#include "wsq/decoder.h"

namespace {

// The exports decode frames of up to 2^27 pixels; keep each run short by passing over inputs
// whose frame header asks for more than a million pixels. The frame is found by the
// decoder's own walk (tables read by their contents, not only their length fields); an input
// that walk refuses fails the same way in the exports.
bool frame_small_enough(const uint8_t* data, size_t size) {
  rp::wsq::DecodeContext ctx;
  const uint8_t* cur = data;
  if (rp::wsq::read_frame(ctx, cur, data + size)) return true;
  return int64_t{ctx.frm.width} * ctx.frm.height <= (int64_t{1} << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  silence_diagnostics_once();
  if (size > INT32_MAX || !frame_small_enough(data, size)) return 0;
  const auto len = static_cast<int32_t>(size);

  if (HBITMAP bmp = CreateBMPFromWSQByteArray(data, len)) {
    RidgepakBitmapInfo info;
    if (ReadDIBInfo(bmp, &info)) {
      // Touch every stored byte so that a short bitmap shows.
      const int32_t rows = info.height < 0 ? -info.height : info.height;
      static uint8_t buffer[3 << 20];
      const int64_t bytes = int64_t{info.stride} * rows;
      if (bytes <= static_cast<int64_t>(sizeof buffer)) {
        ReadDIBPixels(bmp, buffer, static_cast<int32_t>(sizeof buffer));
        unsigned sum = 0;
        for (int64_t i = 0; i < bytes; ++i) sum += buffer[i];
        volatile unsigned sink = sum;
        (void)sink;
      }
    }
  }

  // The stream function keeps what it hands out until its next call: each run passes back
  // the previous run's buffers, as a caller does.
  static uint8_t* pixels = nullptr;
  static char* comment = nullptr;
  int32_t width = 0, height = 0, ppi = 0;
  WSQ_decode_stream(data, len, &pixels, &width, &height, &ppi, &comment);
  if (pixels) {
    unsigned sum = 0;
    for (int64_t i = 0; i < int64_t{width} * height; ++i) sum += pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
  }
  if (comment) {
    volatile size_t n = 0;
    while (comment[n]) n = n + 1;
  }
  return 0;
}
