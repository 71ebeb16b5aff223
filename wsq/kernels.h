// The codec's inner loops, one set per instruction-set level.
//
// Every set is compiled from wsq/kernels_impl.h for its level; the loops run across
// independent outputs, so a vector lane does exactly what the plain loop does for its output,
// operation for operation, in the same order and precision (no fused multiply-add: the build
// forbids contraction). The scalar set is the plain form of each loop, not vectorised: it is
// the reference the other sets are tested against.
#pragma once

#include <cstdint>

#include "wsq/simd.h"

namespace rp::wsq {

struct Kernels {
  // out[j] = coef[0] * in[0][j] + coef[1] * in[1][j] + ... + coef[taps-1] * in[taps-1][j],
  // summed left to right in single precision, for j < count. Every filter pass of the codec
  // reduces to this: the column passes across neighbouring columns, the row passes across
  // consecutive outputs of one parity. out may not overlap the inputs.
  void (*taps_across)(float* out, const float* const* in, const float* coef, int taps,
                      int64_t count);
  // out[i] = (in[i] - m_shift) / r_scale in single precision.
  void (*pixels_to_float)(float* out, const uint8_t* in, int64_t n, float m_shift,
                          float r_scale);
  // The smallest and largest pixel and the (exact) pixel sum.
  void (*pixel_stats)(const uint8_t* in, int64_t n, int& lowest, int& highest, uint64_t& sum);
  // The decoder's final conversion (see conv_flt_2_img).
  void (*float_to_pixels)(uint8_t* out, const float* in, int64_t n, float m_shift,
                          float r_scale);
  // Widens lowest / highest to cover in[0 .. n) (values that are not numbers are ignored).
  void (*float_range)(const float* in, int64_t n, float& lowest, float& highest);
  // Quantizes n coefficients with bin width Q and half dead zone h (see quantize_subbands).
  // Returns false when a value's index does not fit 16 bits or a value is not a number; out
  // then holds correct values up to some point before the failing one and nothing after it,
  // and the caller finds and reports the value.
  bool (*quantize_row)(int16_t* out, const float* in, int64_t n, float Q, float h);
  // Copies rows x cols floats from src (rows src_pitch apart) to dst (dst_pitch apart).
  void (*copy_block)(float* dst, int64_t dst_pitch, const float* src, int64_t src_pitch,
                     int64_t rows, int64_t cols);
  // Unquantizes n coefficients (see unquantize).
  void (*unquantize_row)(float* out, const int16_t* in, int64_t n, float c, float q,
                         double half_z);
  // even[i] = in[2i], odd[i] = in[2i + 1] for i < pairs (a line split by parity).
  void (*split_pairs)(float* even, float* odd, const float* in, int64_t pairs);
  // out[2i] = even[i], out[2i + 1] = odd[i] for i < pairs (the reverse).
  void (*merge_pairs)(float* out, const float* even, const float* odd, int64_t pairs);

  // --- Encoder: quantization of whole subbands ---
  // Quantizes rows x cols coefficients (rows pitch floats apart) into out, row after row, as
  // quantize_row does each row. Returns false when some value's index does not fit 16 bits
  // or a value is not a number; out then holds unspecified values (the caller redoes the
  // block value by value to find and report the one that does not fit).
  bool (*quantize_block)(int16_t* out, const float* in, int64_t pitch, int64_t rows,
                         int64_t cols, float Q, float h);

  // ---- The decoder's synthesis: whole line plans per call (types below; wsq/synthesis.h) ----
  // Every run of a plan on one contiguous line x: output i of a run goes to acc[off + i], the
  // sum of coef times x[src + i] over its products, in order (as taps_across).
  void (*plan_runs_along)(float* acc, const float* x, const struct PlanTap* taps,
                          const struct PlanRun* runs, int32_t num_runs);
  // Every output of a plan for `lines` lines lying side by side (sample s of line l at
  // src[s * sstride + l]): output k of line l to out[k * dstride + l], each output's products
  // in order across all lines (as taps_across).
  void (*plan_runs_across)(float* out, int64_t dstride, const float* src, int64_t sstride,
                           int64_t lines, const PlanTap* taps, const PlanRun* runs,
                           int32_t num_runs);

  // ---- The decoder's synthesis: work on zeros skipped (wsq/synthesis.cpp) ----
  // For each of `rows` rows of cols floats (pitch apart): zero[r] = 1 when the row is all zero
  // (== 0, either sign; a value that is not a number is not), else 0. Returns how many are.
  int64_t (*zero_rows)(uint8_t* zero, const float* in, int64_t pitch, int64_t rows,
                       int64_t cols);
  // copy_block, setting zero[r] for each row copied as zero_rows does; returns how many are.
  int64_t (*copy_zero_rows)(float* dst, int64_t dst_pitch, const float* src, int64_t src_pitch,
                            int64_t rows, int64_t cols, uint8_t* zero);
  // ---- The decoder's front end: unquantization of whole subbands ----
  // Unquantizes rows x cols coefficients, taken in order from in, into out (rows pitch floats
  // apart), each row as unquantize_row does it. out may not overlap in.
  void (*unquantize_block)(float* out, int64_t pitch, const int16_t* in, int64_t rows,
                           int64_t cols, float c, float q, double half_z);
  // ---- The decoder's front end telling the zero rows (zdec2) ----
  // unquantize_block, also setting zero[r] = 1 where every coefficient of row r is 0 (the row
  // is all +0), else 0. Returns how many rows are.
  int64_t (*unquantize_block_zero_rows)(float* out, int64_t pitch, const int16_t* in,
                                        int64_t rows, int64_t cols, float c, float q,
                                        double half_z, uint8_t* zero);
};

// ---- Types of the decoder's synthesis kernels ----
// One product of an output of a line plan: coef times the sample at index src.
struct PlanTap {
  int32_t src;
  float coef;
};
// Outputs k0, k0 + 2, ..., k0 + 2 (m - 1) of a line plan: output k0 + 2 i has the products
// taps[tap0 .. tap0 + count), each with the sample i further along; off: where its outputs go
// in a line's scratch.
struct PlanRun {
  int32_t k0, m;
  int32_t off;
  int32_t count;
  int32_t tap0;
};
// Products of one output at most (two walks of at most 16 products).
inline constexpr int kMaxPlanTaps = 32;

// The set for the current level (simd_level()), and the set of a given level (the best level
// present when the given one is not).
const Kernels& kernels();
const Kernels& kernels_at(SimdLevel level);

}  // namespace rp::wsq
