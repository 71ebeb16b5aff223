// Encodes and decodes on several threads at once give exactly the bytes of a single-threaded
// run: the codec keeps its state in the call, and the 64-bit library's stream functions work
// concurrently once their first call has returned. Run under ThreadSanitizer by the tsan
// preset.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "common/library.h"
#include "common/pictures.h"
#include "wsq/decoder.h"
#include "wsq/encoder.h"
#include "tests/wsq/encode/encode_helpers.h"

namespace {

using rp::test::Gray;

struct Expected {
  Gray image;
  float bitrate;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> decoded;
};

constexpr int kThreads = 4;
constexpr int kRounds = 1;

std::vector<uint8_t> encode(const Gray& g, float r) {
  uint8_t* out = nullptr;
  int32_t len = 0;
  EXPECT_EQ(rp::wsq::wsq_encode_1(&out, &len, r, g.pixels.data(), g.width, g.height, 8, 500,
                                  nullptr, 11280),
            0);
  std::vector<uint8_t> bytes(out, out + len);
  std::free(out);
  return bytes;
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& stream) {
  uint8_t* px = nullptr;
  int32_t w = 0, h = 0, d = 0, ppi = 0, lossy = 0, enc = 0, sw = 0;
  EXPECT_EQ(rp::wsq::wsq_decode_mem(px, w, h, d, ppi, lossy, enc, sw, stream.data(),
                                    static_cast<int32_t>(stream.size())),
            0);
  std::vector<uint8_t> bytes(px, px + static_cast<size_t>(w) * h);
  std::free(px);
  return bytes;
}

// Every corpus image at two bit rates, with its single-threaded results.
const std::vector<Expected>& expected() {
  static const std::vector<Expected> all = [] {
    std::vector<Expected> v;
    for (const std::string& name : rp::test::corpus_names())
      for (float r : {0.75f, 2.25f}) {
        Expected e{rp::test::corpus_image(name), r, {}, {}};
        e.stream = encode(e.image, r);
        e.decoded = decode(e.stream);
        v.push_back(std::move(e));
      }
    return v;
  }();
  return all;
}

// Runs work(thread, job) for every job on kThreads threads, each thread starting at a
// different job so that different images are in flight at once.
template <class Work>
void on_threads(size_t jobs, Work work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < jobs; ++i) work(t, (i + static_cast<size_t>(t) * 3) % jobs);
    });
  for (auto& th : threads) th.join();
}

}  // namespace

TEST(Concurrency, CodecEntryPoints) {
  const auto& all = expected();
  std::atomic<int> mismatches{0};
  on_threads(all.size(), [&](int, size_t j) {
    const Expected& e = all[j];
    if (encode(e.image, e.bitrate) != e.stream) ++mismatches;
    if (decode(e.stream) != e.decoded) ++mismatches;
  });
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Concurrency, SixtyFourStreamExports) {
  const auto& all = expected();
  rp::test::Library lib(rp::test::Flavour::SixtyFour);
  auto enc = RP_FN(lib, WSQ_encode_stream);
  auto dec = RP_FN(lib, WSQ_decode_stream);
  // The first calls, on one thread.
  uint8_t* first_stream = nullptr;
  int32_t first_len = 0;
  enc(all[0].image.pixels.data(), all[0].image.width, all[0].image.height, 0.75, 500, nullptr,
      &first_stream, &first_len);
  uint8_t* first_px = nullptr;
  char* first_comment = nullptr;
  int32_t w = 0, h = 0, ppi = 0;
  dec(all[0].stream.data(), static_cast<int32_t>(all[0].stream.size()), &first_px, &w, &h,
      &ppi, &first_comment);
  ASSERT_NE(first_stream, nullptr);
  ASSERT_NE(first_px, nullptr);

  std::atomic<int> mismatches{0};
  std::vector<uint8_t*> streams(kThreads, nullptr), pixels(kThreads, nullptr);
  std::vector<char*> comments(kThreads, nullptr);
  on_threads(all.size(), [&](int t, size_t j) {
    const Expected& e = all[j];
    int32_t len = 0;
    enc(e.image.pixels.data(), e.image.width, e.image.height, e.bitrate, 500, nullptr,
        &streams[t], &len);
    // The library writes Software 11280 like the core call above.
    if (!streams[t] || std::vector<uint8_t>(streams[t], streams[t] + len) != e.stream)
      ++mismatches;
    int32_t dw = 0, dh = 0, dppi = 0;
    dec(e.stream.data(), static_cast<int32_t>(e.stream.size()), &pixels[t], &dw, &dh, &dppi,
        &comments[t]);
    if (!pixels[t] || dw != e.image.width || dh != e.image.height ||
        !std::equal(e.decoded.begin(), e.decoded.end(), pixels[t]))
      ++mismatches;
  });
  EXPECT_EQ(mismatches.load(), 0);
}

namespace {

std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The file, conversion and Type-8 functions on eight threads at once: each library serializes
// them behind its own lock, so every file comes out as a single-threaded run writes it and
// nothing races on the settings, the result slots or the shared raster object.
class FileFunctionsOnThreads : public testing::TestWithParam<rp::test::Flavour> {};

TEST_P(FileFunctionsOnThreads, SerializedNotCorrupted) {
  constexpr int kFileThreads = 8;
  rp::test::Library lib(GetParam());
  auto create = RP_FN(lib, CreateDIBFromPixels);
  auto save = RP_FN(lib, SaveBMPToFile);
  auto load = RP_FN(lib, CreateBMPFromFile);
  auto info_of = RP_FN(lib, ReadDIBInfo);
  auto gray = RP_FN(lib, ConvertHBITMAPtoGrayScale256);
  auto save_gray = RP_FN(lib, SaveHBITMAPtoFileAsGrayScale256BMP);
  auto field = RP_FN(lib, CreateNISTType8CompressedBinaryFieldfromHBITMAP);
  auto write_ppi = RP_FN(lib, WriteWSQ_ppi);
  auto read_ppi = RP_FN(lib, ReadWSQ_ppi);
  const char* const kExtensions[] = {".wsq", ".bmp", ".png", ".tif"};
  const int32_t kCodes[] = {RIDGEPAK_FORMAT_WSQ, RIDGEPAK_FORMAT_BMP, RIDGEPAK_FORMAT_PNG,
                            RIDGEPAK_FORMAT_TIFF};

  const std::filesystem::path dir = lib.dir() / "threads";
  std::filesystem::create_directory(dir);
  std::vector<rp::test::TestDib> dibs;
  std::vector<HBITMAP> bitmaps;
  for (int t = 0; t < kFileThreads; ++t) {
    dibs.push_back(rp::test::random_dib(72 + t, 68, 24, t % 2 == 0, 100 + t));
    bitmaps.push_back(create(&dibs.back().info, dibs.back().rows.data(), 0));
    ASSERT_NE(bitmaps.back(), nullptr);
  }
  const auto name = [&](const char* tag, int t, size_t f) {
    return (dir / (tag + std::to_string(t) + kExtensions[f])).string();
  };
  // What one thread writes alone.
  for (int t = 0; t < kFileThreads; ++t)
    for (size_t f = 0; f < std::size(kCodes); ++f)
      ASSERT_EQ(save(bitmaps[t], name("alone", t, f).c_str(), kCodes[f]), 1);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kFileThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (size_t f = 0; f < std::size(kCodes); ++f) {
          write_ppi(500);
          if (save(bitmaps[t], name("busy", t, f).c_str(), kCodes[f]) != 1) ++failures;
          if (read_ppi() != 500) ++failures;
          // A returned bitmap lives until the next call fills its slot, which may be another
          // thread's: reading it may fail cleanly, never crash.
          RidgepakBitmapInfo info;
          if (HBITMAP back = load(name("alone", t, f).c_str())) info_of(back, &info);
          if (HBITMAP g = gray(bitmaps[t])) info_of(g, &info);
          if (!save_gray(bitmaps[t], (dir / ("gray" + std::to_string(t) + ".bmp")).c_str()))
            ++failures;
          field(bitmaps[t]);
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kFileThreads; ++t)
    for (size_t f = 0; f < std::size(kCodes); ++f) {
      SCOPED_TRACE(name("busy", t, f));
      const std::vector<uint8_t> alone = file_bytes(name("alone", t, f));
      EXPECT_FALSE(alone.empty());
      EXPECT_EQ(file_bytes(name("busy", t, f)), alone);
    }
  auto remove = RP_FN(lib, DeleteDIB);
  for (HBITMAP b : bitmaps) remove(b);
}

INSTANTIATE_TEST_SUITE_P(Flavours, FileFunctionsOnThreads,
                         testing::ValuesIn(rp::test::both_flavours()), rp::test::flavour_param_name);
