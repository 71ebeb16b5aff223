// The rp_ functions on many threads at once: every thread gets the bytes and pixels of a
// single-threaded run, and its own failure reasons, never another thread's. Run under
// ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/api/rp/rp_support.h"

namespace {

using rp::test::Flavour;
using rp::test::Gray;
using rp::test::Library;
using rp::test::Rp;

struct Work {
  Gray image;
  rp_options options{};
  std::vector<uint8_t> stream, decoded, png, loaded;
};

// What one thread computes for one piece of work.
void run(const Rp& rp, Work& w) {
  w.stream = rp.encode(w.image, &w.options).bytes;
  rp_image img{};
  if (rp.wsq_decode(w.stream.data(), w.stream.size(), &img) == RP_OK) w.decoded = rp.picture(RP_OK, img).gray.pixels;
  w.png = rp.save(w.image, "png", &w.options).bytes;
  w.loaded = rp.load(w.png).gray.pixels;
}

// The top-left width x height pixels of a picture.
Gray crop(const Gray& g, int32_t width, int32_t height) {
  Gray c{width, height, {}};
  for (int32_t y = 0; y < height; ++y)
    c.pixels.insert(c.pixels.end(), g.pixels.begin() + size_t(y) * g.width, g.pixels.begin() + size_t(y) * g.width + width);
  return c;
}

class RpConcurrency : public testing::TestWithParam<Flavour> {};

TEST_P(RpConcurrency, ThreadsGetTheSingleThreadedResultsAndTheirOwnErrors) {
  Library lib(GetParam());
  const Rp rp(lib);
  // Small pictures keep the run short under ThreadSanitizer: a whole fingerprint and two
  // pieces of larger ones.
  const Gray crops[] = {rp::test::corpus_image("plain_97x131.pgm"), crop(rp::test::corpus_image("plain_416x416.pgm"), 160, 120),
                        crop(rp::test::corpus_image("latent_600x500.pgm"), 130, 170)};
  std::vector<Work> expected;
  for (int i = 0; i < 3; ++i) {
    Work w;
    w.image = crops[i];
    ASSERT_GT(w.image.width, 0);
    w.options.bitrate = 0.5 + i;
    w.options.ppi = 300 + 100 * i;
    w.options.comment = i == 1 ? "second" : nullptr;
    run(rp, w);
    ASSERT_FALSE(w.stream.empty());
    ASSERT_FALSE(w.decoded.empty());
    ASSERT_EQ(w.loaded, w.image.pixels);
    expected.push_back(std::move(w));
  }

  constexpr int kThreads = 4;
  std::vector<std::vector<Work>> results(kThreads);
  std::vector<std::vector<std::string>> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < expected.size(); ++i) {
          Work w;
          w.image = expected[(i + t) % expected.size()].image;
          w.options = expected[(i + t) % expected.size()].options;
          run(rp, w);
          results[t].push_back(std::move(w));
          // A failure whose reason names this thread's numbers.
          const Gray tiny = rp::test::noise_image(10 + t, 20 + t, 1);
          rp.encode(tiny);
          errors[t].push_back(rp.last_error());
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), 2 * expected.size());
    for (size_t k = 0; k < results[t].size(); ++k) {
      const Work& want = expected[(k % expected.size() + t) % expected.size()];
      const Work& got = results[t][k];
      EXPECT_EQ(got.stream, want.stream) << "thread " << t << " item " << k;
      EXPECT_EQ(got.decoded, want.decoded) << "thread " << t << " item " << k;
      EXPECT_EQ(got.png, want.png) << "thread " << t << " item " << k;
      EXPECT_EQ(got.loaded, want.loaded) << "thread " << t << " item " << k;
    }
    const std::string own = "image " + std::to_string(10 + t) + " x " + std::to_string(20 + t) + " too small";
    for (const std::string& e : errors[t]) EXPECT_NE(e.find(own), std::string::npos) << "thread " << t << ": " << e;
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, RpConcurrency, testing::ValuesIn(rp::test::both_flavours()),
                         rp::test::flavour_param_name);

}  // namespace
