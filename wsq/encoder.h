// The WSQ encoder: an 8-bit gray image in, a complete WSQ stream out.
#pragma once

#include <cstdint>

#include "wsq/tables.h"
#include "wsq/trees.h"

namespace rp::wsq {

// Image sizes the encoder takes. The analysis filters need every tree node at least 5
// samples long, which holds exactly from 65 pixels on; the frame header stores 16-bit
// sides; the pixel cap bounds the working memory (about 6 bytes a pixel at the peak) and is
// the decoder's, so that the library writes no stream it would refuse to read.
inline constexpr int32_t kMinEncodeSide = 65;
inline constexpr int32_t kMaxEncodeSide = 65535;
inline constexpr int64_t kMaxEncodePixels = int64_t{1} << 27;

// Everything one encode works on; nothing survives the call.
struct EncoderContext {
  WaveletTree w_tree{};
  SubbandTree q_tree{};
  QuantParams quant{};
};

// Encodes width x height pixels (rows top to bottom) at r bits per pixel. depth is
// informational: the stream records 8. software goes into the frame header (11280 or 11281).
// On success *odata is a malloc'ed buffer of width x height bytes whose first *olen bytes
// are the stream, and the result is 0. On failure the result is a negative code, one
// diagnostic line has been printed and *odata and *olen are untouched:
//   -10 fdata, -12 wsq_data, -13 huff_buf not allocated; -11 block sizes do not add up;
//   -14 image size outside 65 .. 65535 a side or above kMaxEncodePixels; -15 bit rate not
//   a finite number; -16 null pixels or outputs; -32/-33 the stream does not fit width x
//   height bytes; codes of the stages and segment writers.
[[nodiscard]] int wsq_encode_1(uint8_t** odata, int32_t* olen, float r, const uint8_t* idata,
                               int32_t width, int32_t height, int32_t depth, int32_t ppi,
                               const char* comment, uint16_t software);

}  // namespace rp::wsq
