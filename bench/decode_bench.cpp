// Decoding throughput: every corpus image, encoded at 0.75 and 2.25 bits per pixel, decoded
// by wsq_decode_mem on one thread. Reported in megapixels per second (counter "Mpx/s").
//
//   build/release/bench/bench_decode --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/wsq/encode/encode_helpers.h"
#include "wsq/decoder.h"
#include "wsq/encoder.h"

namespace {

// One corpus image at one bit rate; its stream is encoded once before any benchmark runs, so
// decode timings never include encoding.
struct Encoded {
  std::string name;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> stream;  // empty when the image could not be read or encoded
};

// Yields two entries per corpus name, 0.75 then 2.25 bits per pixel. An image that cannot be read
// or encoded still gets its entries, with an empty stream, so each shows up as a skipped
// benchmark.
std::vector<Encoded> encode_corpus() {
  std::vector<Encoded> out;
  for (const std::string& name : rp::test::corpus_names()) {
    const rp::test::Gray img = rp::test::corpus_image(name);
    for (float rate : {0.75f, 2.25f}) {
      Encoded e;
      e.name = name.substr(0, name.find('.')) + (rate < 1 ? "@0.75" : "@2.25");
      e.width = img.width;
      e.height = img.height;
      uint8_t* stream = nullptr;
      int32_t length = 0;
      if (!img.pixels.empty() &&
          rp::wsq::wsq_encode_1(&stream, &length, rate, img.pixels.data(), img.width, img.height, 8,
                                500, nullptr, 11280) == 0) {
        // The encoder's buffer is copied into the vector and released with free, so the entry owns
        // its bytes.
        e.stream.assign(stream, stream + length);
        std::free(stream);
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

void decode(benchmark::State& state, const Encoded& e) {
  if (e.stream.empty()) {
    state.SkipWithError("the image could not be read or encoded");
    return;
  }
  for (auto _ : state) {
    uint8_t* pixels = nullptr;
    int32_t w, h, depth, ppi, lossy, encoder, software;
    const int ret = rp::wsq::wsq_decode_mem(pixels, w, h, depth, ppi, lossy, encoder, software,
                                            e.stream.data(), static_cast<int32_t>(e.stream.size()));
    if (ret != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  // kIsRate divides the counter by elapsed seconds: a 1.6 megapixel image decoded 100 times in 2 s
  // reports 80 Mpx/s.
  const double pixels = static_cast<double>(e.width) * e.height;
  state.counters["Mpx/s"] = benchmark::Counter(
      pixels * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(e.stream.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Static so the entries that std::cref binds into each registration stay alive while
  // RunSpecifiedBenchmarks runs them.
  static const std::vector<Encoded> corpus = encode_corpus();
  for (const Encoded& e : corpus)
    benchmark::RegisterBenchmark(("decode/" + e.name).c_str(), decode, std::cref(e))
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
