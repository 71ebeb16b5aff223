// Decoding throughput: every corpus image, encoded at 0.75 and 2.25 bits per pixel by the
// library's stream encoder, decoded by wsq_decode_mem on one thread. Reported in megapixels
// per second (counter "Mpx/s").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ridgepak.h"
#include "tests/common/pgm.h"
#include "wsq/decoder.h"

namespace {

struct Encoded {
  std::string name;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> stream;  // empty when the encoder gave nothing
};

std::vector<Encoded> encode_corpus() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(RIDGEPAK_CORPUS_DIR))
    if (e.path().extension() == ".pgm") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());

  std::vector<Encoded> out;
  uint8_t* stream = nullptr;  // the encoder's own buffer, released by its next call
  for (const std::string& file : files) {
    rp::test::Gray img;
    if (!rp::test::read_pgm(file, img)) continue;
    for (double bitrate : {0.75, 2.25}) {
      Encoded e;
      e.name = std::filesystem::path(file).stem().string() + "@" + (bitrate < 1 ? "0.75" : "2.25");
      e.width = img.width;
      e.height = img.height;
      int32_t length = 0;
      WSQ_encode_stream(img.pixels.data(), img.width, img.height, bitrate, 500, nullptr, &stream, &length);
      if (stream && length > 0) e.stream.assign(stream, stream + length);
      out.push_back(std::move(e));
    }
  }
  return out;
}

void decode(benchmark::State& state, const Encoded& e) {
  if (e.stream.empty()) {
    state.SkipWithError("no stream: the encoder is not available in this build");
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
  const double pixels = static_cast<double>(e.width) * e.height;
  state.counters["Mpx/s"] = benchmark::Counter(pixels * 1e-6 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(e.stream.size());
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Encoded> corpus = encode_corpus();
  for (const Encoded& e : corpus)
    benchmark::RegisterBenchmark(("decode/" + e.name).c_str(), decode, std::cref(e))
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
