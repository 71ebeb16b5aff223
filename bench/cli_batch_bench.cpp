// The tool's batch on one thread and on two, files read and written included: WSQ streams of
// the corpus decoded to PNG (the default of batch decode), the corpus pictures encoded to WSQ,
// and WSQ streams decoded and encoded again. On an idle 2-core machine --jobs 2 should run
// about twice as fast as --jobs 1 in each.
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

// Three copies of every corpus picture, as a WSQ stream in in/ and as it is in pgm/, in a
// folder made once.
const fs::path& input_folder() {
  static const Folder dir{[] {
    std::string tmpl = (fs::temp_directory_path() / "ridgepak-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    const fs::path in = fs::path(tmpl) / "in", pgm = fs::path(tmpl) / "pgm";
    fs::create_directories(in);
    fs::create_directories(pgm);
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
        fs::copy_file(e.path(), pgm / (e.path().stem().string() + "_" + std::to_string(copy) + ".pgm"));
        std::ofstream out(in / (e.path().stem().string() + "_" + std::to_string(copy) + ".wsq"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream), length);
      }
    }
    return fs::path(tmpl);
  }()};
  return dir.path;
}

// Runs `ridgepak batch MODE FOLDER out ...` over one of the input folders.
void run_batch(benchmark::State& state, const char* mode, const char* folder, std::vector<std::string> extra) {
  const fs::path root = input_folder();
  const std::string in = (root / folder).string(), out = (root / "out").string();
  const std::string jobs = std::to_string(state.range(0));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(in)) files += e.is_regular_file();
  std::vector<std::string> words{"ridgepak", "batch", mode, in, out, "--jobs", jobs, "--force"};
  words.insert(words.end(), extra.begin(), extra.end());
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  for (auto _ : state) {
    if (rp::cli::run_tool(static_cast<int>(argv.size()), argv.data()) != 0) state.SkipWithError("batch failed");
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files * state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_BatchDecodePng(benchmark::State& state) { run_batch(state, "decode", "in", {"--format", "png"}); }
void BM_BatchEncode(benchmark::State& state) { run_batch(state, "encode", "pgm", {}); }
void BM_BatchConvertWsq(benchmark::State& state) { run_batch(state, "convert", "in", {"--format", "wsq"}); }
BENCHMARK(BM_BatchDecodePng)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchEncode)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchConvertWsq)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
