// The quadrant of subbands 60 .. 63 is never coded, and the decomposition leaves it unspecified
// above the plain level. Nothing after the decomposition may read it: with the quadrant
// overwritten by values that would change any sum, range or index they entered (not-a-numbers,
// huge values), the variances, the design and the quantized values stay exactly the same, at
// every level.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/wsq/exact/exact_helpers.h"
#include "wsq/analysis.h"
#include "wsq/enc_quantize.h"
#include "wsq/filters.h"

using namespace rp::wsq;

namespace {

// Everything one quantization produces: its return code, the quantized length, the parameters
// (variances, Q and Z) and the quantized values; `values` stays empty when quantization fails.
struct Quantized {
  int ret = 0;
  int32_t qsize = -1;
  QuantParams quant;
  std::vector<int16_t> values;
};

// Runs `variance` first, which writes into `out.quant`, then hands that same `out.quant` to
// `quantize_wsq`, so the two calls must stay in this order; values are copied out of `sip` only on
// success.
Quantized quantized(const std::vector<float>& f, int32_t width, int32_t height,
                    const SubbandTree& qt, float rate) {
  Quantized out;
  out.quant.r = rate;
  variance(out.quant, qt, kQTreeLength, f.data(), width, height);
  SipPtr sip;
  out.ret = quantize_wsq(sip, out.qsize, out.quant, qt, kQTreeLength, f.data(), width, height);
  if (out.ret == 0) out.values.assign(sip.get(), sip.get() + out.qsize);
  return out;
}

// The float arrays are compared with `memcmp`, bit for bit: a NaN that leaked in would then still
// match itself, and a sign or rounding difference that `==` would hide shows up.
bool same(const Quantized& a, const Quantized& b) {
  return a.ret == b.ret && a.qsize == b.qsize && a.values == b.values &&
         std::memcmp(a.quant.variance.data(), b.quant.variance.data(),
                     sizeof a.quant.variance) == 0 &&
         std::memcmp(a.quant.Q.data(), b.quant.Q.data(), sizeof a.quant.Q) == 0 &&
         std::memcmp(a.quant.Z.data(), b.quant.Z.data(), sizeof a.quant.Z) == 0;
}

}  // namespace

TEST(DroppedQuadrant, NothingReadsIt) {
  struct Case {
    std::string name;
    rp::test::Gray image;
    float rate;
  };
  const std::vector<Case> cases = {
      {"corpus 97x131 @ 0.75", rp::test::corpus_image("plain_97x131.pgm"), 0.75f},
      {"corpus 500x500 @ 2.25", rp::test::corpus_image("plain_500x500.pgm"), 2.25f},
      {"noise 65x65 @ 4", rp::test::noise_image(65, 65, 5), 4.0f},
      {"noise 301x140 @ 0.3", rp::test::noise_image(301, 140, 6), 0.3f},
  };
  // A NaN spreads through any sum and fails every comparison, 3.0e38 is close to the float maximum
  // so adding to it overflows, and -1.0e9 moves any minimum or range it enters.
  const float poisons[] = {std::numeric_limits<float>::quiet_NaN(), 3.0e38f, -1.0e9f};
  for (const Case& c : cases) {
    ASSERT_FALSE(c.image.pixels.empty()) << c.name;
    const int32_t w = c.image.width, h = c.image.height;
    WaveletTree wt;
    SubbandTree qt;
    // The trees depend only on the image size, so they are built once per image and shared by
    // every level.
    build_trees(wt, qt, w, h);
    for (SimdLevel level : rp::test::levels_present()) {
      rp::test::LevelCap cap(level);
      // The coefficients are rebuilt under each level's cap, so the clean and poisoned runs both
      // start from that level's decomposition.
      std::vector<float> f(c.image.pixels.size());
      float m = 0.0f, r = 0.0f;
      ASSERT_EQ(conv_img_2_flt(f.data(), m, r, c.image.pixels.data(),
                               static_cast<int64_t>(f.size())),
                0);
      ASSERT_EQ(wsq_decompose(f.data(), w, h, wt, kWTreeLength, hifilt, kHiFilterLength, lofilt,
                              kLoFilterLength),
                0);
      const Quantized clean = quantized(f, w, h, qt, c.rate);
      ASSERT_EQ(clean.ret, 0) << c.name;
      for (float poison : poisons) {
        std::vector<float> poisoned = f;
        // Each subband from index `kNumSubbands` up to `kQTreeLength` is a rectangle of the
        // row-major plane with stride `w`; with w = 97, the point (x 5, y 2) is element 199.
        for (int k = kNumSubbands; k < kQTreeLength; ++k)
          for (int32_t y = qt[k].y; y < qt[k].y + qt[k].ly; ++y)
            for (int32_t x = qt[k].x; x < qt[k].x + qt[k].lx; ++x)
              poisoned[static_cast<size_t>(y) * w + x] = poison;
        EXPECT_TRUE(same(quantized(poisoned, w, h, qt, c.rate), clean))
            << c.name << " at " << simd_level_name(level) << ", quadrant set to " << poison;
      }
    }
  }
}
