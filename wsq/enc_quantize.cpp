// Subband variances, quantizer design and quantization.
//
// Precision, step by step (the stream depends on every rounding):
//  - variance: sum and sum of squares in float, row by row; sum*sum/n in float (n converted
//    to float), the subtraction in float, the division by n-1 in double, rounded to float;
//  - threshold: the float variance widened to double and compared with the double 1.01;
//  - w = 10 / (A * ln v): ln in double rounded to float, the product in float, the quotient
//    in double rounded to float; sigma = sqrt in double rounded to float;
//  - S: float sum in list order; P: float, times pow(sigma/w as float, m) in double, rounded
//    after each factor; q = (2^(r/S - 1) / 2.5) / P^(1/S) with r/S in float, the rest double;
//  - removal test: w/q in float against 5*sigma in double; Q = w/q in float;
//    Z = 1.2 * Q in double rounded to float; h = Z * 0.5;
//  - index: (c -/+ h) / Q in float, +/- 1 in double, truncated toward zero.
#include "wsq/enc_quantize.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "wsq/errors.h"
#include "wsq/kernels.h"
#include "wsq/simd.h"

namespace rp::wsq {
namespace {

constexpr int kCentralSum = 4;           // subbands 0 .. 3 decide which windows are used
constexpr double kMinVariance = 1.01;

// Weight A[k] of the rate model: 1 below subband 52.
constexpr float kWeight52[8] = {1.32f, 1.08f, 1.42f, 1.08f, 1.32f, 1.42f, 1.08f, 1.08f};

float weight(int k) { return k < 52 ? 1.0f : kWeight52[k - 52]; }

// Fraction of the image area a subband covers.
float area_fraction(int k) {
  if (k < 4) return 1.0f / 1024.0f;
  if (k < 51) return 1.0f / 256.0f;
  return 1.0f / 16.0f;
}

// NaN (an undefined variance) fails this test as the smallest variance would.
bool coded(float var) { return static_cast<double>(var) >= kMinVariance; }

}  // namespace

Subband central_window(const Subband& s) {
  return {s.x + s.lx / 8, s.y + (9 * s.ly) / 32, (3 * s.lx) / 4, (7 * s.ly) / 16};
}

float window_variance(const float* fdata, int32_t width, int32_t col, int32_t row,
                      int32_t cols, int32_t rows) {
  const int64_t n = int64_t{cols} * rows;
  if (n < 2) return std::numeric_limits<float>::quiet_NaN();
  float sum = 0.0f, ssq = 0.0f;
  for (int32_t r = 0; r < rows; ++r) {
    const float* p = fdata + (int64_t{row} + r) * width + col;
    for (int32_t c = 0; c < cols; ++c) {
      sum += p[c];
      ssq += p[c] * p[c];
    }
  }
  const float centred = ssq - sum * sum / static_cast<float>(n);
  return static_cast<float>(static_cast<double>(centred) / static_cast<double>(n - 1));
}

namespace {

// Packing the lanes' values into vectors from L places costs more shuffles than it saves:
// the chains go side by side as plain scalar sums.
#if defined(__GNUC__) && !defined(__clang__)
#define RP_SCALAR_CHAINS __attribute__((optimize("no-tree-slp-vectorize", "no-tree-vectorize")))
#else
#define RP_SCALAR_CHAINS
#endif

// window_variance of L windows of the same size at once: lane l sums window l's values in
// window_variance's order; the lanes' chains are independent.
template <int L>
RP_SCALAR_CHAINS void same_size_variances(float* out, const float* fdata, int32_t width,
                                          const Subband* w) {
  const int32_t cols = w[0].lx, rows = w[0].ly;
  const int64_t n = int64_t{cols} * rows;
  if (n < 2) {
    for (int l = 0; l < L; ++l) out[l] = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  float sum[L], ssq[L];
  for (int l = 0; l < L; ++l) sum[l] = ssq[l] = 0.0f;
  for (int32_t r = 0; r < rows; ++r) {
    const float* p[L];
    for (int l = 0; l < L; ++l) p[l] = fdata + (int64_t{w[l].y} + r) * width + w[l].x;
    for (int32_t c = 0; c < cols; ++c)
      for (int l = 0; l < L; ++l) {
        const float v = p[l][c];
        sum[l] += v;
        ssq[l] += v * v;
      }
  }
  for (int l = 0; l < L; ++l) {
    const float centred = ssq[l] - sum[l] * sum[l] / static_cast<float>(n);
    out[l] = static_cast<float>(static_cast<double>(centred) / static_cast<double>(n - 1));
  }
}

}  // namespace

void window_variances(float* out, const float* fdata, int32_t width, const Subband* windows,
                      int count) {
  if (simd_level() == SimdLevel::scalar) {
    for (int i = 0; i < count; ++i)
      out[i] = window_variance(fdata, width, windows[i].x, windows[i].y, windows[i].lx,
                               windows[i].ly);
    return;
  }
  for (int i = 0; i < count;) {
    int same = 1;  // windows i .. i + same - 1 have one size
    while (i + same < count && same < 8 && windows[i + same].lx == windows[i].lx &&
           windows[i + same].ly == windows[i].ly)
      ++same;
    if (same == 8) {
      same_size_variances<8>(out + i, fdata, width, windows + i);
    } else if (same >= 4) {
      same = 4;
      same_size_variances<4>(out + i, fdata, width, windows + i);
    } else if (same >= 2) {
      same = 2;
      same_size_variances<2>(out + i, fdata, width, windows + i);
    } else {
      same_size_variances<1>(out + i, fdata, width, windows + i);
    }
    i += same;
  }
}

void variance(QuantParams& quant, const SubbandTree& q_tree, int /*q_treelen*/,
              const float* fdata, int32_t width, int32_t /*height*/) {
  Subband windows[kNumSubbands];
  for (int k = 0; k < kNumSubbands; ++k) windows[k] = central_window(q_tree[k]);
  window_variances(quant.variance.data(), fdata, width, windows, kCentralSum);
  float low_sum = 0.0f;
  for (int k = 0; k < kCentralSum; ++k) low_sum += quant.variance[k];
  // Quiet low subbands: measure everything over whole subbands instead.
  const bool whole = low_sum < 20000.0f;
  const int first = whole ? 0 : kCentralSum;
  for (int k = first; k < kNumSubbands; ++k)
    if (whole) windows[k] = q_tree[k];
  window_variances(quant.variance.data() + first, fdata, width, windows + first,
                   kNumSubbands - first);
}

namespace {

// The finest steps a stream can carry keep every quantized value within 16 bits. A design
// that asks for finer steps than that (high bit rates on smooth pictures, where q can even
// overflow to infinity) gets q lowered to the largest value at which each coded subband's
// largest coefficient still quantizes within 16 bits. A design that fits is left exactly as
// it is, and so is one whose q is not above that limit (those still fail later).
float limit_to_16_bits(float q, const float* w, const CoefficientRange* ranges, const int* k0,
                        int n0) {
  bool fits = true;
  double cap = std::numeric_limits<double>::infinity();
  for (int i = 0; i < n0; ++i) {
    const int k = k0[i];
    const float lowest = ranges[k].lowest, highest = ranges[k].highest;
    const float max_abs = std::max(std::fabs(lowest), std::fabs(highest));
    if (max_abs > 0.0f)
      cap = std::min(cap, static_cast<double>(w[k]) * 32767.0 / static_cast<double>(max_abs));
    const float Q = w[k] / q;
    const float Z = static_cast<float>(1.2 * static_cast<double>(Q));
    const float h = static_cast<float>(static_cast<double>(Z) * 0.5);
    if (!(Q > 0.0f) || !std::isfinite(Q) || !(Z > 0.0f) || !std::isfinite(Z)) {
      fits = false;
      continue;
    }
    // The index formulas of the quantizer, applied to both ends of the range.
    if (highest > h && !(static_cast<double>((highest - h) / Q) + 1.0 < 32768.0)) fits = false;
    if (lowest < -h && !(static_cast<double>((lowest + h) / Q) - 1.0 > -32769.0)) fits = false;
  }
  if (fits || !std::isfinite(cap)) return q;
  if (std::isnan(q) || static_cast<double>(q) > cap) return static_cast<float>(cap);
  return q;
}

}  // namespace

float design_quantizer(QuantParams& quant, const CoefficientRange* ranges) {
  quant.Q.fill(0.0f);
  quant.Z.fill(0.0f);

  float w[kNumSubbands], sigma[kNumSubbands];
  int k0[kNumSubbands], n0 = 0;
  for (int k = 0; k < kNumSubbands; ++k) {
    const float v = quant.variance[k];
    sigma[k] = 0.0f;
    if (!coded(v)) {
      w[k] = 0.0f;
      continue;
    }
    if (k < 4) {
      w[k] = 1.0f;
    } else {
      const float ln_v = static_cast<float>(std::log(static_cast<double>(v)));
      const float denom = weight(k) * ln_v;
      w[k] = static_cast<float>(10.0 / static_cast<double>(denom));
    }
    sigma[k] = static_cast<float>(std::sqrt(static_cast<double>(v)));
    k0[n0++] = k;
  }

  int kset[kNumSubbands], n = n0;
  for (int i = 0; i < n0; ++i) kset[i] = k0[i];
  float q;
  for (;;) {
    float S = 0.0f;
    for (int i = 0; i < n; ++i) S += area_fraction(kset[i]);
    float P = 1.0f;
    for (int i = 0; i < n; ++i) {
      const int k = kset[i];
      const float ratio = sigma[k] / w[k];
      P = static_cast<float>(P * std::pow(static_cast<double>(ratio),
                                          static_cast<double>(area_fraction(k))));
    }
    if (static_cast<double>(S) < 0.004) {
      q = 1.0f;
    } else {
      const float r_over_s = quant.r / S;
      const double num = std::pow(2.0, static_cast<double>(r_over_s) - 1.0) / 2.5;
      const double den = std::pow(static_cast<double>(P), 1.0 / static_cast<double>(S));
      q = static_cast<float>(num / den);
    }
    // Subbands whose step would exceed five standard deviations leave the rate estimate.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      const int k = kset[i];
      const float step = w[k] / q;
      if (!(static_cast<double>(step) >= 5.0 * static_cast<double>(sigma[k])))
        kset[kept++] = k;
    }
    if (kept == n) break;
    n = kept;
  }
  if (ranges) q = limit_to_16_bits(q, w, ranges, k0, n0);

  for (int i = 0; i < n0; ++i) {
    const int k = k0[i];
    quant.Q[k] = w[k] / q;
    quant.Z[k] = static_cast<float>(1.2 * static_cast<double>(quant.Q[k]));
  }
  return q;
}

namespace {

// The first coded subband without a finite, positive step and dead zone, or -1.
int first_unusable_step(const QuantParams& quant) {
  for (int k = 0; k < kNumSubbands; ++k) {
    if (!coded(quant.variance[k])) continue;
    const float Q = quant.Q[k], Z = quant.Z[k];
    if (!(Q > 0.0f) || !std::isfinite(Q) || !(Z > 0.0f) || !std::isfinite(Z)) return k;
  }
  return -1;
}

// quantize_subbands; when quiet, a value that does not fit 16 bits only yields the code, and
// the rest of sip is left unspecified.
int quantize_coded(int16_t* sip, int32_t& qsize, const QuantParams& quant,
                   const SubbandTree& q_tree, const float* fdata, int32_t width, bool quiet) {
  const Kernels& kern = kernels();
  int16_t* sp = sip;
  for (int k = 0; k < kNumSubbands; ++k) {
    if (quant.Q[k] == 0.0f) continue;
    const float Q = quant.Q[k];
    const float h = static_cast<float>(static_cast<double>(quant.Z[k]) * 0.5);
    const Subband& s = q_tree[k];
    const float* first = fdata + int64_t{s.y} * width + s.x;
    if (!kern.quantize_block(sp, first, width, s.ly, s.lx, Q, h)) {
      if (quiet) return error_code(Error::kQuantizedOutOfRange);
      // The plain loop finds the value and reports it.
      int16_t* vp = sp;
      for (int32_t r = 0; r < s.ly; ++r) {
        const float* p = first + int64_t{r} * width;
        for (int32_t c = 0; c < s.lx; ++c) {
          const float v = p[c];
          double index;
          if (-h <= v && v <= h)
            index = 0.0;
          else if (v > h)
            index = static_cast<double>((v - h) / Q) + 1.0;
          else
            index = static_cast<double>((v + h) / Q) - 1.0;
          // Truncation toward zero must land in 16 bits; anything wider would wrap and change
          // sign in the stream.
          if (!(index > -32769.0 && index < 32768.0)) {
            return RP_WSQ_FAIL(kQuantizedOutOfRange, k, static_cast<double>(v),
                               static_cast<double>(Q));
          }
          *vp++ = static_cast<int16_t>(static_cast<int32_t>(index));
        }
      }
    }
    sp += int64_t{s.lx} * s.ly;
  }
  qsize = static_cast<int32_t>(sp - sip);
  return 0;
}

// Room for the values of every subband whose Q is not 0, uninitialised (every entry is
// written).
SipPtr allocate_values(const QuantParams& quant, const SubbandTree& q_tree) {
  size_t count = 0;
  for (int k = 0; k < kNumSubbands; ++k)
    if (quant.Q[k] != 0.0f) count += static_cast<size_t>(q_tree[k].lx) * q_tree[k].ly;
  return SipPtr(static_cast<int16_t*>(std::malloc(std::max<size_t>(count, 1) * sizeof(int16_t))));
}

}  // namespace

int quantize_wsq(SipPtr& sip, int32_t& qsize, QuantParams& quant, const SubbandTree& q_tree,
                 int /*q_treelen*/, const float* fdata, int32_t width, int32_t /*height*/) {
  // The coefficient ranges only change the design when it does not fit 16 bits as it is
  // (limit_to_16_bits leaves q alone when every coded subband's extremes quantize within 16
  // bits with usable steps). The index grows with the value, so the extremes fit exactly
  // when every value does: quantizing at once and measuring the ranges only when a value
  // does not fit gives the same design and the same values, without a pass over the
  // coefficients for the ranges. The plain level keeps the literal order: ranges first.
  if (simd_level() != SimdLevel::scalar) {
    design_quantizer(quant);
    if (first_unusable_step(quant) < 0) {
      SipPtr out = allocate_values(quant, q_tree);
      if (out && quantize_coded(out.get(), qsize, quant, q_tree, fdata, width, true) == 0) {
        sip = std::move(out);
        return 0;
      }
    }
  }
  // The range of each subband that will be coded: it bounds how fine a step the 16-bit
  // coefficients can carry.
  CoefficientRange ranges[kNumSubbands] = {};
  for (int k = 0; k < kNumSubbands; ++k) {
    if (!coded(quant.variance[k])) continue;
    const Subband& s = q_tree[k];
    CoefficientRange& range = ranges[k];
    for (int32_t r = 0; r < s.ly; ++r)
      kernels().float_range(fdata + (int64_t{s.y} + r) * width + s.x, s.lx, range.lowest,
                            range.highest);
  }
  design_quantizer(quant, ranges);
  // The bit rate can push q to infinity or zero: a subband chosen for coding must still
  // have a usable step, or it would silently drop out (Q = 0) or poison the tables.
  if (const int k = first_unusable_step(quant); k >= 0) {
    return RP_WSQ_FAIL(kNoUsableBinWidth, static_cast<double>(quant.r), k);
  }

  SipPtr out = allocate_values(quant, q_tree);
  if (!out) {
    return RP_WSQ_FAIL(kNoMemoryQuantized);
  }
  if (int ret = quantize_subbands(out.get(), qsize, quant, q_tree, fdata, width)) return ret;
  sip = std::move(out);
  return 0;
}

int quantize_subbands(int16_t* sip, int32_t& qsize, const QuantParams& quant,
                      const SubbandTree& q_tree, const float* fdata, int32_t width) {
  return quantize_coded(sip, qsize, quant, q_tree, fdata, width, false);
}

}  // namespace rp::wsq
