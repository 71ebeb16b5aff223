// Encode throughput of every corpus image at 0.75 and 2.25 bits per pixel, single thread,
// with the peak heap use of one encode per pixel.
//
//   build/release/bench/bench_encode --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include "tests/wsq_encode/encode_helpers.h"
#include "wsq/encoder.h"

// Heap accounting: this executable's malloc family wraps glibc's and keeps the bytes in use
// and their high-water mark.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<int64_t> g_in_use{0}, g_peak{0};

void count_in(void* p) {
  if (!p) return;
  const int64_t now = g_in_use += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void count_out(void* p) {
  if (p) g_in_use -= static_cast<int64_t>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  count_in(p);
  return p;
}
void* calloc(size_t n, size_t m) {
  void* p = __libc_calloc(n, m);
  count_in(p);
  return p;
}
void* realloc(void* old, size_t n) {
  count_out(old);
  void* p = __libc_realloc(old, n);
  count_in(p ? p : old);
  return p;
}
void free(void* p) {
  count_out(p);
  __libc_free(p);
}
}

namespace {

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
  state.counters["Mpix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = len;
  state.counters["bpp"] = 8.0 * len / pixels;
  state.counters["peak_B/pix"] = static_cast<double>(peak) / pixels;
}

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
