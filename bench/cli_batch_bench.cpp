// The tool's batch on one thread and on two: WSQ streams of the corpus decoded and encoded
// again (the part of a batch that runs truly in parallel), files read and written included.
//   build/release/bench/bench_cli_batch --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "ridgepak.h"

namespace {

namespace fs = std::filesystem;

// A folder removed when the benchmark ends.
struct Folder {
  fs::path path;
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Three copies of every corpus picture as a WSQ stream, in a folder made once.
const fs::path& input_folder() {
  static const Folder dir{[] {
    std::string tmpl = (fs::temp_directory_path() / "ridgepak-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    const fs::path in = fs::path(tmpl) / "in";
    fs::create_directories(in);
    uint8_t* stream = nullptr;
    for (const auto& e : fs::directory_iterator(RIDGEPAK_CORPUS_DIR)) {
      if (e.path().extension() != ".pgm") continue;
      std::ifstream f(e.path(), std::ios::binary);
      std::string magic;
      int w = 0, h = 0, maxval = 0;
      f >> magic >> w >> h >> maxval;
      f.get();
      std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
      f.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
      int32_t length = 0;
      WSQ_encode_stream(pixels.data(), w, h, 0.75, 500, nullptr, &stream, &length);
      if (!stream) std::abort();
      for (int copy = 0; copy < 3; ++copy) {
        std::ofstream out(in / (e.path().stem().string() + "_" + std::to_string(copy) + ".wsq"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream), length);
      }
    }
    return fs::path(tmpl);
  }()};
  return dir.path;
}

void BM_BatchConvertWsq(benchmark::State& state) {
  const fs::path root = input_folder();
  const std::string in = (root / "in").string(), out = (root / "out").string();
  const std::string jobs = std::to_string(state.range(0));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(in)) files += e.is_regular_file();
  for (auto _ : state) {
    const char* argv[] = {"ridgepak", "batch", "convert", in.c_str(), out.c_str(), "--format", "wsq",
                          "--jobs", jobs.c_str(), "--force"};
    if (rp::cli::run_tool(static_cast<int>(std::size(argv)), argv) != 0) state.SkipWithError("batch failed");
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files * state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchConvertWsq)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
