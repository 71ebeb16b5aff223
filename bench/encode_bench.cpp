// Encode throughput of every corpus image at 0.75 and 2.25 bits per pixel, single thread,
// with the peak heap use of one encode per pixel.
//
//   build/release/bench/bench_encode --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include "tests/wsq/encode/encode_helpers.h"
#include "wsq/encoder.h"

#include "bench/heap_count.h"

namespace {

// Loads the image on each run, outside the timed loop; a missing image marks the run as skipped.
void BM_Encode(benchmark::State& state, const std::string& name, float rate) {
  const rp::test::Gray g = rp::test::corpus_image(name);
  if (g.pixels.empty()) {
    state.SkipWithError("corpus image missing");
    return;
  }
  const double pixels = static_cast<double>(g.width) * g.height;
  int32_t len = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    const int64_t base = g_in_use.load();
    // Resetting the high-water mark to the current level makes g_peak minus base the most extra
    // heap this encode held at once.
    g_peak.store(base);
    if (rp::wsq::wsq_encode_1(&out, &len, rate, g.pixels.data(), g.width, g.height, 8, 500,
                              nullptr, 11280) != 0) {
      state.SkipWithError("encode failed");
      return;
    }
    peak = std::max(peak, g_peak.load() - base);
    benchmark::DoNotOptimize(out);
    free(out);
  }
  // The rate counter multiplies by iterations and divides by elapsed time. bytes and bpp come from
  // the last encode: 150000 bytes on 1.6 megapixels gives 8 × 150000 / 1600000 = 0.75.
  state.counters["Mpix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = len;
  state.counters["bpp"] = 8.0 * len / pixels;
  state.counters["peak_B/pix"] = static_cast<double>(peak) / pixels;
}

// Runs during static initialization, before BENCHMARK_MAIN's main; to_string(0.75f) is "0.750000",
// cut to "0.75".
const bool registered = [] {
  for (const std::string& name : rp::test::corpus_names())
    for (float rate : {0.75f, 2.25f})
      benchmark::RegisterBenchmark(("encode/" + name + "/" + std::to_string(rate).substr(0, 4)).c_str(),
                                   BM_Encode, name, rate)
          ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
