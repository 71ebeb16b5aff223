// The filter bank alone, on the corpus images: the encoder's decomposition of the normalised
// pixels, and the decoder's reconstruction of those subbands into pixels, each on a fresh copy
// of its input (the copy is not timed). Reported in megapixels per second ("Mpx/s").
//
//   build/release/bench/bench_filter_bank --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/wsq/encode/encode_helpers.h"
#include "wsq/analysis.h"
#include "wsq/encoder.h"
#include "wsq/filters.h"
#include "wsq/segments.h"
#include "wsq/synthesis.h"

namespace {

// The transform table of a standard stream, as the decoder reads it (from a stream of a flat
// image; the table does not depend on the pixels).
rp::wsq::TransformTable standard_table() {
  // A default table is returned when encoding fails, when no marker is found, or when the table
  // cannot be read.
  rp::wsq::TransformTable table;
  std::vector<uint8_t> flat(128 * 128, 128);
  uint8_t* stream = nullptr;
  int32_t length = 0;
  if (rp::wsq::wsq_encode_1(&stream, &length, 0.75f, flat.data(), 128, 128, 8, 500, nullptr,
                            11280) != 0)
    return table;
  // Scans for the first 0xFF 0xA4 byte pair; i + 1 < length keeps the second read inside the
  // stream, and cur starts just past the pair, bounded by the stream's end.
  for (int32_t i = 0; i + 1 < length; ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xA4) {
      const uint8_t* cur = stream + i + 2;
      // A failed read resets to a default table rather than keeping a partly filled one.
      if (rp::wsq::getc_transform_table(table, cur, stream + length) != 0) table = {};
      break;
    }
  std::free(stream);
  return table;
}

// One corpus image readied for both benchmarks: the wavelet tree for its size, the normalised
// pixels, those pixels decomposed, and the shift and scale the normalisation used, which
// reconstruction needs to return to 8-bit pixels.
struct Plane {
  std::string name;
  int32_t width = 0, height = 0;
  rp::wsq::WaveletTree tree;
  std::vector<float> pixels;   // normalised
  std::vector<float> bands;    // decomposed
  float m_shift = 0, r_scale = 1;
};

std::vector<Plane> corpus_planes() {
  std::vector<Plane> out;
  for (const std::string& name : rp::test::corpus_names()) {
    const rp::test::Gray img = rp::test::corpus_image(name);
    if (img.pixels.empty()) continue;
    Plane p;
    p.name = name.substr(0, name.find('.'));
    p.width = img.width;
    p.height = img.height;
    // q_tree only locates the subbands in the decomposed plane; the decomposition tree is the one
    // kept.
    rp::wsq::SubbandTree q_tree;
    rp::wsq::build_trees(p.tree, q_tree, p.width, p.height);
    p.pixels.resize(img.pixels.size());
    // Images whose conversion or decomposition fails are dropped, so no benchmark is registered
    // for them.
    if (rp::wsq::conv_img_2_flt(p.pixels.data(), p.m_shift, p.r_scale, img.pixels.data(),
                                static_cast<int64_t>(img.pixels.size())) != 0)
      continue;
    // Decomposition works in place, so it runs on a copy and pixels keeps the normalised input for
    // the decompose benchmark.
    p.bands = p.pixels;
    if (rp::wsq::wsq_decompose(p.bands.data(), p.width, p.height, p.tree, rp::wsq::kWTreeLength,
                               rp::wsq::hifilt, rp::wsq::kHiFilterLength, rp::wsq::lofilt,
                               rp::wsq::kLoFilterLength) != 0)
      continue;
    // A stream never carries subbands 60 .. 63 (the encoder leaves whatever its passes put
    // there): the decoder sees zeros.
    for (int k = rp::wsq::kNumSubbands; k < rp::wsq::kMaxSubbands; ++k) {
      // Each subband is an lx × ly rectangle at (x, y) in the row-major plane of stride width; its
      // rows are zeroed one by one.
      const rp::wsq::Subband& sb = q_tree[k];
      for (int32_t y = 0; y < sb.ly; ++y)
        std::fill_n(p.bands.begin() + static_cast<ptrdiff_t>(sb.y + y) * p.width + sb.x, sb.lx,
                    0.0f);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Pixels times iterations, in millions, divided by elapsed seconds by kIsRate.
void rate(benchmark::State& state, const Plane& p) {
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(p.width) * p.height * 1e-6 *
                                                   static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

void decompose(benchmark::State& state, const Plane& p) {
  // Allocated once, outside the loop, so allocation is not timed.
  std::vector<float> work(p.pixels.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(p.pixels.begin(), p.pixels.end(), work.begin());
    state.ResumeTiming();
    if (rp::wsq::wsq_decompose(work.data(), p.width, p.height, p.tree, rp::wsq::kWTreeLength,
                               rp::wsq::hifilt, rp::wsq::kHiFilterLength, rp::wsq::lofilt,
                               rp::wsq::kLoFilterLength) != 0) {
      state.SkipWithError("decomposition failed");
      break;
    }
    benchmark::DoNotOptimize(work.data());
  }
  rate(state, p);
}

void reconstruct(benchmark::State& state, const Plane& p) {
  // Built once, on the first run of any reconstruct benchmark, and shared by all of them.
  static const rp::wsq::TransformTable table = standard_table();
  // work takes the copy the call receives as non-const input; p.bands stays intact for the next
  // iteration and other runs.
  std::vector<float> work(p.bands.size());
  std::vector<uint8_t> pixels(p.bands.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(p.bands.begin(), p.bands.end(), work.begin());
    state.ResumeTiming();
    if (rp::wsq::wsq_reconstruct_to_pixels(pixels.data(), work.data(), p.width, p.height, p.tree,
                                           rp::wsq::kWTreeLength, table, p.m_shift,
                                           p.r_scale) != 0) {
      state.SkipWithError("reconstruction failed");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  rate(state, p);
}

}  // namespace

int main(int argc, char** argv) {
  // Static so the planes bound by std::cref stay alive while the benchmarks run; each plane
  // registers one decompose and one reconstruct benchmark.
  static const std::vector<Plane> planes = corpus_planes();
  for (const Plane& p : planes) {
    benchmark::RegisterBenchmark(("decompose/" + p.name).c_str(), decompose, std::cref(p))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reconstruct/" + p.name).c_str(), reconstruct, std::cref(p))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
