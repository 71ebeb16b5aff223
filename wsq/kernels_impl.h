// The kernels' source, compiled once per instruction-set level by wsq/kernels_<level>.cpp
// inside its own namespace (RP_KERNEL_NS). No inline functions of other headers are used
// here: a copy compiled for a wider level must never be shared with another level's code.
//
// Loops run over independent outputs in chunks small enough to stay in registers; each
// output's operations are exactly those of the plain formula, in its order.
#include <cstdint>

#include "wsq/kernels.h"

namespace rp::wsq::RP_KERNEL_NS {
namespace {

constexpr int64_t kChunk = 64;

// Outputs j .. j + W - 1 of taps_across, summed in registers.
template <int W>
inline void taps_block(float* __restrict out, const float* const* in, const float* coef,
                       int taps, int64_t j) {
  float acc[W];
  const float c0 = coef[0];
  const float* __restrict s0 = in[0] + j;
  for (int k = 0; k < W; ++k) acc[k] = c0 * s0[k];
  for (int t = 1; t < taps; ++t) {
    const float c = coef[t];
    const float* __restrict s = in[t] + j;
    for (int k = 0; k < W; ++k) acc[k] += c * s[k];
  }
  for (int k = 0; k < W; ++k) out[j + k] = acc[k];
}

void taps_across(float* __restrict out, const float* const* in, const float* coef, int taps,
                 int64_t count) {
  int64_t j = 0;
  for (; j + kChunk <= count; j += kChunk) taps_block<kChunk>(out, in, coef, taps, j);
  for (; j + 16 <= count; j += 16) taps_block<16>(out, in, coef, taps, j);
  for (; j + 4 <= count; j += 4) taps_block<4>(out, in, coef, taps, j);
  for (; j < count; ++j) taps_block<1>(out, in, coef, taps, j);
}

void pixels_to_float(float* __restrict out, const uint8_t* __restrict in, int64_t n,
                     float m_shift, float r_scale) {
  for (int64_t i = 0; i < n; ++i) out[i] = (static_cast<float>(in[i]) - m_shift) / r_scale;
}

void pixel_stats(const uint8_t* __restrict in, int64_t n, int& lowest, int& highest,
                 uint64_t& sum) {
  // Integer sums are exact in any order: lanes of partial sums, folded at the end.
  uint8_t lo = 255, hi = 0;
  uint64_t total = 0;
  int64_t i = 0;
  while (i < n) {
    // 32-bit partial sums cannot overflow within 2^24 pixels.
    const int64_t stop = n - i > (int64_t{1} << 24) ? i + (int64_t{1} << 24) : n;
    uint32_t part = 0;
    for (; i < stop; ++i) {
      const uint8_t p = in[i];
      lo = p < lo ? p : lo;
      hi = p > hi ? p : hi;
      part += p;
    }
    total += part;
  }
  lowest = lo;
  highest = hi;
  sum = total;
}

void float_to_pixels(uint8_t* __restrict out, const float* __restrict in, int64_t n,
                     float m_shift, float r_scale) {
  for (int64_t i = 0; i < n; ++i) {
    float v = r_scale * in[i] + m_shift;
    v = static_cast<float>(static_cast<double>(v) + 0.5);
    float clamped = v > 255.0f ? 255.0f : v;
    clamped = clamped >= 0.0f ? clamped : 0.0f;
    out[i] = static_cast<uint8_t>(static_cast<int32_t>(clamped));
  }
}

void float_range(const float* __restrict in, int64_t n, float& lowest, float& highest) {
  // Per-lane extremes, then folded: the extremes of a set do not depend on the order (a
  // zero's sign aside, which no later step looks at).
  constexpr int kLanes = 16;
  float lo[kLanes], hi[kLanes];
  for (int k = 0; k < kLanes; ++k) lo[k] = lowest, hi[k] = highest;
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (int k = 0; k < kLanes; ++k) {
      const float v = in[i + k];
      lo[k] = v < lo[k] ? v : lo[k];
      hi[k] = v > hi[k] ? v : hi[k];
    }
  for (; i < n; ++i) {
    const float v = in[i];
    lo[0] = v < lo[0] ? v : lo[0];
    hi[0] = v > hi[0] ? v : hi[0];
  }
  for (int k = 0; k < kLanes; ++k) {
    lowest = lo[k] < lowest ? lo[k] : lowest;
    highest = hi[k] > highest ? hi[k] : highest;
  }
}

bool quantize_row(int16_t* __restrict out, const float* __restrict in, int64_t n, float Q,
                  float h) {
  // Above h the index is the double (v - h) / Q + 1 truncated toward zero; (v - h) / Q is not
  // negative there and adding 1 is exact, so it equals the float quotient truncated, plus 1,
  // and it fits 16 bits exactly when the quotient is below 32767. Below -h likewise, mirrored.
  // Not a number: neither side, out of range. Chunks are stored only when all of their values
  // fit, so nothing is written at or after a failing value's chunk.
  int16_t chunk[kChunk];
  for (int64_t j = 0; j < n; j += kChunk) {
    const int64_t m = n - j < kChunk ? n - j : kChunk;
    bool ok = true;
    for (int64_t i = 0; i < m; ++i) {
      const float v = in[j + i];
      const float up = (v - h) / Q;
      const float down = (v + h) / Q;
      const bool above = v > h;
      const bool below = v < -h;
      const bool zero = -h <= v && v <= h;
      ok &= zero || (above && up < 32767.0f) || (below && down > -32768.0f);
      const float up_c = up < 32767.0f ? up : 32767.0f;
      const float down_c = down > -32768.0f ? down : -32768.0f;
      const int32_t iu = static_cast<int32_t>(up_c >= 0.0f ? up_c : 0.0f) + 1;
      const int32_t id = static_cast<int32_t>(down_c <= 0.0f ? down_c : 0.0f) - 1;
      chunk[i] = static_cast<int16_t>(above ? iu : (below ? id : 0));
    }
    if (!ok) return false;
    for (int64_t i = 0; i < m; ++i) out[j + i] = chunk[i];
  }
  return true;
}

void unquantize_row(float* __restrict out, const int16_t* __restrict in, int64_t n, float c,
                    float q, double half_z) {
  for (int64_t i = 0; i < n; ++i) {
    const int16_t v = in[i];
    const float fv = static_cast<float>(v);
    const float scaled_pos = (fv - c) * q;
    const float scaled_neg = (fv + c) * q;
    const float pos = static_cast<float>(static_cast<double>(scaled_pos) + half_z);
    const float neg = static_cast<float>(static_cast<double>(scaled_neg) - half_z);
    out[i] = v > 0 ? pos : (v < 0 ? neg : 0.0f);
  }
}

}  // namespace

extern const Kernels kKernels;
const Kernels kKernels = {taps_across,     pixels_to_float, pixel_stats,   float_to_pixels,
                          float_range,     quantize_row,    unquantize_row};

}  // namespace rp::wsq::RP_KERNEL_NS
