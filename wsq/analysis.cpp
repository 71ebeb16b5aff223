// Normalization and analysis filter bank.
//
// Precision: the pixel sum is exact (double); everything else is single precision. Each
// filter output is the sum f[0]*s[a] + f[1]*s[a+1] + ... accumulated left to right in
// float, with no fused multiply-add (the build uses -ffp-contract=off). The two loop orders
// of analysis_filter_pass evaluate exactly these sums, so they give identical bits.
#include "wsq/analysis.h"

#include <cstdlib>
#include <memory>

#include "platform/diag.h"
#include "wsq/simd.h"

namespace rp::wsq {
namespace {

// Whole-sample symmetric extension: s[-k] = s[k], s[n-1+k] = s[n-1-k]. Reflects as often
// as needed, so any index maps into [0, n).
inline int64_t mirror(int64_t i, int64_t n) {
  if (n == 1) return 0;
  const int64_t period = 2 * (n - 1);
  i %= period;
  if (i < 0) i = -i;
  return i <= n - 1 ? i : period - i;
}

struct Halves {
  int64_t nlo, nhi;      // low-pass and high-pass output counts
  int64_t lo_at, hi_at;  // first output position of each half
};

Halves halves(int64_t n, int inv) {
  Halves h;
  h.nlo = (n + 1) / 2;
  h.nhi = n / 2;
  h.lo_at = inv ? h.nhi : 0;
  h.hi_at = inv ? 0 : h.nlo;
  return h;
}

// One output of one line through the mirrored index, for any position.
inline float filter_at(const float* line, int64_t stride, int64_t n, int64_t start,
                       const float* f, int fsz) {
  float sum = f[0] * line[mirror(start, n) * stride];
  for (int i = 1; i < fsz; ++i) sum += f[i] * line[mirror(start + i, n) * stride];
  return sum;
}

// Window start of output k: the low-pass window is centred on sample 2k, the high-pass one
// on 2k + 1.
inline int64_t lo_start(int64_t k, int losz) { return 2 * k - (losz - 1) / 2; }
inline int64_t hi_start(int64_t k, int hisz) { return 2 * k - ((hisz - 1) / 2 - 1); }

// Outputs 0 .. count-1 of one filter along one line, contiguous or strided, stored from
// position `at` on: mirrored reads near the ends, direct reads inside.
void filter_half(float* out, const float* in, int64_t n, int64_t stride, const float* f,
                 int fsz, int64_t count, int64_t first, int64_t at) {
  for (int64_t k = 0; k < count; ++k) {
    const int64_t a = first + 2 * k;
    float sum;
    if (a >= 0 && a + fsz <= n) {
      const float* p = in + a * stride;
      sum = f[0] * p[0];
      for (int i = 1; i < fsz; ++i) sum += f[i] * p[i * stride];
    } else {
      sum = filter_at(in, stride, n, a, f, fsz);
    }
    out[(at + k) * stride] = sum;
  }
}

void filter_line(float* out, const float* in, int64_t n, int64_t stride, const float* hifilt,
                 int hisz, const float* lofilt, int losz, int inv) {
  const Halves h = halves(n, inv);
  filter_half(out, in, n, stride, lofilt, losz, h.nlo, lo_start(0, losz), h.lo_at);
  filter_half(out, in, n, stride, hifilt, hisz, h.nhi, hi_start(0, hisz), h.hi_at);
}

// A contiguous line split into its even and odd extended samples, so that consecutive
// outputs read consecutive floats: with x[t] = s~[t - pad], E[m] = x[2m] and O[m] = x[2m+1],
// the window f[0] x[2k + 2e] + f[1] x[2k + 2e + 1] + ... becomes
// f[0] E[k + e] + f[1] O[k + e] + f[2] E[k + e + 1] + ..., the same products in the same
// order. Sixteen outputs are summed at once in registers.
constexpr int64_t kMaxSplitLine = 8192;
constexpr int64_t kSplitPad = 4;  // reach of the 9-tap window before its centre (even)

bool split_line_fits(int64_t n, int hisz, int losz) {
  return n <= kMaxSplitLine && losz % 2 == 1 && hisz % 2 == 1 && (losz - 1) / 2 == kSplitPad &&
         (hisz - 1) / 2 - 1 <= kSplitPad && (kSplitPad - ((hisz - 1) / 2 - 1)) % 2 == 0 &&
         losz <= 16 && hisz <= 16;
}

void filter_split_half(float* __restrict out, const float* __restrict even,
                       const float* __restrict odd, const float* f, int fsz, int64_t count,
                       int64_t e) {
  constexpr int64_t kChunk = 16;
  int64_t k = 0;
  for (; k + kChunk <= count; k += kChunk) {
    float acc[kChunk];
    const float* ev = even + k + e;
    const float* od = odd + k + e;
    for (int64_t j = 0; j < kChunk; ++j) acc[j] = f[0] * ev[j];
    const float* both[2] = {ev, od};
    for (int i = 1; i < fsz; ++i) {
      const float* src = both[i % 2] + i / 2;
      for (int64_t j = 0; j < kChunk; ++j) acc[j] += f[i] * src[j];
    }
    for (int64_t j = 0; j < kChunk; ++j) out[k + j] = acc[j];
  }
  const float* both[2] = {even, odd};
  for (; k < count; ++k) {
    float sum = f[0] * even[k + e];
    for (int i = 1; i < fsz; ++i) sum += f[i] * both[i % 2][k + e + i / 2];
    out[k] = sum;
  }
}

void filter_split_line(float* out, const float* in, int64_t n, const float* hifilt, int hisz,
                       const float* lofilt, int losz, int inv) {
  float even[kMaxSplitLine / 2 + kSplitPad + 1], odd[kMaxSplitLine / 2 + kSplitPad + 1];
  const int64_t ext = n + 2 * kSplitPad;
  // (Selecting the half by an index, not by `cond ? odd : even`: GCC 12 miscompiles that
  // form of subscript under -fsanitize=undefined.)
  float* const both[2] = {even, odd};
  auto put = [&](int64_t t, float v) { both[t % 2][t / 2] = v; };
  for (int64_t t = 0; t < kSplitPad; ++t) put(t, in[mirror(t - kSplitPad, n)]);
  // kSplitPad is even, so interior sample i lands in even[] exactly when i is even.
  const float* body = in;
  float* ev = even + kSplitPad / 2;
  float* od = odd + kSplitPad / 2;
  for (int64_t i = 0; i + 1 < n; i += 2) {
    ev[i / 2] = body[i];
    od[i / 2] = body[i + 1];
  }
  if (n % 2) ev[n / 2] = body[n - 1];
  for (int64_t t = n + kSplitPad; t < ext; ++t) put(t, in[mirror(t - kSplitPad, n)]);
  const Halves h = halves(n, inv);
  // Window x-index of output k: 2k for the low-pass filter, 2k + 2e for the high-pass one.
  const int64_t hi_e = (kSplitPad - ((hisz - 1) / 2 - 1)) / 2;
  filter_split_half(out + h.lo_at, even, odd, lofilt, losz, h.nlo, 0);
  filter_split_half(out + h.hi_at, even, odd, hifilt, hisz, h.nhi, hi_e);
}

// Many adjacent lines at once (pitch 1, samples stride apart): output k of every line is
// one contiguous row, built tap by tap, so the inner loop runs over neighbouring lines. Per
// line the operations and their order are those of filter_line.
void filter_adjacent_lines(float* __restrict dst, const float* __restrict src, int64_t lines,
                           int64_t n, int64_t stride, const float* f, int fsz, int64_t start,
                           int64_t out_pos) {
  constexpr int kMaxTaps = 16;
  constexpr int64_t kChunk = 16;  // lines summed together in registers
  const float* rows[kMaxTaps];
  const int taps = fsz < kMaxTaps ? fsz : kMaxTaps;
  for (int i = 0; i < taps; ++i) rows[i] = src + mirror(start + i, n) * stride;
  float* __restrict out = dst + out_pos * stride;
  int64_t l = 0;
  if (fsz <= kMaxTaps) {
    for (; l + kChunk <= lines; l += kChunk) {
      float acc[kChunk];
      for (int64_t j = 0; j < kChunk; ++j) acc[j] = f[0] * rows[0][l + j];
      for (int i = 1; i < fsz; ++i)
        for (int64_t j = 0; j < kChunk; ++j) acc[j] += f[i] * rows[i][l + j];
      for (int64_t j = 0; j < kChunk; ++j) out[l + j] = acc[j];
    }
  }
  for (; l < lines; ++l) out[l] = filter_at(src + l, stride, n, start, f, fsz);
}

}  // namespace

int conv_img_2_flt(float* fdata, float& m_shift, float& r_scale, const uint8_t* data,
                   int64_t num_pix) {
  int min_v = 255, max_v = 0;
  double sum = 0.0;  // exact: below 2^53
  for (int64_t i = 0; i < num_pix; ++i) {
    const int p = data[i];
    if (p < min_v) min_v = p;
    if (p > max_v) max_v = p;
    sum += p;
  }
  m_shift = static_cast<float>(sum / static_cast<double>(num_pix));
  const float low_diff = m_shift - static_cast<float>(min_v);
  const float high_diff = static_cast<float>(max_v) - m_shift;
  // Dividing by 128 is exact in either precision.
  r_scale = (low_diff >= high_diff ? low_diff : high_diff) * 0.0078125f;
  if (r_scale == 0.0f) r_scale = 1.0f;
  for (int64_t i = 0; i < num_pix; ++i)
    fdata[i] = (static_cast<float>(data[i]) - m_shift) / r_scale;
  return 0;
}

void analysis_filter_pass_reference(float* dst, const float* src, int32_t len1, int32_t len2,
                                    int64_t pitch, int64_t stride, const float* hifilt,
                                    int hisz, const float* lofilt, int losz, int inv) {
  const Halves h = halves(len2, inv);
  for (int64_t l = 0; l < len1; ++l) {
    const float* in = src + l * pitch;
    float* out = dst + l * pitch;
    for (int64_t k = 0; k < h.nlo; ++k)
      out[(h.lo_at + k) * stride] = filter_at(in, stride, len2, lo_start(k, losz), lofilt, losz);
    for (int64_t k = 0; k < h.nhi; ++k)
      out[(h.hi_at + k) * stride] = filter_at(in, stride, len2, hi_start(k, hisz), hifilt, hisz);
  }
}

void analysis_filter_pass(float* dst, const float* src, int32_t len1, int32_t len2,
                          int64_t pitch, int64_t stride, const float* hifilt, int hisz,
                          const float* lofilt, int losz, int inv) {
  if (len1 <= 0 || len2 <= 0) return;
  if (simd_level() == SimdLevel::scalar) {
    analysis_filter_pass_reference(dst, src, len1, len2, pitch, stride, hifilt, hisz, lofilt,
                                   losz, inv);
    return;
  }
  if (pitch == 1 && stride != 1) {
    const Halves h = halves(len2, inv);
    for (int64_t k = 0; k < h.nlo; ++k)
      filter_adjacent_lines(dst, src, len1, len2, stride, lofilt, losz, lo_start(k, losz),
                            h.lo_at + k);
    for (int64_t k = 0; k < h.nhi; ++k)
      filter_adjacent_lines(dst, src, len1, len2, stride, hifilt, hisz, hi_start(k, hisz),
                            h.hi_at + k);
    return;
  }
  if (stride == 1 && split_line_fits(len2, hisz, losz)) {
    for (int64_t l = 0; l < len1; ++l)
      filter_split_line(dst + l * pitch, src + l * pitch, len2, hifilt, hisz, lofilt, losz, inv);
    return;
  }
  for (int64_t l = 0; l < len1; ++l)
    filter_line(dst + l * pitch, src + l * pitch, len2, stride, hifilt, hisz, lofilt, losz, inv);
}

int wsq_decompose(float* fdata, int32_t width, int32_t height, const WaveletTree& w_tree,
                  int w_treelen, const float* hifilt, int hisz, const float* lofilt, int losz) {
  const size_t num_pix = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::unique_ptr<float, decltype(&std::free)> fdata1(
      static_cast<float*>(std::malloc(num_pix * sizeof(float))), &std::free);
  if (!fdata1) {
    platform::diag("ERROR : wsq_decompose : malloc : fdata1\n");
    return -94;
  }
  for (int node = 0; node < w_treelen; ++node) {
    const WaveletNode& w = w_tree[node];
    float* base = fdata + static_cast<int64_t>(w.y) * width + w.x;
    analysis_filter_pass(fdata1.get(), base, w.dy, w.dx, width, 1, hifilt, hisz, lofilt, losz,
                         w.ir);
    analysis_filter_pass(base, fdata1.get(), w.dx, w.dy, 1, width, hifilt, hisz, lofilt, losz,
                         w.ic);
  }
  return 0;
}

}  // namespace rp::wsq
