// Normalization and analysis filter bank.
//
// Precision: the pixel sum is exact (double); everything else is single precision. Each
// filter output is the sum f[0]*s[a] + f[1]*s[a+1] + ... accumulated left to right in
// float, with no fused multiply-add (the build uses -ffp-contract=off). The reference walks
// one output at a time; the optimised passes compute many outputs at once through the taps
// kernel (wsq/kernels.h), each with exactly these sums, so every level gives identical bits.
#include "wsq/analysis.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "wsq/errors.h"
#include "wsq/heap_array.h"
#include "wsq/kernels.h"
#include "wsq/simd.h"

namespace rp::wsq {
namespace {

// Whole-sample symmetric extension: s[-k] = s[k], s[n-1+k] = s[n-1-k]. Reflects as often
// as needed, so any index maps into [0, n).
inline int64_t mirror(int64_t i, int64_t n) {
  if (i >= 0 && i < n) return i;
  // One reflection about either end covers every line longer than the filters' reach.
  if (i < 0 && -i < n) return -i;
  if (i >= n && i - n < n - 1) return 2 * (n - 1) - i;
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

// A contiguous line split into its even and odd extended samples, so that consecutive
// outputs read consecutive floats: with x[t] = s~[t - pad], E[m] = x[2m] and O[m] = x[2m+1],
// the window f[0] x[2k + 2e] + f[1] x[2k + 2e + 1] + ... becomes
// f[0] E[k + e] + f[1] O[k + e] + f[2] E[k + e + 1] + ..., the same products in the same
// order, computed across k by the taps kernel.
constexpr int kMaxTaps = 32;
constexpr int64_t kSplitPad = 4;  // reach of the 9-tap window before its centre (even)

bool split_line_fits(int hisz, int losz) {
  return losz % 2 == 1 && hisz % 2 == 1 && (losz - 1) / 2 == kSplitPad &&
         (hisz - 1) / 2 - 1 <= kSplitPad && (kSplitPad - ((hisz - 1) / 2 - 1)) % 2 == 0 &&
         losz <= kMaxTaps && hisz <= kMaxTaps;
}

// Floats the split halves of a line of n samples need.
int64_t split_floats(int64_t n) { return 2 * (n / 2 + kSplitPad + 1); }

// The split halves of lines up to max_n samples in a buffer of split_floats(max_n) floats,
// with the window inputs of both filters: they depend on neither the line nor its length, so
// they are set once for every line the buffer takes.
struct SplitLine {
  float* even;
  float* odd;
  const float* lo_in[kMaxTaps];
  const float* hi_in[kMaxTaps];
  const float* lofilt;
  const float* hifilt;
  int losz, hisz;
};

SplitLine split_line(float* buffer, int64_t max_n, const float* hifilt, int hisz,
                     const float* lofilt, int losz) {
  SplitLine sl;
  sl.even = buffer;
  sl.odd = buffer + split_floats(max_n) / 2;
  const float* const both[2] = {sl.even, sl.odd};
  // Window x-index of output k: 2k for the low-pass filter, 2k + 2e for the high-pass one.
  const int64_t hi_e = (kSplitPad - ((hisz - 1) / 2 - 1)) / 2;
  for (int i = 0; i < losz; ++i) sl.lo_in[i] = both[i % 2] + i / 2;
  for (int i = 0; i < hisz; ++i) sl.hi_in[i] = both[i % 2] + hi_e + i / 2;
  sl.lofilt = lofilt;
  sl.hifilt = hifilt;
  sl.losz = losz;
  sl.hisz = hisz;
  return sl;
}

// One contiguous line of n samples (at most the buffer's max_n; in and out may be the same
// line): split into the buffer, then both filters.
void filter_split_line(const Kernels& k, const SplitLine& sl, float* out, const float* in,
                       int64_t n, int inv) {
  float* const even = sl.even;
  float* const odd = sl.odd;
  const int64_t ext = n + 2 * kSplitPad;
  // (Selecting the half by an index, not by `cond ? odd : even`: GCC 12 miscompiles that
  // form of subscript under -fsanitize=undefined.)
  float* const both[2] = {even, odd};
  auto put = [&](int64_t t, float v) { both[t % 2][t / 2] = v; };
  if (n > kSplitPad) {
    // One reflection at each end (the usual case, without the general index mapping):
    // x[t] = s[kSplitPad - t] before the line, x[n + kSplitPad + j] = s[n - 2 - j] after it.
    for (int64_t t = 0; t < kSplitPad; t += 2) {
      even[t / 2] = in[kSplitPad - t];
      odd[t / 2] = in[kSplitPad - t - 1];
    }
    float* const after[2] = {both[n % 2] + (n + kSplitPad) / 2,
                             both[(n + 1) % 2] + (n + kSplitPad + 1) / 2};
    for (int64_t j = 0; j < kSplitPad; j += 2) {
      after[0][j / 2] = in[n - 2 - j];
      after[1][j / 2] = in[n - 3 - j];
    }
  } else {
    for (int64_t t = 0; t < kSplitPad; ++t) put(t, in[mirror(t - kSplitPad, n)]);
    for (int64_t t = n + kSplitPad; t < ext; ++t) put(t, in[mirror(t - kSplitPad, n)]);
  }
  // kSplitPad is even, so interior sample i lands in even[] exactly when i is even.
  float* ev = even + kSplitPad / 2;
  float* od = odd + kSplitPad / 2;
  k.split_pairs(ev, od, in, n / 2);
  if (n % 2) ev[n / 2] = in[n - 1];
  const Halves h = halves(n, inv);
  k.taps_across(out + h.lo_at, sl.lo_in, sl.lofilt, sl.losz, h.nlo);
  if (h.nhi > 0) k.taps_across(out + h.hi_at, sl.hi_in, sl.hifilt, sl.hisz, h.nhi);
}

// Outputs at .. at + count - 1 of `lines` adjacent lines (line l's samples at
// src + l + i * sstride), output o into dst + l + (at + o) * dstride, its window starting at
// sample start + 2 * o: each output's window rows, across all lines at once. Windows inside
// the line follow one another two rows on; only those over an end go through the mirror.
void filter_adjacent_lines(const Kernels& k, float* dst, int64_t dstride, const float* src,
                           int64_t sstride, int64_t lines, int64_t n, const float* f, int fsz,
                           int64_t start, int64_t at, int64_t count) {
  if (fsz > kMaxTaps) {
    for (int64_t o = 0; o < count; ++o)
      for (int64_t l = 0; l < lines; ++l)
        dst[l + (at + o) * dstride] = filter_at(src + l, sstride, n, start + 2 * o, f, fsz);
    return;
  }
  const float* rows[kMaxTaps];
  bool inside = false;  // rows hold the previous output's window, all inside the line
  for (int64_t o = 0; o < count; ++o) {
    const int64_t s = start + 2 * o;
    if (s >= 0 && s + fsz <= n) {
      if (inside) {
        for (int i = 0; i < fsz; ++i) rows[i] += 2 * sstride;
      } else {
        for (int i = 0; i < fsz; ++i) rows[i] = src + (s + i) * sstride;
      }
      inside = true;
    } else {
      for (int i = 0; i < fsz; ++i) rows[i] = src + mirror(s + i, n) * sstride;
      inside = false;
    }
    k.taps_across(dst + (at + o) * dstride, rows, f, fsz, lines);
  }
}

// Both filters over `lines` adjacent lines, from src (samples sstride apart) to dst (samples
// dstride apart); dst must not overlap src. Without with_high only the low-pass half is
// formed and the high-pass half of dst is left as it was.
void filter_columns(const Kernels& k, float* dst, int64_t dstride, const float* src,
                    int64_t sstride, int64_t lines, int64_t n, const float* hifilt, int hisz,
                    const float* lofilt, int losz, int inv, bool with_high = true) {
  const Halves h = halves(n, inv);
  filter_adjacent_lines(k, dst, dstride, src, sstride, lines, n, lofilt, losz, lo_start(0, losz),
                        h.lo_at, h.nlo);
  if (with_high)
    filter_adjacent_lines(k, dst, dstride, src, sstride, lines, n, hifilt, hisz,
                          hi_start(0, hisz), h.hi_at, h.nhi);
}

// The column pass of a node in place. Output k of each half (low-pass and high-pass output k
// are formed together, k = 0, 1, ...) reads the rows of its window straight from the node and
// goes straight to its row when every output that reads that row is already formed; otherwise
// it waits in the spill buffer (one row per output, the low-pass half first) until the last
// reader is formed. The low-pass outputs land on rows read long before (but for the first
// few), the high-pass ones on rows still to be read: about half the outputs wait, where a
// copy of the whole strip moved every input row.
struct InPlaceColumns {
  int64_t n;
  Halves h;
  const int32_t* last_read;  // per row of the node, the last output k that reads it (or -1)

  int64_t at(int half) const { return half ? h.hi_at : h.lo_at; }
  int64_t count(int half) const { return half ? h.nhi : h.nlo; }
  // Whether output k of a half waits: its row is still to be read by output k or a later one.
  bool waits(int half, int64_t k) const { return last_read[at(half) + k] >= k; }
};

// last_read of every row of a line of n samples; both filters' windows.
InPlaceColumns in_place_columns(int32_t* last_read, int64_t n, int inv, int hisz, int losz) {
  const Halves h = halves(n, inv);
  for (int64_t r = 0; r < n; ++r) last_read[r] = -1;
  for (int64_t k = 0; k < h.nlo; ++k) {
    for (int i = 0; i < losz; ++i) last_read[mirror(lo_start(k, losz) + i, n)] = int32_t(k);
    if (k < h.nhi)
      for (int i = 0; i < hisz; ++i) last_read[mirror(hi_start(k, hisz) + i, n)] = int32_t(k);
  }
  return {n, h, last_read};
}

// Nodes of at least this many samples (128 KiB of floats, more than the first cache levels
// hold beside the rest) filter their columns in place; smaller ones through strip copies.
constexpr int64_t kInPlaceSamples = 32768;
// How many outputs ahead the in-place pass asks for the rows it will read.
constexpr int64_t kPrefetchOutputs = 8;

// The columns cols wide at base (rows width apart) through the schedule; with_high unset
// forms the low-pass half only (the high-pass rows keep what they held; the schedule, made
// for both halves, then only keeps some outputs waiting longer than they must). spill holds
// n rows of cols floats.
void filter_columns_in_place(const Kernels& k, const InPlaceColumns& c, float* base,
                             int64_t width, int64_t cols, float* spill, const float* hifilt,
                             int hisz, const float* lofilt, int losz, bool with_high) {
  const float* const f[2] = {lofilt, hifilt};
  const int fsz[2] = {losz, hisz};
  const int64_t count[2] = {c.h.nlo, with_high ? c.h.nhi : 0};
  float* const spilled[2] = {spill, spill + c.h.nlo * cols};
  int64_t placed[2] = {0, 0};  // outputs of each half before this one are in their rows
  // Waiting outputs placed..last of a half, once every reader of their rows is formed.
  auto place = [&](int half, int64_t formed) {
    int64_t& o = placed[half];
    while (o < count[half] && o <= formed && c.last_read[c.at(half) + o] <= formed) {
      int64_t run = 0;
      while (o + run < count[half] && o + run <= formed &&
             c.last_read[c.at(half) + o + run] <= formed && c.waits(half, o + run))
        ++run;
      if (run == 0) {
        ++o;  // went straight to its row
        continue;
      }
      k.copy_block(base + (c.at(half) + o) * width, width, spilled[half] + o * cols, cols, run,
                   cols);
      o += run;
    }
  };
  const float* rows[2][kMaxTaps];
  for (int64_t o = 0; o < c.h.nlo; ++o) {
    for (int half = 0; half < 2; ++half) {
      if (o >= count[half]) continue;
      const int64_t start = half ? hi_start(o, hisz) : lo_start(o, losz);
      const float** r = rows[half];
      if (o > 0 && start - 2 >= 0 && start + fsz[half] <= c.n) {
        // Inside the line, as the output before: its window two rows on.
        for (int i = 0; i < fsz[half]; ++i) r[i] += 2 * width;
      } else {
        for (int i = 0; i < fsz[half]; ++i) r[i] = base + mirror(start + i, c.n) * width;
      }
      float* out = c.waits(half, o) ? spilled[half] + o * cols : base + (c.at(half) + o) * width;
      k.taps_across(out, r, f[half], fsz[half], cols);
    }
    // The rows a few outputs on, on their way to the cache.
    const int64_t ahead = 2 * o + 4 + 2 * kPrefetchOutputs;
    if (ahead + 1 < c.n)
      for (int64_t x = 0; x < cols; x += 16) {
        __builtin_prefetch(base + ahead * width + x);
        __builtin_prefetch(base + (ahead + 1) * width + x);
      }
    place(0, o);
    place(1, o);
  }
  place(0, c.h.nlo);
  place(1, c.h.nlo);
}

// Reference form of one line with separate input and output strides.
void reference_line(float* out, int64_t ostride, const float* in, int64_t istride, int64_t n,
                    const float* hifilt, int hisz, const float* lofilt, int losz, int inv) {
  const Halves h = halves(n, inv);
  for (int64_t k = 0; k < h.nlo; ++k)
    out[(h.lo_at + k) * ostride] = filter_at(in, istride, n, lo_start(k, losz), lofilt, losz);
  for (int64_t k = 0; k < h.nhi; ++k)
    out[(h.hi_at + k) * ostride] = filter_at(in, istride, n, hi_start(k, hisz), hifilt, hisz);
}

// Node 0 (the whole image) straight from the pixels: each row of pixels is converted and
// row-filtered into a ring of kRingRows rows, and every column output is formed from the ring
// as soon as the rows of its window are there, straight into its row of fdata. The image is
// written once, where converting it, filtering its rows in place and then its columns in
// place moved it three times. Each output has the products of filter_adjacent_lines in its
// order, so the bits are the same. The columns of the quadrant of subbands 60 .. 63 (the
// high-pass columns of the high-pass rows) are not formed.
constexpr int64_t kRingRows = 16;  // > the 9 rows a window spans, a power of two

// Floats the ring takes for an image width samples wide.
int64_t ring_floats(int64_t width) { return kRingRows * width; }

void node0_from_pixels(const Kernels& k, const SplitLine& sl, float* fdata, float* ring,
                       const uint8_t* pixels, float m_shift, float r_scale, int64_t width,
                       int64_t height, const WaveletNode& w, const float* hifilt, int hisz,
                       const float* lofilt, int losz) {
  const Halves down = halves(height, w.ic);
  const Halves across = halves(width, w.ir);
  int64_t ready = 0;  // rows 0 .. ready - 1 have been through their row pass
  auto row_at = [&](int64_t r) { return ring + (r % kRingRows) * width; };
  auto rows_to = [&](int64_t last) {  // row passes up to row `last`
    for (; ready <= last; ++ready) {
      float* row = row_at(ready);
      k.pixels_to_float(row, pixels + ready * width, width, m_shift, r_scale);
      filter_split_line(k, sl, row, row, width, w.ir);
    }
  };
  const float* rows[kMaxTaps];
  for (int64_t o = 0; o < down.nlo; ++o) {
    // Every window row of output o lies in [2o - 4, 2o + 4] or mirrors into it (or into the
    // line, when it is shorter than the ring).
    rows_to(std::min<int64_t>(height - 1, lo_start(o, losz) + losz - 1));
    for (int i = 0; i < losz; ++i) rows[i] = row_at(mirror(lo_start(o, losz) + i, height));
    k.taps_across(fdata + (down.lo_at + o) * width, rows, lofilt, losz, width);
    if (o >= down.nhi) continue;
    rows_to(std::min<int64_t>(height - 1, hi_start(o, hisz) + hisz - 1));
    for (int i = 0; i < hisz; ++i) rows[i] = row_at(mirror(hi_start(o, hisz) + i, height));
    float* out = fdata + (down.hi_at + o) * width;
    // The high-pass rows skip the high-pass columns.
    const int64_t cuts[3] = {0, across.hi_at, across.hi_at + across.nhi};
    const float* part[kMaxTaps];
    for (int run = 0; run < 3; run += 2) {
      const int64_t x0 = cuts[run], x1 = run == 2 ? width : cuts[1];
      if (x1 <= x0) continue;
      for (int i = 0; i < hisz; ++i) part[i] = rows[i] + x0;
      k.taps_across(out + x0, part, hifilt, hisz, x1 - x0);
    }
  }
}

}  // namespace

void image_shift_scale(float& m_shift, float& r_scale, const uint8_t* data, int64_t num_pix) {
  int min_v = 255, max_v = 0;
  uint64_t sum = 0;  // exact; as a double below 2^53, so the mean rounds once
  kernels().pixel_stats(data, num_pix, min_v, max_v, sum);
  m_shift = static_cast<float>(static_cast<double>(sum) / static_cast<double>(num_pix));
  const float low_diff = m_shift - static_cast<float>(min_v);
  const float high_diff = static_cast<float>(max_v) - m_shift;
  // Dividing by 128 is exact in either precision.
  r_scale = (low_diff >= high_diff ? low_diff : high_diff) * 0.0078125f;
  if (r_scale == 0.0f) r_scale = 1.0f;
}

int conv_img_2_flt(float* fdata, float& m_shift, float& r_scale, const uint8_t* data,
                   int64_t num_pix) {
  image_shift_scale(m_shift, r_scale, data, num_pix);
  kernels().pixels_to_float(fdata, data, num_pix, m_shift, r_scale);
  return 0;
}

void analysis_filter_pass_reference(float* dst, const float* src, int32_t len1, int32_t len2,
                                    int64_t pitch, int64_t stride, const float* hifilt,
                                    int hisz, const float* lofilt, int losz, int inv) {
  for (int64_t l = 0; l < len1; ++l)
    reference_line(dst + l * pitch, stride, src + l * pitch, stride, len2, hifilt, hisz, lofilt,
                   losz, inv);
}

void analysis_filter_pass(float* dst, const float* src, int32_t len1, int32_t len2,
                          int64_t pitch, int64_t stride, const float* hifilt, int hisz,
                          const float* lofilt, int losz, int inv) {
  if (len1 <= 0 || len2 <= 0) return;
  const SimdLevel level = simd_level();
  const Kernels& k = kernels_at(level);
  if (level != SimdLevel::scalar && pitch == 1 && stride != 1) {
    filter_columns(k, dst, stride, src, stride, len1, len2, hifilt, hisz, lofilt, losz, inv);
    return;
  }
  if (level != SimdLevel::scalar && stride == 1 && split_line_fits(hisz, losz)) {
    auto buffer = heap_array<float>(static_cast<size_t>(split_floats(len2)), false);
    if (buffer) {
      const SplitLine sl = split_line(buffer.get(), len2, hifilt, hisz, lofilt, losz);
      for (int64_t l = 0; l < len1; ++l)
        filter_split_line(k, sl, dst + l * pitch, src + l * pitch, len2, inv);
      return;
    }
  }
  analysis_filter_pass_reference(dst, src, len1, len2, pitch, stride, hifilt, hisz, lofilt,
                                 losz, inv);
}

namespace {

// The decomposition; with pixels set, fdata holds nothing yet and node 0's row pass converts
// each row of pixels (by m_shift and r_scale) into its place just before filtering it.
int decompose(float* fdata, const uint8_t* pixels, float m_shift, float r_scale, int32_t width,
              int32_t height, const WaveletTree& w_tree, int w_treelen, const float* hifilt,
              int hisz, const float* lofilt, int losz) {
  // In place: each row goes through a line-sized copy. The column pass runs on strips of
  // columns: small nodes (whose rows stay in the cache) copy each strip whole and filter the
  // copy back, strips of 16 to 64 columns; large nodes above the plain level filter strips of
  // up to 256 columns in place, the outputs that must wait going through a strip-sized spill
  // buffer. The strip buffer takes at most 3/8 of the image's columns (1.5 bytes per pixel, no
  // more than the quantized values that follow), in multiples of 16.
  const int64_t strip_cap = std::max<int64_t>(int64_t{width} * 3 / 8 / 16 * 16, 16);
  const int64_t copy_cols = std::min<int64_t>(strip_cap, 64);
  const int64_t in_place_cols = std::min<int64_t>(strip_cap, 256);
  const SimdLevel level = simd_level();
  const Kernels& k = kernels_at(level);
  const bool split = level != SimdLevel::scalar && split_line_fits(hisz, losz);
  const int64_t line_floats = split ? split_floats(width) : width;
  const int64_t strip_floats = in_place_cols * height;
  auto scratch = heap_array<float>(static_cast<size_t>(line_floats + strip_floats), false);
  auto last_read = heap_array<int32_t>(static_cast<size_t>(height), false);
  if (!scratch || !last_read) {
    return RP_WSQ_FAIL(kNoMemoryAnalysis);
  }
  float* const line = scratch.get();
  float* const strip = scratch.get() + line_floats;
  const SplitLine sl = split ? split_line(line, width, hifilt, hisz, lofilt, losz) : SplitLine{};
  for (int node = 0; node < w_treelen; ++node) {
    const WaveletNode& w = w_tree[node];
    float* base = fdata + static_cast<int64_t>(w.y) * width + w.x;
    // Node 0 is the whole image (its rows the pixels' rows) in every tree.
    const uint8_t* const row_pixels = node == 0 ? pixels : nullptr;
    if (row_pixels && split && ring_floats(width) <= strip_floats) {
      node0_from_pixels(k, sl, fdata, strip, row_pixels, m_shift, r_scale, width, height, w,
                        hifilt, hisz, lofilt, losz);
      continue;
    }
    for (int64_t r = 0; r < w.dy; ++r) {
      float* row = base + r * width;
      if (row_pixels) k.pixels_to_float(row, row_pixels + r * width, w.dx, m_shift, r_scale);
      if (split) {
        filter_split_line(k, sl, row, row, w.dx, w.ir);
      } else {
        std::copy_n(row, w.dx, line);
        reference_line(row, 1, line, 1, w.dx, hifilt, hisz, lofilt, losz, w.ir);
      }
    }
    if (level == SimdLevel::scalar) {
      for (int64_t x0 = 0; x0 < w.dx; x0 += copy_cols) {
        const int64_t cols = std::min<int64_t>(copy_cols, w.dx - x0);
        k.copy_block(strip, cols, base + x0, width, w.dy, cols);
        for (int64_t c = 0; c < cols; ++c)
          reference_line(base + x0 + c, width, strip + c, cols, w.dy, hifilt, hisz, lofilt,
                         losz, w.ic);
      }
      continue;
    }
    // Node 0's high-pass columns times its high-pass rows are subbands 60 .. 63, which are
    // never coded: nothing after the decomposition reads them (variances, ranges and
    // quantization stop at subband 59), so above the plain level those columns get their
    // low-pass rows only and the quadrant keeps whatever the row pass left there.
    const Halves across = halves(w.dx, w.ir);
    const int64_t cuts[4] = {0, node == 0 ? across.hi_at : w.dx,
                             node == 0 ? across.hi_at + across.nhi : w.dx, w.dx};
    const bool in_place = int64_t{w.dx} * w.dy >= kInPlaceSamples;
    const InPlaceColumns plan =
        in_place ? in_place_columns(last_read.get(), w.dy, w.ic, hisz, losz) : InPlaceColumns{};
    const int64_t strip_cols = in_place ? in_place_cols : copy_cols;
    for (int run = 0; run < 3; ++run)
      for (int64_t x0 = cuts[run]; x0 < cuts[run + 1]; x0 += strip_cols) {
        const int64_t cols = std::min<int64_t>(strip_cols, cuts[run + 1] - x0);
        if (in_place) {
          filter_columns_in_place(k, plan, base + x0, width, cols, strip, hifilt, hisz, lofilt,
                                  losz, run != 1);
        } else {
          k.copy_block(strip, cols, base + x0, width, w.dy, cols);
          filter_columns(k, base + x0, width, strip, cols, cols, w.dy, hifilt, hisz, lofilt,
                         losz, w.ic, run != 1);
        }
      }
  }
  return 0;
}

}  // namespace

int wsq_decompose(float* fdata, int32_t width, int32_t height, const WaveletTree& w_tree,
                  int w_treelen, const float* hifilt, int hisz, const float* lofilt, int losz) {
  return decompose(fdata, nullptr, 0.0f, 1.0f, width, height, w_tree, w_treelen, hifilt, hisz,
                   lofilt, losz);
}

int wsq_decompose_pixels(float* fdata, float& m_shift, float& r_scale, const uint8_t* data,
                         int32_t width, int32_t height, const WaveletTree& w_tree,
                         int w_treelen, const float* hifilt, int hisz, const float* lofilt,
                         int losz) {
  const int64_t num_pix = int64_t{width} * height;
  image_shift_scale(m_shift, r_scale, data, num_pix);
  const WaveletNode& first = w_tree[0];
  const bool whole = w_treelen > 0 && first.x == 0 && first.y == 0 && first.dx == width &&
                     first.dy == height;
  // The plain level keeps the literal order: the whole image converted, then filtered.
  if (simd_level() == SimdLevel::scalar || !whole) {
    kernels().pixels_to_float(fdata, data, num_pix, m_shift, r_scale);
    data = nullptr;
  }
  return decompose(fdata, data, m_shift, r_scale, width, height, w_tree, w_treelen, hifilt, hisz,
                   lofilt, losz);
}

}  // namespace rp::wsq
