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

// Many adjacent lines at once (pitch 1, samples stride apart): output k of every line is
// one contiguous row, built tap by tap, so the inner loop runs over neighbouring lines. Per
// line the operations and their order are those of filter_line.
void filter_adjacent_lines(float* __restrict dst, const float* __restrict src, int64_t lines,
                           int64_t n, int64_t stride, const float* f, int fsz, int64_t start,
                           int64_t out_pos) {
  float* __restrict out = dst + out_pos * stride;
  const float* row = src + mirror(start, n) * stride;
  const float c0 = f[0];
  for (int64_t l = 0; l < lines; ++l) out[l] = c0 * row[l];
  for (int i = 1; i < fsz; ++i) {
    const float* r = src + mirror(start + i, n) * stride;
    const float c = f[i];
    for (int64_t l = 0; l < lines; ++l) out[l] += c * r[l];
  }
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
