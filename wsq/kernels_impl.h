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

// L floats in one value of the compiler's generic vector type (lowered to the level's
// registers), loaded and stored at any alignment.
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
// Here N vectors of L lanes: outputs pos[n] .. pos[n] + L - 1 for each n.
template <int L, int N>
inline void taps_vectors_at(float* out, const float* const* in, const float* coef, int taps,
                            const int64_t* pos) {
  using V = Vec<L>;
  typename V::type acc[N];
  const float* s0 = in[0];
  for (int n = 0; n < N; ++n) acc[n] = coef[0] * V::load(s0 + pos[n]);
  for (int t = 1; t < taps; ++t) {
    const float c = coef[t];
    const float* s = in[t];
    for (int n = 0; n < N; ++n) acc[n] += c * V::load(s + pos[n]);
  }
  for (int n = 0; n < N; ++n) V::store(out + pos[n], acc[n]);
}

// Outputs j .. j + N * L - 1, in N vectors of L lanes.
template <int L, int N>
inline void taps_vectors(float* out, const float* const* in, const float* coef, int taps,
                         int64_t j) {
  int64_t pos[N];
  for (int n = 0; n < N; ++n) pos[n] = j + n * L;
  taps_vectors_at<L, N>(out, in, coef, taps, pos);
}

// Outputs j .. count - 1, fewer than 4 * L of them, all in one go: at least L outputs take
// up to four vectors of L lanes, the last one ending at count (it may cover outputs of the
// one before: they are computed again, to the same bits, as out does not overlap the
// inputs); fewer take narrower vectors, then single sums. One call keeps several independent
// sums in flight where vectors one after another would each wait for its own chain of sums.
template <int L>
inline void taps_rest(float* out, const float* const* in, const float* coef, int taps,
                      int64_t j, int64_t count) {
  if (count >= L) {
    const int64_t last = count - L;
    int64_t pos[4];
    for (int n = 0; n < 4; ++n) pos[n] = j + n * L < last ? j + n * L : last;
    switch ((count - j + L - 1) / L) {
      case 1: taps_vectors_at<L, 1>(out, in, coef, taps, pos); return;
      case 2: taps_vectors_at<L, 2>(out, in, coef, taps, pos); return;
      case 3: taps_vectors_at<L, 3>(out, in, coef, taps, pos); return;
      default: taps_vectors_at<L, 4>(out, in, coef, taps, pos); return;
    }
  }
  if constexpr (L > 4) {
    taps_rest<L / 2>(out, in, coef, taps, j, count);
  } else {
    for (; j < count; ++j) taps_block<1>(out, in, coef, taps, j);
  }
}

// Vectors of the level's register width: wider generic vectors are split by the compiler
// into pieces assembled through memory (each coefficient broadcast by single-float stores and
// every sum spilled), several times slower than the loads and products themselves.
#ifdef RP_KERNEL_LANES
constexpr int kLanes = RP_KERNEL_LANES;
#else
constexpr int kLanes = 4;
#endif

void taps_across(float* __restrict out, const float* const* in, const float* coef, int taps,
                 int64_t count) {
  int64_t j = 0;
  for (; j + 4 * kLanes <= count; j += 4 * kLanes)
    taps_vectors<kLanes, 4>(out, in, coef, taps, j);
  if (j < count) taps_rest<kLanes>(out, in, coef, taps, j, count);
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

#ifdef RP_KERNEL_PLAIN
void float_range(const float* __restrict in, int64_t n, float& lowest, float& highest) {
  for (int64_t i = 0; i < n; ++i) {
    const float v = in[i];
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
  }
}

void copy_block(float* __restrict dst, int64_t dst_pitch, const float* __restrict src,
                int64_t src_pitch, int64_t rows, int64_t cols) {
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) dst[r * dst_pitch + c] = src[r * src_pitch + c];
}
#else
// Per-lane extremes, then folded: the extremes of a set do not depend on the order (a zero's
// sign aside, which no later step looks at).
void float_range(const float* __restrict in, int64_t n, float& lowest, float& highest) {
  using V = Vec<kLanes>;
  V::type lo = V::type{} + lowest, hi = V::type{} + highest;
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const V::type v = V::load(in + i);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  for (int k = 0; k < kLanes; ++k) {
    lowest = lo[k] < lowest ? lo[k] : lowest;
    highest = hi[k] > highest ? hi[k] : highest;
  }
  for (; i < n; ++i) {
    const float v = in[i];
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
  }
}

void copy_block(float* __restrict dst, int64_t dst_pitch, const float* __restrict src,
                int64_t src_pitch, int64_t rows, int64_t cols) {
  using V = Vec<kLanes>;
  for (int64_t r = 0; r < rows; ++r) {
    const float* s = src + r * src_pitch;
    float* d = dst + r * dst_pitch;
    int64_t c = 0;
    for (; c + kLanes <= cols; c += kLanes) V::store(d + c, V::load(s + c));
    for (; c < cols; ++c) d[c] = s[c];
  }
}
#endif

// One value of quantize_row: false when its index does not fit 16 bits or it is not a number.
// Above h the index is the double (v - h) / Q + 1 truncated toward zero; (v - h) / Q is not
// negative there and adding 1 is exact, so it equals the float quotient truncated, plus 1,
// and it fits 16 bits exactly when the quotient is below 32767. Below -h likewise, mirrored.
inline bool quantize_one(int16_t& out, float v, float Q, float h) {
  if (-h <= v && v <= h) {
    out = 0;
    return true;
  }
  if (v > h) {
    const float quotient = (v - h) / Q;
    if (!(quotient < 32767.0f)) return false;
    out = static_cast<int16_t>(static_cast<int32_t>(quotient) + 1);
    return true;
  }
  const float quotient = (v + h) / Q;
  if (!(quotient > -32768.0f)) return false;  // not a number fails here too
  out = static_cast<int16_t>(static_cast<int32_t>(quotient) - 1);
  return true;
}

// (c - C) * Q + Z / 2 above 0, (c + C) * Q - Z / 2 below, 0 for 0: the product in single
// precision, the sum in double, rounded to single.
inline float unquantize_one(int16_t v, float c, float q, double half_z) {
  const float fv = static_cast<float>(v);
  if (v > 0) return static_cast<float>(static_cast<double>((fv - c) * q) + half_z);
  if (v < 0) return static_cast<float>(static_cast<double>((fv + c) * q) - half_z);
  return 0.0f;
}

#ifdef RP_KERNEL_PLAIN
bool quantize_row(int16_t* __restrict out, const float* __restrict in, int64_t n, float Q,
                  float h) {
  for (int64_t i = 0; i < n; ++i)
    if (!quantize_one(out[i], in[i], Q, h)) return false;
  return true;
}

void unquantize_row(float* __restrict out, const int16_t* __restrict in, int64_t n, float c,
                    float q, double half_z) {
  for (int64_t i = 0; i < n; ++i) out[i] = unquantize_one(in[i], c, q, half_z);
}
#else
// kLanes values at a time (one register of floats).
typedef float F16 __attribute__((vector_size(4 * kLanes)));
typedef int32_t I16 __attribute__((vector_size(4 * kLanes)));
typedef int16_t S16 __attribute__((vector_size(2 * kLanes)));
typedef double D16 __attribute__((vector_size(8 * kLanes)));

// L values of quantize_row into out (kLanes unless given); the lanes whose index fits 16 bits
// are set in the result. The others store 0, never a clamped index that could pass for a value.
template <int L>
struct QuantizeLanes {
  typedef float F __attribute__((vector_size(4 * L)));
  typedef int32_t I __attribute__((vector_size(4 * L)));
  typedef int16_t S __attribute__((vector_size(2 * L)));
};

template <int L = kLanes>
inline auto quantize_lanes(int16_t* out, const float* in, float Q, float h) {
  using FL = typename QuantizeLanes<L>::F;
  using IL = typename QuantizeLanes<L>::I;
  using SL = typename QuantizeLanes<L>::S;
  const FL v = Vec<L>::load(in);
  const IL above = v > h;
  const IL below = v < -h;
  const IL zero = (v >= -h) & (v <= h);
  // One quotient per value, of the side it lies on.
  const FL quotient = (above ? v - h : v + h) / Q;
  const IL fits = zero | (above & (quotient < 32767.0f)) | (below & (quotient > -32768.0f));
  FL up = quotient < 32767.0f ? quotient : FL{} + 32767.0f;
  up = up >= 0.0f ? up : FL{};
  FL down = quotient > -32768.0f ? quotient : FL{} - 32768.0f;
  down = down <= 0.0f ? down : FL{};
  const IL iu = __builtin_convertvector(up, IL) + 1;
  const IL id = __builtin_convertvector(down, IL) - 1;
  const IL index = (above ? iu : (below ? id : IL{})) & fits;
  const SL narrow = __builtin_convertvector(index, SL);
  __builtin_memcpy(out, &narrow, sizeof narrow);
  return fits;
}

// kLanes values at a time, stopping at the first vector with a value that does not fit; the
// rest one by one.
bool quantize_row(int16_t* __restrict out, const float* __restrict in, int64_t n, float Q,
                  float h) {
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const I16 fits = quantize_lanes(out + i, in + i, Q, h);
    for (int k = 0; k < kLanes; ++k)
      if (!fits[k]) return false;
  }
  for (; i < n; ++i)
    if (!quantize_one(out[i], in[i], Q, h)) return false;
  return true;
}

// kLanes coefficients of a row of unquantization: each value, whether it is positive, and
// (v - c) * q or (v + c) * q in single, the part both forms of the bin's half share.
struct ScaledLanes {
  I16 v;
  I16 positive;
  F16 scaled;
};
inline ScaledLanes scaled_lanes(const int16_t* in, float c, float q) {
  S16 raw;
  __builtin_memcpy(&raw, in, sizeof raw);
  const I16 v = __builtin_convertvector(raw, I16);
  const F16 fv = __builtin_convertvector(v, F16);
  const I16 positive = v > 0;
  return {v, positive, (positive ? fv - c : fv + c) * q};
}

// The sum of two singles rounded to double and then to single is the sum rounded once to
// single: double carries more than twice single's precision plus two bits, so the first
// rounding never moves the value across a single rounding boundary. When Z / 2 is itself a
// single (it is unless Z is below the smallest normal single, or not a number), the double sum
// is therefore the single sum, and the whole value is formed in single lanes.
bool unquantize_row_single(float* __restrict out, const int16_t* __restrict in, int64_t n,
                           float c, float q, double half_z) {
  const float hz = static_cast<float>(half_z);
  if (!(static_cast<double>(hz) == half_z)) return false;
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const ScaledLanes x = scaled_lanes(in + i, c, q);
    const F16 value = x.positive ? x.scaled + hz : x.scaled - hz;
    Vec<kLanes>::store(out + i, x.v != 0 ? value : F16{});
  }
  for (; i < n; ++i) out[i] = unquantize_one(in[i], c, q, half_z);
  return true;
}

void unquantize_row(float* __restrict out, const int16_t* __restrict in, int64_t n, float c,
                    float q, double half_z) {
  if (unquantize_row_single(out, in, n, c, q, half_z)) return;
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const ScaledLanes x = scaled_lanes(in + i, c, q);
    // Subtracting Z / 2 is adding -Z / 2; +-1 times Z / 2 is exact.
    const F16 sign = x.positive ? F16{} + 1.0f : F16{} - 1.0f;
    const D16 shift = __builtin_convertvector(sign, D16) * half_z;
    const F16 value = __builtin_convertvector(__builtin_convertvector(x.scaled, D16) + shift, F16);
    Vec<kLanes>::store(out + i, x.v != 0 ? value : F16{});
  }
  for (; i < n; ++i) out[i] = unquantize_one(in[i], c, q, half_z);
}
#endif

#ifdef RP_KERNEL_PLAIN
void split_pairs(float* __restrict even, float* __restrict odd, const float* __restrict in,
                 int64_t pairs) {
  for (int64_t i = 0; i < pairs; ++i) {
    even[i] = in[2 * i];
    odd[i] = in[2 * i + 1];
  }
}

void merge_pairs(float* __restrict out, const float* __restrict even,
                 const float* __restrict odd, int64_t pairs) {
  for (int64_t i = 0; i < pairs; ++i) {
    out[2 * i] = even[i];
    out[2 * i + 1] = odd[i];
  }
}
#else
// Moves only: eight pairs at a time through two vector shuffles.
void split_pairs(float* __restrict even, float* __restrict odd, const float* __restrict in,
                 int64_t pairs) {
  using V = Vec<8>;
  int64_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    const V::type a = V::load(in + 2 * i), b = V::load(in + 2 * i + 8);
    V::store(even + i, __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14));
    V::store(odd + i, __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15));
  }
  for (; i < pairs; ++i) {
    even[i] = in[2 * i];
    odd[i] = in[2 * i + 1];
  }
}

void merge_pairs(float* __restrict out, const float* __restrict even,
                 const float* __restrict odd, int64_t pairs) {
  using V = Vec<8>;
  int64_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    const V::type a = V::load(even + i), b = V::load(odd + i);
    V::store(out + 2 * i, __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11));
    V::store(out + 2 * i + 8, __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15));
  }
  for (; i < pairs; ++i) {
    out[2 * i] = even[i];
    out[2 * i + 1] = odd[i];
  }
}
#endif

// --- Encoder: quantization of whole subbands ---
#ifdef RP_KERNEL_PLAIN
bool quantize_block(int16_t* __restrict out, const float* __restrict in, int64_t pitch,
                    int64_t rows, int64_t cols, float Q, float h) {
  for (int64_t r = 0; r < rows; ++r)
    if (!quantize_row(out + r * cols, in + r * pitch, cols, Q, h)) return false;
  return true;
}
#else
// A row of n values, n below twice L: two vectors of L lanes, the second ending at the row's
// end, when n reaches L; narrower vectors below that, and values one by one below 4. Nonzero
// when some value does not fit.
template <int L>
inline int32_t quantize_short_row(int16_t* out, const float* in, int64_t n, float Q, float h) {
  if constexpr (L >= 4) {
    if (n < L) return quantize_short_row<L / 2>(out, in, n, Q, h);
    const auto fits = quantize_lanes<L>(out, in, Q, h) &
                      quantize_lanes<L>(out + n - L, in + n - L, Q, h);
    int32_t all = -1;
    for (int k = 0; k < L; ++k) all &= fits[k];
    return ~all;
  } else {
    int32_t bad = 0;
    for (int64_t i = 0; i < n; ++i) bad |= !quantize_one(out[i], in[i], Q, h);
    return bad;
  }
}

// The lanes of quantize_row, but a value that does not fit only marks `bad`: one test per
// block instead of one branch per lane, and no call per row; the caller discards the block
// when one did not fit.
bool quantize_block(int16_t* __restrict out, const float* __restrict in, int64_t pitch,
                    int64_t rows, int64_t cols, float Q, float h) {
  I16 bad = {};
  int32_t bad_short = 0;
  for (int64_t r = 0; r < rows; ++r) {
    const float* row = in + r * pitch;
    int16_t* dst = out + r * cols;
    int64_t i = 0;
    for (; i + kLanes <= cols; i += kLanes) bad |= ~quantize_lanes(dst + i, row + i, Q, h);
    if (i == cols) continue;
    // The rest of the row: one vector ending at the row's end (its first values are formed
    // again, to the same bits), or for rows narrower than a vector two narrower ones
    // overlapping the same way; the branch depends on the width alone, the same on every row.
    if (cols >= kLanes) {
      bad |= ~quantize_lanes(dst + cols - kLanes, row + cols - kLanes, Q, h);
    } else {
      bad_short |= quantize_short_row<kLanes / 2>(dst, row, cols, Q, h);
    }
  }
  int32_t any = bad_short;
  for (int k = 0; k < kLanes; ++k) any |= bad[k];
  return any == 0;
}
#endif

// ---- The decoder's synthesis: whole line plans per call ----

// The inputs of output k0 + 2 i of a run (samples sstride apart) and its coefficients.
inline void plan_inputs(const float** in, float* coef, const PlanTap* t, int count,
                        const float* src, int64_t sstride) {
  for (int p = 0; p < count; ++p) {
    in[p] = src + t[p].src * sstride;
    coef[p] = t[p].coef;
  }
}

void plan_runs_along(float* __restrict acc, const float* x, const PlanTap* taps,
                     const PlanRun* runs, int32_t num_runs) {
  const float* in[kMaxPlanTaps];
  float coef[kMaxPlanTaps];
  for (int32_t r = 0; r < num_runs; ++r) {
    const PlanRun& run = runs[r];
    const PlanTap* t = taps + run.tap0;
    if (run.m == 1) {
      // One output (the ends of a line): its sum directly.
      float sum = t[0].coef * x[t[0].src];
      for (int p = 1; p < run.count; ++p) sum += t[p].coef * x[t[p].src];
      acc[run.off] = sum;
      continue;
    }
    plan_inputs(in, coef, t, run.count, x, 1);
    taps_across(acc + run.off, in, coef, run.count, run.m);
  }
}

void plan_runs_across(float* out, int64_t dstride, const float* src, int64_t sstride,
                      int64_t lines, const PlanTap* taps, const PlanRun* runs, int32_t num_runs) {
  const float* in[kMaxPlanTaps];
  float coef[kMaxPlanTaps];
  for (int32_t r = 0; r < num_runs; ++r) {
    const PlanRun& run = runs[r];
    plan_inputs(in, coef, taps + run.tap0, run.count, src, sstride);
    float* o = out + run.k0 * dstride;
    for (int32_t i = 0; i < run.m; ++i) {
      taps_across(o, in, coef, run.count, lines);
      o += 2 * dstride;
      for (int p = 0; p < run.count; ++p) in[p] += sstride;
    }
  }
}

// ---- The decoder's synthesis: work on zeros skipped ----
#ifdef RP_KERNEL_PLAIN
inline bool all_zero(const float* __restrict in, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (in[i] != 0.0f) return false;
  return true;
}
#else
// Four vectors compared at a time, the lanes' results folded through 64-bit words.
inline bool all_zero(const float* __restrict in, int64_t n) {
  using V = Vec<kLanes>;
  typedef int32_t M __attribute__((vector_size(4 * kLanes)));
  int64_t i = 0;
  for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
    const M nonzero = (V::load(in + i) != 0.0f) | (V::load(in + i + kLanes) != 0.0f) |
                      (V::load(in + i + 2 * kLanes) != 0.0f) |
                      (V::load(in + i + 3 * kLanes) != 0.0f);
    uint64_t words[kLanes / 2];
    __builtin_memcpy(words, &nonzero, sizeof words);
    uint64_t any = 0;
    for (int k = 0; k < kLanes / 2; ++k) any |= words[k];
    if (any) return false;
  }
  for (; i < n; ++i)
    if (in[i] != 0.0f) return false;
  return true;
}
#endif

int64_t zero_rows(uint8_t* __restrict zero, const float* __restrict in, int64_t pitch,
                  int64_t rows, int64_t cols) {
  int64_t count = 0;
  for (int64_t r = 0; r < rows; ++r) {
    zero[r] = all_zero(in + r * pitch, cols) ? 1 : 0;
    count += zero[r];
  }
  return count;
}

#ifdef RP_KERNEL_PLAIN
int64_t copy_zero_rows(float* __restrict dst, int64_t dst_pitch, const float* __restrict src,
                       int64_t src_pitch, int64_t rows, int64_t cols, uint8_t* __restrict zero) {
  int64_t count = 0;
  for (int64_t r = 0; r < rows; ++r) {
    bool nonzero = false;
    for (int64_t c = 0; c < cols; ++c) {
      const float v = src[r * src_pitch + c];
      dst[r * dst_pitch + c] = v;
      nonzero = nonzero || v != 0.0f;
    }
    zero[r] = nonzero ? 0 : 1;
    count += zero[r];
  }
  return count;
}
#else
// Each row's vectors copied and compared with no branch on the values.
int64_t copy_zero_rows(float* __restrict dst, int64_t dst_pitch, const float* __restrict src,
                       int64_t src_pitch, int64_t rows, int64_t cols, uint8_t* __restrict zero) {
  using V = Vec<kLanes>;
  typedef int32_t M __attribute__((vector_size(4 * kLanes)));
  int64_t count = 0;
  for (int64_t r = 0; r < rows; ++r) {
    const float* s = src + r * src_pitch;
    float* d = dst + r * dst_pitch;
    M nonzero = {};
    int64_t c = 0;
    for (; c + kLanes <= cols; c += kLanes) {
      const V::type v = V::load(s + c);
      V::store(d + c, v);
      nonzero |= v != 0.0f;
    }
    uint64_t words[kLanes / 2];
    __builtin_memcpy(words, &nonzero, sizeof words);
    uint64_t any = 0;
    for (int k = 0; k < kLanes / 2; ++k) any |= words[k];
    for (; c < cols; ++c) {
      d[c] = s[c];
      any |= s[c] != 0.0f;
    }
    zero[r] = any ? 0 : 1;
    count += zero[r];
  }
  return count;
}
#endif

// ---- The decoder's front end: unquantization of whole subbands ----
#ifdef RP_KERNEL_PLAIN
void unquantize_block(float* __restrict out, int64_t pitch, const int16_t* __restrict in,
                      int64_t rows, int64_t cols, float c, float q, double half_z) {
  for (int64_t r = 0; r < rows; ++r)
    unquantize_row(out + r * pitch, in + r * cols, cols, c, q, half_z);
}
#else
// kLanes values of unquantize_row: in single lanes (Single, see unquantize_row_single) or in
// the double form.
template <bool Single>
inline F16 unquantize_lanes(const int16_t* in, float c, float q, double half_z, float hz) {
  const ScaledLanes x = scaled_lanes(in, c, q);
  F16 value;
  if constexpr (Single) {
    value = x.positive ? x.scaled + hz : x.scaled - hz;
  } else {
    const F16 sign = x.positive ? F16{} + 1.0f : F16{} - 1.0f;
    const D16 shift = __builtin_convertvector(sign, D16) * half_z;
    value = __builtin_convertvector(__builtin_convertvector(x.scaled, D16) + shift, F16);
  }
  return x.v != 0 ? value : F16{};
}

// Copies n < 2 kLanes floats by pieces of fixed sizes (no call for a few floats).
inline void copy_few(float* __restrict dst, const float* __restrict src, int64_t n) {
  int64_t k = 0;
  for (int piece = kLanes; piece >= 1; piece /= 2)
    if (n - k >= piece) {
      __builtin_memcpy(dst + k, src + k, static_cast<decltype(sizeof 0)>(piece) * sizeof(float));
      k += piece;
    }
}

// Rows of kLanes or more: whole vectors along each row, its last values by a vector ending at
// the row's end (the values it shares with the one before come out the same). Narrower rows:
// the coefficients, which lie one row after the other, kLanes at a time through a copy, each
// vector's values then handed to their rows.
template <bool Single>
void unquantize_block_form(float* __restrict out, int64_t pitch, const int16_t* __restrict in,
                           int64_t rows, int64_t cols, float c, float q, double half_z,
                           float hz) {
  if (cols >= kLanes) {
    for (int64_t r = 0; r < rows; ++r) {
      const int16_t* s = in + r * cols;
      float* d = out + r * pitch;
      int64_t i = 0;
      for (; i + kLanes <= cols; i += kLanes)
        Vec<kLanes>::store(d + i, unquantize_lanes<Single>(s + i, c, q, half_z, hz));
      if (i < cols)
        Vec<kLanes>::store(d + cols - kLanes,
                           unquantize_lanes<Single>(s + cols - kLanes, c, q, half_z, hz));
    }
    return;
  }
  const int64_t total = rows * cols;
  float values[kLanes];
  int64_t r = 0, col = 0;
  for (int64_t i = 0; i < total; i += kLanes) {
    const int64_t m = total - i < kLanes ? total - i : kLanes;
    if (m == kLanes) {
      Vec<kLanes>::store(values, unquantize_lanes<Single>(in + i, c, q, half_z, hz));
    } else {
      int16_t part[kLanes] = {};
      for (int64_t k = 0; k < m; ++k) part[k] = in[i + k];
      Vec<kLanes>::store(values, unquantize_lanes<Single>(part, c, q, half_z, hz));
    }
    for (int64_t k = 0; k < m;) {
      const int64_t take = cols - col < m - k ? cols - col : m - k;
      copy_few(out + r * pitch + col, values + k, take);
      k += take;
      col += take;
      if (col == cols) {
        col = 0;
        ++r;
      }
    }
  }
}

void unquantize_block(float* __restrict out, int64_t pitch, const int16_t* __restrict in,
                      int64_t rows, int64_t cols, float c, float q, double half_z) {
  const float hz = static_cast<float>(half_z);
  if (static_cast<double>(hz) == half_z)
    unquantize_block_form<true>(out, pitch, in, rows, cols, c, q, half_z, hz);
  else
    unquantize_block_form<false>(out, pitch, in, rows, cols, c, q, half_z, hz);
}
#endif

// ---- The decoder's front end: unquantization telling the zero rows (zdec2) ----
// unquantize_block, with zero[r] = 1 when every coefficient of row r is 0 (its values are all
// +0), else 0.
#ifdef RP_KERNEL_PLAIN
int64_t unquantize_block_zero_rows(float* __restrict out, int64_t pitch,
                                   const int16_t* __restrict in, int64_t rows, int64_t cols,
                                   float c, float q, double half_z, uint8_t* __restrict zero) {
  int64_t count = 0;
  for (int64_t r = 0; r < rows; ++r) {
    const int16_t* s = in + r * cols;
    unquantize_row(out + r * pitch, s, cols, c, q, half_z);
    bool any = false;
    for (int64_t i = 0; i < cols; ++i) any = any || s[i] != 0;
    zero[r] = any ? 0 : 1;
    count += zero[r];
  }
  return count;
}
#else
// Rows of kLanes or more: the values as unquantize_block_form makes them, the coefficients
// or-ed together on the way; narrower rows: unquantize_block, then the coefficients looked
// over (a few).
template <bool Single>
int64_t unquantize_zero_rows_form(float* __restrict out, int64_t pitch,
                                  const int16_t* __restrict in, int64_t rows, int64_t cols,
                                  float c, float q, double half_z, float hz,
                                  uint8_t* __restrict zero) {
  int64_t count = 0;
  for (int64_t r = 0; r < rows; ++r) {
    const int16_t* s = in + r * cols;
    float* d = out + r * pitch;
    S16 any = {};
    int64_t i = 0;
    for (; i + kLanes <= cols; i += kLanes) {
      Vec<kLanes>::store(d + i, unquantize_lanes<Single>(s + i, c, q, half_z, hz));
      S16 raw;
      __builtin_memcpy(&raw, s + i, sizeof raw);
      any |= raw;
    }
    if (i < cols) {
      Vec<kLanes>::store(d + cols - kLanes,
                         unquantize_lanes<Single>(s + cols - kLanes, c, q, half_z, hz));
      S16 raw;
      __builtin_memcpy(&raw, s + cols - kLanes, sizeof raw);
      any |= raw;
    }
    uint64_t words[kLanes / 4];
    __builtin_memcpy(words, &any, sizeof words);
    uint64_t bits = 0;
    for (int k = 0; k < kLanes / 4; ++k) bits |= words[k];
    zero[r] = bits ? 0 : 1;
    count += zero[r];
  }
  return count;
}

int64_t unquantize_block_zero_rows(float* __restrict out, int64_t pitch,
                                   const int16_t* __restrict in, int64_t rows, int64_t cols,
                                   float c, float q, double half_z, uint8_t* __restrict zero) {
  if (cols < kLanes) {
    unquantize_block(out, pitch, in, rows, cols, c, q, half_z);
    int64_t count = 0;
    for (int64_t r = 0; r < rows; ++r) {
      uint32_t any = 0;
      for (int64_t i = 0; i < cols; ++i) any |= static_cast<uint16_t>(in[r * cols + i]);
      zero[r] = any ? 0 : 1;
      count += zero[r];
    }
    return count;
  }
  const float hz = static_cast<float>(half_z);
  if (static_cast<double>(hz) == half_z)
    return unquantize_zero_rows_form<true>(out, pitch, in, rows, cols, c, q, half_z, hz, zero);
  return unquantize_zero_rows_form<false>(out, pitch, in, rows, cols, c, q, half_z, hz, zero);
}
#endif

}  // namespace

extern const Kernels kKernels;
const Kernels kKernels = {taps_across,    pixels_to_float, pixel_stats, float_to_pixels,
                          float_range,    quantize_row,    copy_block,  unquantize_row,
                          split_pairs,    merge_pairs,
                          // Encoder: quantization of whole subbands
                          quantize_block,
                          // the decoder's synthesis
                          plan_runs_along, plan_runs_across,
                          // the decoder's synthesis: work on zeros skipped
                          zero_rows, copy_zero_rows,
                          // the decoder's front end
                          unquantize_block,
                          // the decoder's front end telling the zero rows (zdec2)
                          unquantize_block_zero_rows};

}  // namespace rp::wsq::RP_KERNEL_NS
