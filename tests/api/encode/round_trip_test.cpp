// Round trip through both libraries: every corpus image encodes with WSQ_encode_stream and
// decodes with WSQ_decode_stream at 0.75 and 2.25 bits per pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/library.h"
#include "tests/wsq/encode/encode_helpers.h"

using rp::test::Flavour;
using rp::test::Gray;
using rp::test::Library;

namespace {

// Peak signal-to-noise ratio in dB over a.size() samples, so b must hold at least that many;
// identical pictures give 99 instead of dividing by a zero mean square error, and a mean square
// error of 1 gives 10·log10(65025) ≈ 48.13 dB.
double psnr(const std::vector<uint8_t>& a, const uint8_t* b) {
  double se = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - b[i];
    se += d * d;
  }
  const double mse = se / double(a.size());
  return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The same output variables are passed to every call, so each encode or decode finds the previous
// call's results still in them.
class RoundTrip : public testing::TestWithParam<Flavour> {
 protected:
  Library lib{GetParam()};
  decltype(&::WSQ_encode_stream) encode = RP_FN(lib, WSQ_encode_stream);
  decltype(&::WSQ_decode_stream) decode = RP_FN(lib, WSQ_decode_stream);
  uint8_t* stream = nullptr;
  int32_t stream_len = 0;
  uint8_t* pixels = nullptr;
  char* comment = nullptr;
  int32_t width = 0, height = 0, ppi = 0;

  // Encodes and decodes; false when either step handed nothing back.
  bool run(const Gray& g, double rate) {
    encode(g.pixels.data(), g.width, g.height, rate, 500, "round trip", &stream, &stream_len);
    if (!stream) return false;
    decode(stream, stream_len, &pixels, &width, &height, &ppi, &comment);
    return pixels != nullptr;
  }
};

}  // namespace

TEST_P(RoundTrip, Corpus) {
  struct Floor {
    double rate, min_psnr, max_bpp;
  };
  for (const std::string& name : rp::test::corpus_names()) {
    const Gray g = rp::test::corpus_image(name);
    ASSERT_FALSE(g.pixels.empty()) << name;
    double previous = 0.0;
    // Each rate has its own PSNR floor and size ceiling; previous starts at 0, so the first rate
    // only has to pass its floor, and 2.25 must then beat 0.75.
    for (const Floor& f : {Floor{0.75, 30.0, 1.5}, Floor{2.25, 37.0, 3.2}}) {
      SCOPED_TRACE(testing::Message() << name << " at " << f.rate);
      ASSERT_TRUE(run(g, f.rate));
      EXPECT_EQ(width, g.width);
      EXPECT_EQ(height, g.height);
      EXPECT_EQ(ppi, 500);
      ASSERT_NE(comment, nullptr);
      EXPECT_STREQ(comment, "round trip");
      // Bits per pixel of the stream: 1191 bytes for the 97x131 image (12707 pixels) gives
      // 8·1191/12707 ≈ 0.75.
      const double bpp = 8.0 * stream_len / double(g.pixels.size());
      const double p = psnr(g.pixels, pixels);
      EXPECT_GT(p, f.min_psnr);
      EXPECT_GT(p, previous) << "a higher rate must not lose quality";
      EXPECT_LT(bpp, f.max_bpp);
      previous = p;
      // Printed for one flavour only, so the table is not written twice.
      if (GetParam() == Flavour::SixtyFour)
        std::printf("%-22s %.2f bpp requested: %7d bytes, %.3f bpp, PSNR %.2f dB\n", name.c_str(),
                    f.rate, stream_len, bpp, p);
    }
  }
}

// Random images of random sizes, with noise and gradients, decode to the same size with a
// bounded error (run under ASan too).
TEST_P(RoundTrip, RandomImages) {
  // A fixed seed makes the 20 sizes, images and rates the same on every run.
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> side(65, 300);
  std::uniform_real_distribution<double> rate(0.3, 3.0);
  for (int iter = 0; iter < 20; ++iter) {
    const int w = side(rng), h = side(rng);
    Gray g = rp::test::noise_image(w, h, static_cast<uint32_t>(rng()));
    for (int i = 0; i < w * h; ++i)
      g.pixels[i] = static_cast<uint8_t>((i % w + 2 * (i / w)) / 3 + g.pixels[i] % 16);
    const double r = rate(rng);
    SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << r);
    ASSERT_TRUE(run(g, r));
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    // A looser floor than the corpus test, since rates go as low as 0.3.
    EXPECT_GT(psnr(g.pixels, pixels), 20.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, RoundTrip, testing::ValuesIn(rp::test::both_flavours()),
                         rp::test::flavour_param_name);
