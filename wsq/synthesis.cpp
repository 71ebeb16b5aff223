#include "wsq/synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "wsq/errors.h"
#include "wsq/kernels.h"
#include "wsq/simd.h"

namespace rp::wsq {
namespace {

// A band of a line: where its first sample sits in the line, its length, and whether its last
// sample repeats once (otherwise the walk reflects there).
struct Band {
  int32_t base;
  int32_t n;
  bool last_repeats;
};

// One walk over a band for output k: the product of tap tau with the sample at index s, then
// of taps tau + 2, tau + 4, ... with the samples the end rules lead to. first_avail: whether
// the first sample's repeat may be used in this walk. Calls sink.product(k, high, first, tap,
// line index) for each product; fails if an index leaves the band.
template <class Sink>
bool walk(Sink& sink, int32_t k, bool high, const Band& band, int flen, int tau, int32_t s, int d,
          bool first_avail) {
  bool last_avail = band.last_repeats;
  int32_t idx = s;
  int step = d;
  if (idx < 0 || idx >= band.n) return false;
  sink.product(k, high, true, tau, band.base + idx);
  for (int t = tau + 2; t < flen; t += 2) {
    if (idx == band.n - 1) {
      if (last_avail) {
        step = 0;
        last_avail = false;
      } else {
        step = -1;
      }
    } else if (idx == 0) {
      if (first_avail) {
        step = 0;
        first_avail = false;
      } else {
        step = 1;
      }
    }
    idx += step;
    if (idx < 0 || idx >= band.n) return false;
    sink.product(k, high, false, t, band.base + idx);
  }
  return true;
}

// All walks of a line of n samples, in evaluation order. Low and high outputs are counted
// separately and land on the same positions 0 .. n - 1.
template <class Sink>
bool walk_line(Sink& sink, int32_t n, int losize, int hisize, int inv) {
  const int32_t nl = (n + 1) / 2;
  const int32_t nh = n - nl;
  const bool odd = (n % 2) != 0;
  // L reflects at its first sample and, for odd n, at its last; H repeats its first sample
  // once per walk until its start index first reaches 0, and its last for odd n.
  const Band low{inv ? nh : 0, nl, !odd};
  const Band high{inv ? 0 : nl, nh, odd};
  const int lo_start = (losize - 1) / 4;
  const int hi_start = (hisize + 1) / 4 - 1;
  const int lo_first_tap = ((losize - 1) / 2) % 2;
  const int hi_first_tap = ((hisize + 1) / 2) % 2;

  int32_t sl = lo_start, sh = hi_start;
  int dl = -1, dh = -1;
  bool lo_repeat = false, hi_repeat = true;
  int32_t klo = 0, khi = 0;
  auto low_walk = [&](int tau) {
    return klo < n && walk(sink, klo++, false, low, losize, tau, sl, dl, lo_repeat);
  };
  auto high_walk = [&](int tau) {
    return khi < n && walk(sink, khi++, true, high, hisize, tau, sh, dh, hi_repeat);
  };

  for (int32_t j = 0; j < nh; ++j) {
    for (int tau = (j == 0 ? lo_first_tap : 1); tau >= 0; --tau)
      if (!low_walk(tau)) return false;
    if (sl == 0) {
      dl = lo_repeat ? 0 : 1;
      lo_repeat = false;
    }
    sl += dl;
    for (int tau = (j == 0 ? hi_first_tap : 1); tau >= 0; --tau)
      if (!high_walk(tau)) return false;
    if (sh == 0) {
      dh = hi_repeat ? 0 : 1;
      hi_repeat = false;
    }
    sh += dh;
  }
  for (int tau = 1; tau >= (odd ? lo_first_tap : lo_first_tap + 1); --tau)
    if (!low_walk(tau)) return false;
  for (int tau = 1; tau >= (odd ? hi_first_tap : hi_first_tap + 1); --tau)
    if (!high_walk(tau)) return false;
  return klo == n && khi == n;
}

// Computes the walks directly on a line: a low output is set to its first product, every
// other product is added to the output it belongs to.
struct DirectSink {
  float* y;
  const float* x;
  const float* lofilt;
  const float* hifilt;
  void product(int32_t k, bool high, bool first, int tap, int32_t src) {
    const float p = (high ? hifilt : lofilt)[tap] * x[src];
    if (!high && first)
      y[k] = p;
    else
      y[k] += p;
  }
};

// The products of every output of a line while its plan is built: output k has count[k]
// products at taps[k * stride ...], in evaluation order. Sized for the longest line planned.
struct PlanWork {
  int32_t capacity = 0;
  int32_t stride = 0;
  HeapArray<int32_t> count;
  HeapArray<SynthesisTap> taps;
  HeapArray<uint8_t> taken;  // outputs already in a run
  HeapArray<LinePlan::Run> runs;

  bool reserve(int32_t n, int losize, int hisize) {
    // A walk has at most ceil(taps / 2) products.
    stride = (losize + 1) / 2 + (hisize + 1) / 2;
    if (n <= capacity) return true;
    *this = PlanWork{};
    stride = (losize + 1) / 2 + (hisize + 1) / 2;
    const size_t len = static_cast<size_t>(n);
    count = heap_array<int32_t>(len, false);
    taps = heap_array<SynthesisTap>(len * static_cast<size_t>(stride), false);
    taken = heap_array<uint8_t>(len, false);
    runs = heap_array<LinePlan::Run>(len, false);
    if (!count || !taps || !taken || !runs) return false;
    capacity = n;
    return true;
  }
};

// Records the products per output. A high product that comes before the output's low walk
// would be overwritten when that walk sets the output, so it is left out.
struct PlanSink {
  PlanWork& work;
  const float* lofilt;
  const float* hifilt;
  void product(int32_t k, bool high, bool first, int tap, int32_t src) {
    int32_t& count = work.count[k];
    if (!high && first) count = 0;
    if (high && count == 0) return;
    const float coef = (high ? hifilt : lofilt)[tap];
    work.taps[static_cast<size_t>(k) * work.stride + count++] = {src, coef};
  }
};

}  // namespace

// The products of one output (two walks) fit the kernels' arrays.
static_assert(2 * ((kMaxFilterTaps + 1) / 2) <= kMaxPlanTaps);

bool filter_lengths_supported(int losize, int hisize) {
  auto ok = [](int n) { return n % 2 == 1 && n >= kMinFilterTaps && n <= kMaxFilterTaps; };
  return ok(losize) && ok(hisize);
}

namespace {

// Whether output k continues, i steps on, the run that starts at output k0.
bool continues_run(const PlanWork& work, int32_t k0, int32_t k, int32_t i) {
  if (work.count[k] != work.count[k0]) return false;
  const SynthesisTap* a = work.taps.get() + static_cast<size_t>(k0) * work.stride;
  const SynthesisTap* b = work.taps.get() + static_cast<size_t>(k) * work.stride;
  for (int32_t t = 0; t < work.count[k]; ++t)
    if (b[t].coef != a[t].coef || b[t].src != a[t].src + i) return false;
  return true;
}

// Groups the n outputs recorded in work into runs, each output in exactly one, and keeps in
// the plan only the runs and the products of their first outputs.
bool find_runs(LinePlan& plan, PlanWork& work, int32_t n) {
  std::fill_n(work.taken.get(), n, uint8_t{0});
  int32_t num_runs = 0;
  size_t num_taps = 0;
  for (int32_t k0 = 0; k0 < n; ++k0) {
    if (work.taken[k0]) continue;
    int32_t m = 1;
    while (k0 + 2 * m < n && !work.taken[k0 + 2 * m] && continues_run(work, k0, k0 + 2 * m, m))
      ++m;
    for (int32_t i = 0; i < m; ++i) work.taken[k0 + 2 * i] = 1;
    work.runs[num_runs++] = {k0, m, 0, work.count[k0], static_cast<int32_t>(num_taps)};
    num_taps += static_cast<size_t>(work.count[k0]);
  }
  plan.runs = heap_array<LinePlan::Run>(static_cast<size_t>(num_runs), false);
  plan.taps = heap_array<SynthesisTap>(num_taps ? num_taps : 1, false);
  if (!plan.runs || !plan.taps) return false;
  plan.num_runs = num_runs;
  int32_t off = 0;
  int32_t first = -1, second = -1;  // the longest runs
  for (int32_t r = 0; r < num_runs; ++r) {
    LinePlan::Run& run = plan.runs[r];
    run = work.runs[r];
    std::copy_n(work.taps.get() + static_cast<size_t>(run.k0) * work.stride, run.count,
                plan.taps.get() + run.tap0);
    run.off = off;
    off += run.m;
    if (first < 0 || run.m > plan.runs[first].m) {
      second = first;
      first = r;
    } else if (second < 0 || run.m > plan.runs[second].m) {
      second = r;
    }
  }
  plan.pair_even = plan.pair_odd = -1;
  if (second >= 0) {
    const int32_t a = std::min(first, second, [&](int32_t x, int32_t y) {
      return plan.runs[x].k0 < plan.runs[y].k0;
    });
    const int32_t b = a == first ? second : first;
    if (plan.runs[b].k0 == plan.runs[a].k0 + 1) {
      plan.pair_even = a;
      plan.pair_odd = b;
    }
  }
  return true;
}

// build_line_plan with the products recorded in work (reserved for n).
int build_plan_with(LinePlan& plan, PlanWork& work, int32_t n, const float* hifilt, int hisize,
                    const float* lofilt, int losize, int inv) {
  plan = LinePlan{};  // a plan built again gives its memory back first
  plan.n = n;
  std::fill_n(work.count.get(), n, 0);  // no products yet (high ones before a low walk drop)
  PlanSink sink{work, lofilt, hifilt};
  if (!walk_line(sink, n, losize, hisize, inv)) return error_code(Error::kLineTooShortForFilters);
  if (!find_runs(plan, work, n)) return error_code(Error::kNoMemoryLinePlan);
  return 0;
}

// Bytes a plan holds.
int64_t plan_bytes(const LinePlan& plan) {
  size_t taps = 0;
  for (int32_t r = 0; r < plan.num_runs; ++r) taps += static_cast<size_t>(plan.runs[r].count);
  return static_cast<int64_t>(plan.num_runs * sizeof(LinePlan::Run) +
                              std::max<size_t>(taps, 1) * sizeof(SynthesisTap));
}

// The products of a row plan that read one band only, for rows whose other band is all zero.
// Runs left with products come first, in plan order, their outputs in the full plan's places
// of the scratch line; the runs left with none follow, their outputs +0. Not usable (a run
// reading both bands, or no memory) means the full plan serves.
struct BandPlan {
  LinePlan plan;  // runs [0, num_runs): those with products; pair_* among them
  HeapArray<PlanRun> empty;
  int32_t num_empty = 0;
  bool usable = false;
};

// Fills bp with the products of `full` that read samples [first, first + count) of the line,
// in their order; not usable when some product of a run reads inside and outside that band.
// False when memory runs out.
bool build_band_plan(BandPlan& bp, const LinePlan& full, int32_t first, int32_t count) {
  bp = BandPlan{};
  int32_t active = 0, empty = 0;
  size_t taps = 0;
  for (int32_t r = 0; r < full.num_runs; ++r) {
    const LinePlan::Run& run = full.runs[r];
    const SynthesisTap* t = full.taps.get() + run.tap0;
    int32_t kept = 0;
    for (int32_t p = 0; p < run.count; ++p) {
      const int32_t last = t[p].src + run.m - 1;
      const bool inside = t[p].src >= first && last < first + count;
      const bool outside = last < first || t[p].src >= first + count;
      if (!inside && !outside) return true;
      kept += inside;
    }
    taps += static_cast<size_t>(kept);
    ++(kept > 0 ? active : empty);
  }
  LinePlan& plan = bp.plan;
  plan.n = full.n;
  plan.runs = heap_array<LinePlan::Run>(static_cast<size_t>(active), false);
  plan.taps = heap_array<SynthesisTap>(taps, false);
  bp.empty = heap_array<PlanRun>(static_cast<size_t>(empty), false);
  if (!plan.runs || !plan.taps || !bp.empty) return false;
  int32_t tap0 = 0;
  for (int32_t r = 0; r < full.num_runs; ++r) {
    LinePlan::Run run = full.runs[r];
    const SynthesisTap* t = full.taps.get() + run.tap0;
    run.tap0 = tap0;
    run.count = 0;
    for (int32_t p = 0; p < full.runs[r].count; ++p)
      if (t[p].src >= first && t[p].src < first + count) plan.taps[tap0 + run.count++] = t[p];
    if (run.count == 0) {
      bp.empty[bp.num_empty++] = run;
      continue;
    }
    if (r == full.pair_even) plan.pair_even = plan.num_runs;
    if (r == full.pair_odd) plan.pair_odd = plan.num_runs;
    plan.runs[plan.num_runs++] = run;
    tap0 += run.count;
  }
  if (plan.pair_even < 0 || plan.pair_odd < 0) plan.pair_even = plan.pair_odd = -1;
  bp.usable = true;
  return true;
}

// Bytes the two one-band plans of a plan hold at most: each run goes to one of them with or
// without products, each product to at most one (and an allocation takes one element at least).
int64_t band_plans_bytes(const LinePlan& plan) {
  return 2 * plan_bytes(plan) + 4 * int64_t{sizeof(PlanRun)};
}

// The one-band plans of the row plans, made as rows need them (per reconstruction).
struct BandPlans {
  BandPlan low_only[2 * kWTreeLength];
  BandPlan high_only[2 * kWTreeLength];
  bool made[2 * kWTreeLength] = {};

  // The plan of plan p (of this order) without the products reading the band that is zero.
  const BandPlan& without(const LinePlan& plan, int32_t p, int inv, bool high_zero) {
    if (!made[p]) {
      made[p] = true;
      const int32_t n = plan.n, nl = (n + 1) / 2, nh = n - nl;
      if (!build_band_plan(low_only[p], plan, inv ? nh : 0, nl)) low_only[p] = BandPlan{};
      if (!build_band_plan(high_only[p], plan, inv ? 0 : nl, nh)) high_only[p] = BandPlan{};
    }
    return high_zero ? low_only[p] : high_only[p];
  }
};

}  // namespace

int build_line_plan(LinePlan& plan, int32_t n, const float* hifilt, int hisize, const float* lofilt,
                    int losize, int inv) {
  if (!filter_lengths_supported(losize, hisize)) return error_code(Error::kFiltersNotSupported);
  if (n < 1) return error_code(Error::kLineTooShortForFilters);
  PlanWork work;
  if (!work.reserve(n, losize, hisize)) return error_code(Error::kNoMemoryLinePlan);
  return build_plan_with(plan, work, n, hifilt, hisize, lofilt, losize, inv);
}

namespace {

// Stores the outputs of a run computed into acc, from its output `from` on, at their places.
void store_run(const LinePlan::Run& run, const float* acc, int32_t from, float* y) {
  for (int32_t i = from; i < run.m; ++i) y[run.k0 + 2 * i] = acc[run.off + i];
}

// One contiguous line: every run into acc (n floats), then to its places, the interleaving
// pair merged where the two overlap. Nothing is stored before every run is computed, so y may
// be x.
void line_outputs(const Kernels& kern, const LinePlan& plan, float* acc, float* y,
                  const float* x) {
  kern.plan_runs_along(acc, x, plan.taps.get(), plan.runs.get(), plan.num_runs);
  for (int32_t r = 0; r < plan.num_runs; ++r)
    if (r != plan.pair_even && r != plan.pair_odd) store_run(plan.runs[r], acc, 0, y);
  if (plan.pair_even < 0) return;
  const LinePlan::Run& a = plan.runs[plan.pair_even];
  const LinePlan::Run& b = plan.runs[plan.pair_odd];
  const int32_t both = std::min(a.m, b.m);
  kern.merge_pairs(y + a.k0, acc + a.off, acc + b.off, both);
  store_run(a, acc, both, y);
  store_run(b, acc, both, y);
}

// ---- Work on zeros skipped ----
// A product of a finite tap and a zero is a zero, and adding a zero to a sum leaves a nonzero
// sum, an infinity or a NaN as it is; so an output whose zero products are left out (the
// first product left setting it) differs at most in the sign of a zero, which neither a later
// product nor the pixel conversion tells apart. Zeros are found with == 0, whatever their sign.

// Where the second band of a node's rows starts: the rows' parts before and after it.
int32_t row_split(const WaveletNode& w) { return w.ir ? w.dx / 2 : (w.dx + 1) / 2; }

// The zero bands of a row (bit 0 low, bit 1 high) from its zero parts: the first part is the
// low band unless the order is inverted.
int bands_of(int parts, int inv) { return inv ? ((parts & 1) << 1) | (parts >> 1) : parts; }

// The row pass of one row in place (plan p of the plans, order inv), its zero bands known:
// the products reading a zero band are left out; with both zero every output is a zero, and
// the row's zeros stay as they are.
void row_outputs(const Kernels& kern, const SynthesisPlans& plans, BandPlans& bands, int32_t p,
                 int inv, float* acc, float* row, int zero_bands) {
  if (zero_bands == 3) return;
  const BandPlan* bp =
      zero_bands == 0 ? nullptr : &bands.without(plans.plans[p], p, inv, zero_bands == 2);
  if (bp == nullptr || !bp->usable) {
    line_outputs(kern, plans.plans[p], acc, row, row);
    return;
  }
  line_outputs(kern, bp->plan, acc, row, row);
  for (int32_t e = 0; e < bp->num_empty; ++e) {
    const PlanRun& run = bp->empty[e];
    for (int32_t i = 0; i < run.m; ++i) row[run.k0 + 2 * i] = 0.0f;
  }
}

// count products coef[p] times the samples from in[p], of which those whose bit is set in
// `keep` make outputs out[0 .. n) (taps_across); +0 where none is kept. Returns whether any was.
bool kept_products(const Kernels& kern, float* out, const float* const* in, const float* coef,
                   int count, uint32_t keep, int64_t offset, int64_t n) {
  if (n <= 0) return false;
  const float* sel_in[kMaxPlanTaps];
  float sel_coef[kMaxPlanTaps];
  int kept = 0;
  for (int p = 0; p < count; ++p)
    if (keep >> p & 1) {
      sel_in[kept] = in[p] + offset;
      sel_coef[kept++] = coef[p];
    }
  if (kept == 0) {
    std::fill_n(out, n, 0.0f);
    return false;
  }
  kern.taps_across(out, sel_in, sel_coef, kept, n);
  return true;
}

// One output row of a column pass (n samples) from the products coef[p] times input row
// rows[p] (from in[p]), leaving out those reading a row that is zero in the part the output
// lies in (before split: zeros[0][row] set, after it: zeros[1][row]). Returns the parts left
// with no product (bit 0 the first, bit 1 the second), made +0.
int column_output(const Kernels& kern, float* out, const float* const* in, const float* coef,
                  const int32_t* rows, int count, const uint8_t* const* zeros, int32_t n,
                  int32_t split) {
  uint32_t keep[2] = {0, 0};
  for (int p = 0; p < count; ++p)
    for (int b = 0; b < 2; ++b)
      if (!zeros[b][rows[p]]) keep[b] |= uint32_t{1} << p;
  if (keep[0] == keep[1]) return kept_products(kern, out, in, coef, count, keep[0], 0, n) ? 0 : 3;
  int zero = 0;
  if (!kept_products(kern, out, in, coef, count, keep[0], 0, split)) zero |= 1;
  if (!kept_products(kern, out + split, in, coef, count, keep[1], split, n - split)) zero |= 2;
  return zero;
}

// Columns a strip needs for its zero rows to be looked for: narrower, finding them and sorting
// out the products per output costs more than it saves.
constexpr int32_t kMinColsSkipping = 64;

// A column pass over `lines` columns side by side (sample s of column l at
// src[s * sstride + l]; output k to out + k * dstride), leaving out the products reading a row
// r with zero[r] set; an output with none left is +0. made[0] and made[1] (either may be null)
// get output k set where it was left with a product.
void across_skipping(const Kernels& kern, const LinePlan& plan, float* out, ptrdiff_t dstride,
                     const float* src, ptrdiff_t sstride, int32_t lines, const uint8_t* zero,
                     uint8_t* const* made) {
  const float* in[kMaxPlanTaps];
  float coef[kMaxPlanTaps];
  for (int32_t r = 0; r < plan.num_runs; ++r) {
    const LinePlan::Run& run = plan.runs[r];
    const SynthesisTap* t = plan.taps.get() + run.tap0;
    for (int32_t i = 0; i < run.m; ++i) {
      int kept = 0;
      for (int32_t p = 0; p < run.count; ++p) {
        const int32_t row = t[p].src + i;
        if (zero[row]) continue;
        in[kept] = src + row * sstride;
        coef[kept++] = t[p].coef;
      }
      const int32_t k = run.k0 + 2 * i;
      float* o = out + k * dstride;
      if (kept == 0) {
        std::fill_n(o, lines, 0.0f);
        continue;
      }
      kern.taps_across(o, in, coef, kept, lines);
      for (int b = 0; b < 2; ++b)
        if (made[b]) made[b][k] = 1;
    }
  }
}

// The plan over len1 lines from src (line l at src + l * spitch, samples sstride apart) to dst
// (dpitch, dstride); dst must not overlap src. acc: n floats, for contiguous lines.
void apply_plan(const LinePlan& plan, float* acc, float* dst, ptrdiff_t dpitch,
                ptrdiff_t dstride, const float* src, ptrdiff_t spitch, ptrdiff_t sstride,
                int32_t len1) {
  const Kernels& kern = kernels();
  if (spitch == 1 && dpitch == 1 && sstride != 1) {
    // Lines side by side (the column pass): each output across all lines at once.
    kern.plan_runs_across(dst, dstride, src, sstride, len1, plan.taps.get(), plan.runs.get(),
                          plan.num_runs);
    return;
  }
  for (int32_t l = 0; l < len1; ++l) {
    const float* x = src + l * spitch;
    float* y = dst + l * dpitch;
    if (sstride == 1 && dstride == 1) {
      line_outputs(kern, plan, acc, y, x);
      continue;
    }
    for (int32_t r = 0; r < plan.num_runs; ++r) {
      const LinePlan::Run& run = plan.runs[r];
      const SynthesisTap* t = plan.taps.get() + run.tap0;
      for (int32_t i = 0; i < run.m; ++i) {
        float sum = t[0].coef * x[(t[0].src + i) * sstride];
        for (int32_t p = 1; p < run.count; ++p) sum += t[p].coef * x[(t[p].src + i) * sstride];
        y[(run.k0 + 2 * i) * dstride] = sum;
      }
    }
  }
}

}  // namespace

int apply_line_plan(const LinePlan& plan, float* dst, const float* src, int32_t len1,
                    int32_t pitch, int32_t stride) {
  auto acc = heap_array<float>(static_cast<size_t>(std::max(plan.n, 1)), false);
  if (!acc) return error_code(Error::kNoMemoryLinePlan);
  apply_plan(plan, acc.get(), dst, pitch, stride, src, pitch, stride, len1);
  return 0;
}

bool synthesis_line_reference(float* y, const float* x, int32_t n, const float* hifilt, int hisize,
                              const float* lofilt, int losize, int inv) {
  if (n < 1 || !filter_lengths_supported(losize, hisize)) return false;
  std::fill_n(y, n, 0.0f);
  DirectSink sink{y, x, lofilt, hifilt};
  return walk_line(sink, n, losize, hisize, inv);
}

int synthesis_filter_pass(float* dst, const float* src, int32_t len1, int32_t len2, int32_t pitch,
                          int32_t stride, const float* hifilt, int hisize, const float* lofilt,
                          int losize, int inv) {
  if (simd_level() == SimdLevel::scalar) {
    // The walks themselves, line by line, through a contiguous copy of each line; the same
    // refusals as a plan's, with or without lines.
    if (!filter_lengths_supported(losize, hisize)) return error_code(Error::kFiltersNotSupported);
    if (len2 < 1) return error_code(Error::kLineTooShortForFilters);
    auto in = heap_array<float>(static_cast<size_t>(len2), true);
    auto out = heap_array<float>(static_cast<size_t>(len2), false);
    if (!in || !out) return error_code(Error::kNoMemoryLinePlan);
    if (!synthesis_line_reference(out.get(), in.get(), len2, hifilt, hisize, lofilt, losize, inv))
      return error_code(Error::kLineTooShortForFilters);
    for (int32_t l = 0; l < len1; ++l) {
      const float* x = src + static_cast<ptrdiff_t>(l) * pitch;
      float* y = dst + static_cast<ptrdiff_t>(l) * pitch;
      for (int32_t i = 0; i < len2; ++i) in[i] = x[static_cast<ptrdiff_t>(i) * stride];
      synthesis_line_reference(out.get(), in.get(), len2, hifilt, hisize, lofilt, losize, inv);
      for (int32_t i = 0; i < len2; ++i) y[static_cast<ptrdiff_t>(i) * stride] = out[i];
    }
    return 0;
  }
  LinePlan plan;
  if (int ret = build_line_plan(plan, len2, hifilt, hisize, lofilt, losize, inv)) return ret;
  return apply_line_plan(plan, dst, src, len1, pitch, stride);
}

namespace {

// Rows a narrow node's row pass takes at once, lying side by side, and the widest node
// whose row pass goes that way: its rows are too short for runs along them to fill the
// vector lanes, whereas across rows every product of every output does.
constexpr int32_t kRowsAcross = 16;
constexpr int32_t kMaxWidthAcross = 64;

// Columns a column pass takes at once (narrower strips for narrow images).
int32_t strip_columns(int32_t width) { return width >= 512 ? 64 : width >= 128 ? 16 : 8; }

// Whether a node dx wide whose column pass keeps `kept` floats aside goes row by row (where
// the plans allow): narrow ones are faster in strips, their rows being too short to pay for the
// bookkeeping, and so are those whose kept rows would not stay in a core's cache.
bool by_rows(int32_t dx, int64_t kept) {
  return dx >= 96 && kept * int64_t{sizeof(float)} <= (int64_t{512} << 10);
}

// Floats of the reconstruction's scratch in strips: a strip, and a line for the runs of a row
// (the literal walks: two lines).
size_t strip_scratch_floats(bool literal, int32_t width, int32_t height) {
  const size_t side = static_cast<size_t>(std::max(width, height));
  return (literal ? 2 : 1) * side +
         static_cast<size_t>(strip_columns(width)) * static_cast<size_t>(height);
}

// A column pass made output row by output row in place. Output k overwrites input row k, so
// an input row still to be read at or after its own output is copied aside first, into one of
// a few slots, and its slot is let go after the last output reading it. Per row of a line of
// n: the last output reading it (-1: none), the run making it as an output, its slot while
// kept; per output, the first kept row let go after it (head, chained through next); and the
// free slots.
struct RowOrder {
  static constexpr int kArrays = 6;
  int32_t* last_use;
  int32_t* run_of;
  int32_t* slot;
  int32_t* head;
  int32_t* next;
  int32_t* free_slots;
  explicit RowOrder(int32_t* ints, int32_t n)
      : last_use(ints), run_of(ints + n), slot(ints + 2 * n), head(ints + 3 * n),
        next(ints + 4 * n), free_slots(ints + 5 * n) {}
};

// Fills the order of a column plan; returns the rows kept aside at most at once.
int32_t order_rows(const LinePlan& plan, const RowOrder& o) {
  const int32_t n = plan.n;
  std::fill_n(o.last_use, n, -1);
  std::fill_n(o.head, n, -1);
  for (int32_t r = 0; r < plan.num_runs; ++r) {
    const LinePlan::Run& run = plan.runs[r];
    const SynthesisTap* t = plan.taps.get() + run.tap0;
    for (int32_t i = 0; i < run.m; ++i) {
      const int32_t k = run.k0 + 2 * i;
      o.run_of[k] = r;
      for (int32_t p = 0; p < run.count; ++p) {
        int32_t& last = o.last_use[t[p].src + i];
        last = std::max(last, k);
      }
    }
  }
  int32_t kept = 0, most = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (o.last_use[k] >= k) {
      o.next[k] = o.head[o.last_use[k]];
      o.head[o.last_use[k]] = k;
      most = std::max(most, ++kept);
    }
    for (int32_t r = o.head[k]; r >= 0; r = o.next[r]) --kept;
  }
  return most;
}

int check_filters(const TransformTable& dtt) {
  if (!dtt.lodef) {
    return RP_WSQ_FAIL(kNoLowpassFilter);
  }
  if (!dtt.hidef) {
    return RP_WSQ_FAIL(kNoHighpassFilter);
  }
  if (!filter_lengths_supported(dtt.losize, dtt.hisize)) {
    return RP_WSQ_FAIL(kFiltersNotSupported, dtt.losize, dtt.hisize, kMinFilterTaps,
                       kMaxFilterTaps);
  }
  return 0;
}

}  // namespace

namespace {

// The plans of the last reconstruction planned on this thread and what they were made from:
// a scanner's streams all share their filters and, for one picture size, their tree, so the
// next picture of that size reuses them as they are. The plans are lent to the decode that
// uses them and handed back when it no longer needs them (never copied, so no decode holds
// them twice); only plans of at most kMaxCachedBytes are kept (those of small pictures, where
// building them is a sizeable part of a decode); the memory goes with the thread.
struct PlanCache {
  static constexpr int64_t kMaxCachedBytes = 64 << 10;
  bool valid = false;    // plans holds the plans made from the key below
  bool pending = false;  // the key's plans are out with a decode, to be handed back
  SimdLevel level = SimdLevel::scalar;
  int32_t width = 0, height = 0;
  int w_treelen = 0;
  WaveletTree w_tree{};
  int losize = 0, hisize = 0;
  float lofilt[kMaxFilterTaps] = {}, hifilt[kMaxFilterTaps] = {};
  SynthesisPlans plans;

  // Whether the key is exactly these (filters compared bit for bit).
  bool matches(SimdLevel lv, int32_t w, int32_t h, const WaveletTree& tree, int treelen,
               const TransformTable& dtt) const {
    if (lv != level || w != width || h != height || treelen != w_treelen ||
        dtt.losize != losize || dtt.hisize != hisize)
      return false;
    for (int node = 0; node < treelen; ++node) {
      const WaveletNode& a = tree[node];
      const WaveletNode& b = w_tree[node];
      if (a.x != b.x || a.y != b.y || a.dx != b.dx || a.dy != b.dy || a.ir != b.ir ||
          a.ic != b.ic)
        return false;
    }
    return std::memcmp(lofilt, dtt.lofilt.data(), sizeof(float) * losize) == 0 &&
           std::memcmp(hifilt, dtt.hifilt.data(), sizeof(float) * hisize) == 0;
  }

  void set_key(SimdLevel lv, int32_t w, int32_t h, const WaveletTree& tree, int treelen,
               const TransformTable& dtt) {
    level = lv;
    width = w;
    height = h;
    w_treelen = treelen;
    w_tree = tree;
    losize = dtt.losize;
    hisize = dtt.hisize;
    std::copy_n(dtt.lofilt.data(), losize, lofilt);
    std::copy_n(dtt.hifilt.data(), hisize, hifilt);
  }
};

thread_local PlanCache plan_cache;

int make_plans(SynthesisPlans& plans, int32_t width, int32_t height, const WaveletTree& w_tree,
               int w_treelen, const TransformTable& dtt);

}  // namespace

int plan_reconstruction(SynthesisPlans& plans, int32_t width, int32_t height,
                        const WaveletTree& w_tree, int w_treelen, const TransformTable& dtt) {
  plans = SynthesisPlans{};
  if (int ret = check_filters(dtt)) return ret;
  w_treelen = std::clamp(w_treelen, 0, kWTreeLength);
  const SimdLevel level = simd_level();
  PlanCache& cache = plan_cache;
  if (cache.valid && cache.matches(level, width, height, w_tree, w_treelen, dtt)) {
    plans = std::move(cache.plans);
    cache.plans = SynthesisPlans{};
    cache.valid = false;
    cache.pending = true;
    return 0;
  }
  // Another picture: the kept plans go before the new ones are made.
  cache.plans = SynthesisPlans{};
  cache.valid = false;
  cache.pending = false;
  if (int ret = make_plans(plans, width, height, w_tree, w_treelen, dtt)) return ret;
  cache.set_key(level, width, height, w_tree, w_treelen, dtt);
  cache.pending = true;
  return 0;
}

void keep_reconstruction_plans(SynthesisPlans& plans, int64_t at_most_bytes) {
  PlanCache& cache = plan_cache;
  if (cache.pending && plans.bytes <= std::min(at_most_bytes, PlanCache::kMaxCachedBytes)) {
    cache.plans = std::move(plans);
    cache.valid = true;
  }
  cache.pending = false;
  plans = SynthesisPlans{};
}

namespace {

// plan_reconstruction without the cache (the filters checked, w_treelen clamped).
int make_plans(SynthesisPlans& plans, int32_t width, int32_t height, const WaveletTree& w_tree,
               int w_treelen, const TransformTable& dtt) {
  plans.literal = simd_level() == SimdLevel::scalar;
  int32_t side = 1;
  for (int node = 0; node < w_treelen; ++node)
    side = std::max({side, w_tree[node].dx, w_tree[node].dy});
  const float* hi = dtt.hifilt.data();
  const float* lo = dtt.lofilt.data();
  // The plan of a line of n samples in this order: one already built, or a new one, its
  // products recorded in a work area of its own size, let go at once.
  int order[2 * kWTreeLength] = {};  // of each plan
  auto plan_for = [&](int8_t& index, int32_t n, int inv) -> int {
    for (int32_t p = 0; p < plans.num_plans; ++p)
      if (plans.plans[p].n == n && order[p] == inv) {
        index = static_cast<int8_t>(p);
        return 0;
      }
    if (n < 1) return error_code(Error::kLineTooShortForFilters);
    PlanWork work;
    if (!work.reserve(n, dtt.losize, dtt.hisize)) return error_code(Error::kNoMemoryLinePlan);
    const int32_t p = plans.num_plans;
    if (int ret = build_plan_with(plans.plans[p], work, n, hi, dtt.hisize, lo, dtt.losize, inv))
      return ret;
    order[p] = inv;
    plans.num_plans = p + 1;
    plans.bytes += plan_bytes(plans.plans[p]);
    index = static_cast<int8_t>(p);
    return 0;
  };
  // The literal walks are checked on lines of zeros.
  HeapArray<float> lines;
  if (plans.literal && !(lines = heap_array<float>(2 * static_cast<size_t>(side), true)))
    return RP_WSQ_FAIL(kNoMemoryLinePlan);
  // The largest nodes are planned first, while few plans are held beside the work area; a
  // failure is reported for the node the reconstruction meets first (19 down to 0).
  int rets[kWTreeLength] = {};
  for (int node = 0; node < w_treelen; ++node) {
    const WaveletNode& w = w_tree[node];
    int& ret = rets[node];
    if (plans.literal) {
      // The walks must stay inside both lines, whatever their samples.
      float* line = lines.get();
      if (!synthesis_line_reference(line + side, line, w.dy, hi, dtt.hisize, lo, dtt.losize,
                                    w.ic) ||
          !synthesis_line_reference(line + side, line, w.dx, hi, dtt.hisize, lo, dtt.losize,
                                    w.ir))
        ret = error_code(Error::kLineTooShortForFilters);
    } else {
      ret = plan_for(plans.col[node], w.dy, w.ic);
      if (ret == 0) ret = plan_for(plans.row[node], w.dx, w.ir);
    }
  }
  for (int node = w_treelen - 1; node >= 0; --node) {
    const WaveletNode& w = w_tree[node];
    // The filters were checked above, so a plan fails for a short line or for memory.
    if (rets[node] == error_code(Error::kLineTooShortForFilters))
      return RP_WSQ_FAIL(kLineTooShortForFilters, node, w.dx, w.dy, dtt.losize, dtt.hisize);
    if (rets[node]) return RP_WSQ_FAIL(kNoMemoryLinePlan);
  }
  if (plans.literal) return 0;
  for (int node = 0; node < w_treelen; ++node) plans.node_rows += std::max(w_tree[node].dy, 0);
  // Zeros are skipped only where a tap times zero is a zero.
  plans.skip_zeros = true;
  for (int t = 0; t < dtt.losize; ++t) plans.skip_zeros = plans.skip_zeros && std::isfinite(lo[t]);
  for (int t = 0; t < dtt.hisize; ++t) plans.skip_zeros = plans.skip_zeros && std::isfinite(hi[t]);
  bool band_counted[2 * kWTreeLength] = {};
  for (int node = 0; plans.skip_zeros && node < w_treelen; ++node) {
    const int32_t p = plans.row[node];
    // (narrow nodes' row passes go across rows, with every product)
    if (band_counted[p] || w_tree[node].dx <= kMaxWidthAcross) continue;
    band_counted[p] = true;
    plans.band_bytes += band_plans_bytes(plans.plans[p]);
  }
  // Row by row in place where the rows kept aside, with the bookkeeping and the plans, take no
  // more than the strips would or than 2 bytes per pixel: with the float plane, within the
  // 6 bytes per pixel of unquantization.
  auto ints = heap_array<int32_t>(RowOrder::kArrays * static_cast<size_t>(side), false);
  if (!ints) return RP_WSQ_FAIL(kNoMemoryLinePlan);
  int64_t kept = 0;
  for (int node = w_treelen - 1; node >= 0; --node) {
    if (!by_rows(w_tree[node].dx, 0)) continue;  // too narrow whatever it keeps
    const int32_t p = plans.col[node];
    if (plans.kept_rows[p] == 0)
      plans.kept_rows[p] = order_rows(plans.plans[p], RowOrder(ints.get(), plans.plans[p].n));
    const int64_t floats = int64_t{plans.kept_rows[p]} * w_tree[node].dx;
    plans.by_rows[node] = by_rows(w_tree[node].dx, floats);
    if (plans.by_rows[node]) kept = std::max(kept, floats);
  }
  if (kept == 0) {
    std::fill_n(plans.by_rows, kWTreeLength, false);
    return 0;
  }
  const int64_t row_bytes = (kept + side) * int64_t{sizeof(float)} +
                            RowOrder::kArrays * int64_t{side} * int64_t{sizeof(int32_t)};
  const int64_t strip_bytes =
      static_cast<int64_t>(strip_scratch_floats(false, width, height) * sizeof(float));
  if (row_bytes + plans.bytes <= std::max(strip_bytes, int64_t{width} * height * 2))
    plans.kept_floats = kept;
  else
    std::fill_n(plans.by_rows, kWTreeLength, false);
  return 0;
}

}  // namespace

int64_t reconstruct_scratch_bytes(const SynthesisPlans& plans, int32_t width, int32_t height) {
  const int64_t strips =
      static_cast<int64_t>(strip_scratch_floats(plans.literal, width, height) * sizeof(float));
  const int64_t side = std::max(width, height);
  // which rows of a node are zero, and the one-band plans
  const int64_t flags = plans.skip_zeros ? 3 * side + plans.band_bytes + plans.node_rows : 0;
  if (plans.kept_floats == 0) return strips + plans.bytes + flags;
  return std::max(strips, (plans.kept_floats + side) * int64_t{sizeof(float)}) +
         RowOrder::kArrays * side * int64_t{sizeof(int32_t)} + plans.bytes + flags;
}

namespace {

// The final conversion wanted along the reconstruction, if any.
struct PixelOut {
  uint8_t* data;
  float m_shift, r_scale;
};

// One node with its column pass made output row by output row in place (the rows still to be
// read kept aside), each output row going through the row pass at once while in cache, and
// through the pixel conversion if wanted (pixels: the node's first pixel row, else null).
// ints: RowOrder::kArrays * dy; acc: dx floats.
// zeros: which input rows are zero before the split (zeros[0]) and after it, or null to skip
// nothing.
void node_by_rows(const Kernels& kern, const SynthesisPlans& plans, const WaveletNode& w,
                  int node, float* base, int32_t width, float* kept, int32_t* ints, float* acc,
                  const uint8_t* const* zeros, BandPlans& bands, const PixelOut* pixels,
                  uint8_t* out_zero) {
  const LinePlan& col_plan = plans.plans[plans.col[node]];
  const LinePlan& row_plan = plans.plans[plans.row[node]];
  const int32_t kept_rows = plans.kept_rows[plans.col[node]];
  const int32_t dx = w.dx, dy = w.dy, split = row_split(w);
  const float* in[kMaxPlanTaps];
  float coef[kMaxPlanTaps];
  int32_t rows[kMaxPlanTaps];
  const RowOrder o(ints, dy);
  order_rows(col_plan, o);
  int32_t free_count = kept_rows;
  for (int32_t s = 0; s < free_count; ++s) o.free_slots[s] = s;
  for (int32_t k = 0; k < dy; ++k) {
    float* row = base + static_cast<ptrdiff_t>(k) * width;
    if (o.last_use[k] >= k) {
      o.slot[k] = o.free_slots[--free_count];
      kern.copy_block(kept + static_cast<ptrdiff_t>(o.slot[k]) * dx, 0, row, 0, 1, dx);
    }
    const LinePlan::Run& run = col_plan.runs[o.run_of[k]];
    const int32_t i = (k - run.k0) / 2;
    const SynthesisTap* t = col_plan.taps.get() + run.tap0;
    for (int32_t p = 0; p < run.count; ++p) {
      const int32_t r = t[p].src + i;
      in[p] = r <= k ? kept + static_cast<ptrdiff_t>(o.slot[r]) * dx
                     : base + static_cast<ptrdiff_t>(r) * width;
      coef[p] = t[p].coef;
      rows[p] = r;
    }
    if (zeros) {
      const int parts = column_output(kern, row, in, coef, rows, run.count, zeros, dx, split);
      if (out_zero) out_zero[k] = parts == 3 ? 1 : 0;
      row_outputs(kern, plans, bands, plans.row[node], w.ir, acc, row, bands_of(parts, w.ir));
    } else {
      kern.taps_across(row, in, coef, run.count, dx);
      line_outputs(kern, row_plan, acc, row, row);
      if (out_zero) out_zero[k] = 0;
    }
    if (pixels)
      kern.float_to_pixels(pixels->data + static_cast<ptrdiff_t>(k) * width, row, dx,
                           pixels->m_shift, pixels->r_scale);
    for (int32_t r = o.head[k]; r >= 0; r = o.next[r]) o.free_slots[free_count++] = o.slot[r];
  }
}

// The row pass of a node dx wide through transposed copies of kRowsAcross rows at a time
// (work: `room` floats), each output with the products of its plan in order as along a row.
// False (nothing done) for nodes too wide or work too small.
bool rows_across(const LinePlan& plan, float* work, size_t room, float* base, int32_t width,
                 int32_t dx, int32_t dy) {
  const size_t block = static_cast<size_t>(dx) * kRowsAcross;
  if (dx > kMaxWidthAcross || room < 2 * block) return false;
  float* const in = work;
  float* const out = work + block;
  int32_t r0 = 0;
  for (; r0 < dy; r0 += kRowsAcross) {
    const int32_t lines = std::min(kRowsAcross, dy - r0);
    float* rows = base + static_cast<ptrdiff_t>(r0) * width;
    for (int32_t l = 0; l < lines; ++l)
      for (int32_t s = 0; s < dx; ++s)
        in[s * kRowsAcross + l] = rows[static_cast<ptrdiff_t>(l) * width + s];
    apply_plan(plan, nullptr, out, 1, kRowsAcross, in, 1, kRowsAcross, lines);
    for (int32_t l = 0; l < lines; ++l)
      for (int32_t s = 0; s < dx; ++s)
        rows[static_cast<ptrdiff_t>(l) * width + s] = out[s * kRowsAcross + l];
  }
  return true;
}

// The rows known to be zero in the rectangles a node reads, so that they need not be looked
// for: the subbands' rows as unquantization left them, and the output rows of the nodes made
// so far that came out zero. A rectangle is known only where it is exactly one subband that no
// node made so far has touched, or exactly one node's output.
struct KnownZeros {
  const SubbandZeroRows* subbands = nullptr;
  const WaveletTree* tree = nullptr;
  int treelen = 0;
  uint8_t* rows = nullptr;  // node m's output rows at rows + first[m]
  int64_t first[kWTreeLength] = {};
  bool known[kWTreeLength] = {};

  // The flags of rows y .. y + ly of the columns x .. x + lx read by `node`, or null.
  const uint8_t* find(int node, int32_t x, int32_t y, int32_t lx, int32_t ly) const {
    auto overlaps = [&](int32_t bx, int32_t by, int32_t bw, int32_t bh) {
      return bx < x + lx && x < bx + bw && by < y + ly && y < by + bh;
    };
    for (int m = node + 1; m < treelen; ++m) {
      const WaveletNode& w = (*tree)[m];
      if (w.x == x && w.y == y && w.dx == lx && w.dy == ly)
        return known[m] ? rows + first[m] : nullptr;
      if (overlaps(w.x, w.y, w.dx, w.dy)) return nullptr;
    }
    for (int k = 0; k < kMaxSubbands; ++k) {
      const Subband& b = subbands->bands[k];
      if (b.x == x && b.y == y && b.lx == lx && b.ly == ly) return subbands->of(k);
    }
    return nullptr;
  }
};

// zero[0][r] / zero[1][r]: whether input row r of a node (base: its first sample) is zero
// before / after the row split, from what is known, else looked for. Returns how many parts are.
int64_t node_zero_rows(const Kernels& kern, const KnownZeros* known, int node,
                       const WaveletNode& w, const float* base, int32_t width,
                       uint8_t* const* zero) {
  const int32_t split = row_split(w);
  const int32_t col_split = w.ic ? w.dy / 2 : (w.dy + 1) / 2;
  int64_t count = 0;
  for (int b = 0; b < 2; ++b)
    for (int h = 0; h < 2; ++h) {
      const int32_t x = b ? split : 0, lx = b ? w.dx - split : split;
      const int32_t y = h ? col_split : 0, ly = h ? w.dy - col_split : col_split;
      if (ly <= 0) continue;
      const uint8_t* flags =
          known && lx > 0 ? known->find(node, w.x + x, w.y + y, lx, ly) : nullptr;
      if (flags == nullptr) {
        count += kern.zero_rows(zero[b] + y, base + static_cast<ptrdiff_t>(y) * width + x, width,
                                ly, lx);
        continue;
      }
      for (int32_t r = 0; r < ly; ++r) count += zero[b][y + r] = flags[r];
    }
  return count;
}

int reconstruct(float* fdata, int32_t width, int32_t height, const WaveletTree& w_tree,
                int w_treelen, const TransformTable& dtt, const SynthesisPlans& plans,
                const PixelOut* pixels, const SubbandZeroRows* subband_zeros) {
  w_treelen = std::clamp(w_treelen, 0, kWTreeLength);
  // In place: each strip of strip_cols columns goes through a strip-sized copy (each row of the
  // literal walks through a line-sized copy), so the scratch is a small fraction of the image
  // (narrower strips for narrow images); wide nodes go row by row instead where the plans
  // allow (see plan_reconstruction).
  const int32_t strip_cols = strip_columns(width);
  const bool literal = plans.literal;
  const Kernels& kern = kernels();
  const size_t side = static_cast<size_t>(std::max(width, height));
  const size_t lines = (literal ? 2 : 1) * side;
  const size_t area = std::max(strip_scratch_floats(literal, width, height) - lines,
                               static_cast<size_t>(plans.kept_floats));
  auto scratch = heap_array<float>(lines + area, false);
  HeapArray<int32_t> ints;
  if (plans.kept_floats > 0) ints = heap_array<int32_t>(RowOrder::kArrays * side, false);
  // (every node lies inside the image, so its lines are at most side long)
  HeapArray<uint8_t> zflags;
  BandPlans bands;
  if (plans.skip_zeros) zflags = heap_array<uint8_t>(3 * side, false);
  if (!scratch || (plans.kept_floats > 0 && !ints) || (plans.skip_zeros && !zflags)) {
    return RP_WSQ_FAIL(kNoMemorySynthesis);
  }
  // The zero rows handed on from unquantization and from node to node.
  KnownZeros known_zeros;
  HeapArray<uint8_t> node_flags;
  KnownZeros* known = nullptr;
  if (plans.skip_zeros && subband_zeros && subband_zeros->rows) {
    node_flags = heap_array<uint8_t>(static_cast<size_t>(std::max<int64_t>(plans.node_rows, 1)),
                                     false);
    if (!node_flags) return RP_WSQ_FAIL(kNoMemorySynthesis);
    known = &known_zeros;
    known->subbands = subband_zeros;
    known->tree = &w_tree;
    known->treelen = w_treelen;
    known->rows = node_flags.get();
    int64_t at = 0;
    for (int node = 0; node < w_treelen; ++node) {
      known->first[node] = at;
      at += std::max(w_tree[node].dy, 0);
    }
    if (at > plans.node_rows) known = nullptr;  // (plans made for another tree)
  }
  float* const line = scratch.get();  // the runs of a row; the literal walks' input line
  float* const line2 = literal ? line + side : nullptr;  // the literal walks' output line
  float* const strip = line + lines;  // or the rows kept aside
  const float* hi = dtt.hifilt.data();
  const float* lo = dtt.lofilt.data();
  bool rows_converted = false;
  // Zeros are looked for strip by strip in strips wide enough to pay for it.
  const bool strips_skip = plans.skip_zeros && strip_cols >= kMinColsSkipping;
  for (int node = w_treelen - 1; node >= 0; --node) {
    const WaveletNode& w = w_tree[node];
    float* base = fdata + static_cast<size_t>(w.y) * static_cast<size_t>(width) + w.x;
    const LinePlan* col_plan = literal ? nullptr : &plans.plans[plans.col[node]];
    const LinePlan* row_plan = literal ? nullptr : &plans.plans[plans.row[node]];
    const int32_t split = row_split(w);
    const bool rows_in_place = !literal && plans.kept_floats > 0 && plans.by_rows[node];
    // A node made row by row: which of its input rows are zero left and right of the split
    // (the rows are overwritten as it goes); one whose input is all zero makes zeros, left in
    // place. Nodes in strips find their zero rows strip by strip, while in cache.
    const uint8_t* zeros[2] = {zflags.get(), zflags.get() + side};
    int64_t zero_rows = 0;
    // Nodes in strips: the rows of a strip that are zero, and which output rows got a product
    // before the split (made[0]) and after it.
    uint8_t* const strip_zero = zflags.get();
    uint8_t* const made[2] = {zflags.get() + side, zflags.get() + 2 * side};
    uint8_t* const out_zero = known ? known->rows + known->first[node] : nullptr;
    if (plans.skip_zeros && rows_in_place) {
      uint8_t* const parts[2] = {zflags.get(), zflags.get() + side};
      zero_rows = node_zero_rows(kern, known, node, w, base, width, parts);
      if (zero_rows == 2 * int64_t{w.dy}) {
        if (out_zero) {
          std::fill_n(out_zero, w.dy, uint8_t{1});
          known->known[node] = true;
        }
        continue;
      }
    }
    // The rows of a last node that covers the image are final as soon as they are made.
    const bool convert_rows =
        pixels && node == 0 && w.x == 0 && w.y == 0 && w.dx == width && w.dy == height;
    rows_converted = rows_converted || convert_rows;
    if (rows_in_place) {
      node_by_rows(kern, plans, w, node, base, width, strip, ints.get(), line,
                   zero_rows > 0 ? zeros : nullptr, bands, convert_rows ? pixels : nullptr,
                   out_zero);
      if (out_zero) known->known[node] = true;
      continue;
    }
    if (strips_skip) {
      std::fill_n(made[0], w.dy, uint8_t{0});
      std::fill_n(made[1], w.dy, uint8_t{0});
    }
    for (int32_t x0 = 0; x0 < w.dx; x0 += strip_cols) {
      const int32_t cols = std::min(strip_cols, w.dx - x0);
      if (strips_skip) {
        // The rows zero across this strip are not read; a strip of zeros makes zeros, left in
        // place.
        const int64_t zero_rows =
            kern.copy_zero_rows(strip, cols, base + x0, width, w.dy, cols, strip_zero);
        if (zero_rows == w.dy) continue;
        uint8_t* const parts[2] = {x0 < split ? made[0] : nullptr,
                                   x0 + cols > split ? made[1] : nullptr};
        if (zero_rows > 0) {
          across_skipping(kern, *col_plan, base + x0, width, strip, cols, cols, strip_zero,
                          parts);
          continue;
        }
        apply_plan(*col_plan, line, base + x0, 1, width, strip, 1, cols, cols);
        for (int b = 0; b < 2; ++b)
          if (parts[b]) std::fill_n(parts[b], w.dy, uint8_t{1});
        continue;
      }
      kern.copy_block(strip, cols, base + x0, width, w.dy, cols);
      if (!literal) {
        apply_plan(*col_plan, line, base + x0, 1, width, strip, 1, cols, cols);
        continue;
      }
      for (int32_t c = 0; c < cols; ++c) {
        for (int32_t r = 0; r < w.dy; ++r) line[r] = strip[static_cast<ptrdiff_t>(r) * cols + c];
        synthesis_line_reference(line2, line, w.dy, hi, dtt.hisize, lo, dtt.losize, w.ic);
        for (int32_t r = 0; r < w.dy; ++r)
          base[static_cast<ptrdiff_t>(r) * width + x0 + c] = line2[r];
      }
    }
    if (out_zero && strips_skip) {
      // (a row pass over an input row of zeros makes zeros)
      for (int32_t r = 0; r < w.dy; ++r) out_zero[r] = !made[0][r] && !made[1][r];
      known->known[node] = true;
    }
    if (!literal && !convert_rows &&
        rows_across(*row_plan, strip, area, base, width, w.dx, w.dy))
      continue;
    for (int32_t r = 0; r < w.dy; ++r) {
      float* row = base + static_cast<ptrdiff_t>(r) * width;
      if (strips_skip) {
        row_outputs(kern, plans, bands, plans.row[node], w.ir, line, row,
                    bands_of((made[0][r] ? 0 : 1) | (made[1][r] ? 0 : 2), w.ir));
      } else if (!literal) {
        // Every run is computed into the line before any output is stored, so the row is
        // read in place.
        line_outputs(kern, *row_plan, line, row, row);
      } else {
        kern.copy_block(line, 0, row, 0, 1, w.dx);
        synthesis_line_reference(row, line, w.dx, hi, dtt.hisize, lo, dtt.losize, w.ir);
      }
      if (convert_rows)
        kern.float_to_pixels(pixels->data + static_cast<ptrdiff_t>(r) * width, row, width,
                             pixels->m_shift, pixels->r_scale);
    }
  }
  if (pixels && !rows_converted)
    conv_flt_2_img(pixels->data, fdata, width, height, pixels->m_shift, pixels->r_scale);
  return 0;
}

}  // namespace

int wsq_reconstruct(float* fdata, int32_t width, int32_t height, const WaveletTree& w_tree,
                    int w_treelen, const TransformTable& dtt, const SynthesisPlans& plans) {
  return reconstruct(fdata, width, height, w_tree, w_treelen, dtt, plans, nullptr, nullptr);
}

int wsq_reconstruct(float* fdata, int32_t width, int32_t height, const WaveletTree& w_tree,
                    int w_treelen, const TransformTable& dtt, const SynthesisPlans& plans,
                    const SubbandZeroRows* zero_rows) {
  return reconstruct(fdata, width, height, w_tree, w_treelen, dtt, plans, nullptr, zero_rows);
}

int wsq_reconstruct(float* fdata, int32_t width, int32_t height, const WaveletTree& w_tree,
                    int w_treelen, const TransformTable& dtt) {
  SynthesisPlans plans;
  if (int ret = plan_reconstruction(plans, width, height, w_tree, w_treelen, dtt)) return ret;
  return reconstruct(fdata, width, height, w_tree, w_treelen, dtt, plans, nullptr, nullptr);
}

int wsq_reconstruct_to_pixels(uint8_t* data, float* fdata, int32_t width, int32_t height,
                              const WaveletTree& w_tree, int w_treelen, const TransformTable& dtt,
                              float m_shift, float r_scale, const SynthesisPlans& plans) {
  const PixelOut pixels{data, m_shift, r_scale};
  return reconstruct(fdata, width, height, w_tree, w_treelen, dtt, plans, &pixels, nullptr);
}

int wsq_reconstruct_to_pixels(uint8_t* data, float* fdata, int32_t width, int32_t height,
                              const WaveletTree& w_tree, int w_treelen, const TransformTable& dtt,
                              float m_shift, float r_scale, const SynthesisPlans& plans,
                              const SubbandZeroRows* zero_rows) {
  const PixelOut pixels{data, m_shift, r_scale};
  return reconstruct(fdata, width, height, w_tree, w_treelen, dtt, plans, &pixels, zero_rows);
}

int wsq_reconstruct_to_pixels(uint8_t* data, float* fdata, int32_t width, int32_t height,
                              const WaveletTree& w_tree, int w_treelen, const TransformTable& dtt,
                              float m_shift, float r_scale) {
  SynthesisPlans plans;
  if (int ret = plan_reconstruction(plans, width, height, w_tree, w_treelen, dtt)) return ret;
  return wsq_reconstruct_to_pixels(data, fdata, width, height, w_tree, w_treelen, dtt, m_shift,
                                   r_scale, plans);
}

void conv_flt_2_img(uint8_t* data, const float* img, int32_t width, int32_t height, float m_shift,
                    float r_scale) {
  // Above 255: 255. Below 0, or not a number (every comparison false): 0. Else truncated.
  kernels().float_to_pixels(data, img,
                            static_cast<int64_t>(width) * static_cast<int64_t>(height), m_shift,
                            r_scale);
}

}  // namespace rp::wsq
