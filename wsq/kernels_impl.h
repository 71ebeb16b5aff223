// The kernels' source, compiled once per instruction-set level by wsq/kernels_<level>.cpp
// inside its own namespace (RP_KERNEL_NS). No inline functions of other headers are used
// here: a copy compiled for a wider level must never be shared with another level's code.
//
// Loops run over independent outputs in chunks small enough to stay in registers; each
// output's operations are exactly those of the plain formula, in its order.
#include <cstdint>

#include "wsq/kernels.h"

// Vectors wider than the level's registers are passed between inlined internal functions
// only: no calling convention is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace rp::wsq::RP_KERNEL_NS {
namespace {

constexpr int64_t kChunk = 64;

// Outputs j .. j + W - 1 of taps_across, summed in registers (the plain form).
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

#ifdef RP_KERNEL_PLAIN
void taps_across(float* __restrict out, const float* const* in, const float* coef, int taps,
                 int64_t count) {
  for (int64_t j = 0; j < count; ++j) taps_block<1>(out, in, coef, taps, j);
}
#else
// The same sums on vectors of the compiler's generic vector type, lowered to the widest
// registers of the level: element-wise products and sums, each lane exactly the plain ones.
template <int L>
struct Vec {
  typedef float type __attribute__((vector_size(4 * L)));
  static type load(const float* p) {
    type v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(float* p, type v) { __builtin_memcpy(p, &v, sizeof v); }
};

// Outputs j .. j + N * L - 1, in N vectors of L lanes.
template <int L, int N>
inline void taps_vectors(float* out, const float* const* in, const float* coef, int taps,
                         int64_t j) {
  using V = Vec<L>;
  typename V::type acc[N];
  const float* s0 = in[0] + j;
  for (int n = 0; n < N; ++n) acc[n] = coef[0] * V::load(s0 + n * L);
  for (int t = 1; t < taps; ++t) {
    const float c = coef[t];
    const float* s = in[t] + j;
    for (int n = 0; n < N; ++n) acc[n] += c * V::load(s + n * L);
  }
  for (int n = 0; n < N; ++n) V::store(out + j + n * L, acc[n]);
}

void taps_across(float* __restrict out, const float* const* in, const float* coef, int taps,
                 int64_t count) {
  int64_t j = 0;
  for (; j + 64 <= count; j += 64) taps_vectors<16, 4>(out, in, coef, taps, j);
  for (; j + 16 <= count; j += 16) taps_vectors<16, 1>(out, in, coef, taps, j);
  for (; j + 4 <= count; j += 4) taps_vectors<4, 1>(out, in, coef, taps, j);
  for (; j < count; ++j) taps_block<1>(out, in, coef, taps, j);
}
#endif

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
      const bool above = v > h;
      const bool below = v < -h;
      const bool zero = -h <= v && v <= h;
      // One quotient, of the side the value lies on (the other is never used).
      const float quotient = (above ? v - h : v + h) / Q;
      const float up = quotient;
      const float down = quotient;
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
    // (c - C) * Q + Z / 2 above 0, (c + C) * Q - Z / 2 below: one product of the value's
    // side, then a double sum (subtracting Z / 2 is adding -Z / 2, exactly).
    const int16_t v = in[i];
    const float fv = static_cast<float>(v);
    const float scaled = (v > 0 ? fv - c : fv + c) * q;
    const double shift = v > 0 ? half_z : -half_z;
    const float value = static_cast<float>(static_cast<double>(scaled) + shift);
    out[i] = v != 0 ? value : 0.0f;
  }
}

}  // namespace

extern const Kernels kKernels;
const Kernels kKernels = {taps_across,     pixels_to_float, pixel_stats,   float_to_pixels,
                          float_range,     quantize_row,    unquantize_row};

}  // namespace rp::wsq::RP_KERNEL_NS
