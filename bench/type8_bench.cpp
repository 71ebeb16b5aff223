// Group 4 coding and the Type-8 field paths on thresholded fingerprint images of the corpus
// (ridges give many short runs: a hard case for the coder).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dib.h"
#include "raster/raster_ops.h"
#include "type8/fields.h"
#include "type8/g4_decode.h"
#include "type8/g4_encode.h"

namespace {

// 8-bit grey pixels, row-major, width × height bytes.
struct Gray {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Binary PGM with a plain header (no comments), as the corpus holds.
Gray load_pgm(const char* name) {
  Gray g;
  // The file name is joined to the corpus directory given by RIDGEPAK_CORPUS_DIR.
  std::ifstream in(std::string(RIDGEPAK_CORPUS_DIR) + "/" + name, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> g.width >> g.height >> maxval;
  // Skips the single whitespace byte after maxval, where the pixel bytes begin.
  in.get();
  g.pixels.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  in.read(reinterpret_cast<char*>(g.pixels.data()), static_cast<std::streamsize>(g.pixels.size()));
  // A missing file, short read or magic other than "P5" aborts the whole run.
  if (!in || magic != "P5") std::abort();
  return g;
}

// Loaded once, on first use, and shared by all three benchmarks.
const Gray& slap() {
  static const Gray g = load_pgm("slap_1600x1000.pgm");
  return g;
}

void BM_FieldCompressed(benchmark::State& state) {
  const Gray& g = slap();
  rp::type8::FieldWork work;
  size_t length = 0;
  for (auto _ : state) {
    rp::type8::Field f;
    if (!rp::type8::make_compressed_field(g.pixels.data(), g.width, g.height, 1, work, f)) std::abort();
    // The stream length of the last iteration is reported as stream_bytes.
    length = static_cast<size_t>(f.length);
    std::free(f.bytes);
  }
  state.counters["stream_bytes"] = static_cast<double>(length);
  // Throughput counts input pixel bytes, one per pixel, so the three benchmarks compare on the
  // same scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g.pixels.size()));
}
BENCHMARK(BM_FieldCompressed)->Unit(benchmark::kMillisecond);

void BM_ImageFromCompressed(benchmark::State& state) {
  const Gray& g = slap();
  rp::type8::FieldWork work;
  rp::type8::Field f;
  // The field is compressed once, untimed, so only decoding from f.bytes is measured; its bytes
  // are freed after the loop.
  if (!rp::type8::make_compressed_field(g.pixels.data(), g.width, g.height, 1, work, f)) std::abort();
  for (auto _ : state) {
    uint8_t* image = rp::type8::image_from_compressed_field(f.bytes, f.length, g.width, g.height, 1);
    if (!image) std::abort();
    std::free(image);
  }
  std::free(f.bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g.pixels.size()));
}
BENCHMARK(BM_ImageFromCompressed)->Unit(benchmark::kMillisecond);

void BM_GrayFromBitmap24(benchmark::State& state) {
  const Gray& g = slap();
  // The bitmap is made once; the loop times only its conversion back to grey, reusing work and
  // gray across iterations.
  HBITMAP bmp = rp::raster::bitmap_from_gray(g.pixels.data(), g.width, g.height);
  rp::raster::Image work;
  std::vector<uint8_t> gray;
  int32_t w, h;
  for (auto _ : state)
    if (rp::raster::gray_from_bitmap(work, bmp, rp::raster::GrayRule::Luminance, 500, gray, w, h) !=
        rp::raster::RasterStatus::Ok)
      std::abort();
  rp::platform::delete_object(bmp);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g.pixels.size()));
}
BENCHMARK(BM_GrayFromBitmap24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
