// quantize_wsq at every level against the plain level, which measures the coefficient ranges
// before the design; the other levels quantize first and measure the ranges only when a value
// does not fit 16 bits. Both must give the same steps, the same values, the same result code
// and the same message, also when the ranges limit the design or a value cannot be coded.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/capture.h"
#include "tests/wsq/exact/exact_helpers.h"
#include "wsq/enc_quantize.h"

using namespace rp::wsq;

namespace {

struct Outcome {
  int ret = 0;
  int32_t qsize = -1;
  std::vector<int16_t> values;
  std::array<float, kMaxSubbands> Q{}, Z{};
  std::string message;
};

Outcome quantize_at(SimdLevel level, const std::vector<float>& f, int32_t width, int32_t height,
                    const SubbandTree& qt, float rate) {
  rp::test::LevelCap cap(level);
  QuantParams q;
  q.r = rate;
  variance(q, qt, kQTreeLength, f.data(), width, height);
  Outcome o;
  SipPtr sip;
  rp::test::DiagCapture diag;
  o.ret = quantize_wsq(sip, o.qsize, q, qt, kQTreeLength, f.data(), width, height);
  o.message = diag.text();
  if (o.ret == 0) o.values.assign(sip.get(), sip.get() + o.qsize);
  o.Q = q.Q;
  o.Z = q.Z;
  return o;
}

// The design without the ranges: what the steps are when nothing limits them.
std::array<float, kMaxSubbands> unlimited_steps(const std::vector<float>& f, int32_t width,
                                                int32_t height, const SubbandTree& qt,
                                                float rate) {
  QuantParams q;
  q.r = rate;
  variance(q, qt, kQTreeLength, f.data(), width, height);
  design_quantizer(q);
  return q.Q;
}

}  // namespace

TEST(QuantizeLevels, RangesMeasuredLateGiveTheSameResult) {
  struct Case {
    const char* what;
    float scale;  // coefficients up to this size, smaller in the higher subbands
    float rate;
    bool nan;       // one coefficient of subband 20, outside its central window, is not a number
    bool limited;   // the ranges must change the design
    int ret;
  };
  const Case cases[] = {
      {"ordinary, low rate", 100.0f, 0.75f, false, false, 0},
      {"ordinary, high rate", 100.0f, 2.25f, false, false, 0},
      {"ordinary, very high rate", 100.0f, 6.0f, false, false, 0},
      {"large coefficients, high rate", 1.0e4f, 20.0f, false, true, 0},
      {"large coefficients, extreme rate", 1.0e4f, 200.0f, false, true, 0},
      {"rate that overflows q", 100.0f, 1.0e6f, false, true, 0},
      {"negative rate", 100.0f, -10.0f, false, false, 0},
      {"a coefficient that is not a number", 300.0f, 0.75f, true, false, -91},
  };
  const int32_t width = 97, height = 131;
  WaveletTree wt;
  SubbandTree qt;
  build_trees(wt, qt, width, height);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(static_cast<uint32_t>(c.scale + c.rate * 7.0f));
    std::vector<float> f(size_t(width) * height, 0.0f);
    for (int k = 0; k < kNumSubbands; ++k) {
      const Subband& s = qt[k];
      const float a = c.scale / static_cast<float>(1 + k / 4);
      std::uniform_real_distribution<float> d(-a, a);
      for (int32_t r = 0; r < s.ly; ++r)
        for (int32_t x = 0; x < s.lx; ++x) f[size_t(s.y + r) * width + s.x + x] = d(rng);
    }
    if (c.nan) {
      const Subband& s = qt[20];
      f[size_t(s.y + s.ly - 1) * width + s.x + s.lx / 2] = std::numeric_limits<float>::quiet_NaN();
    }
    const Outcome want = quantize_at(SimdLevel::scalar, f, width, height, qt, c.rate);
    ASSERT_EQ(want.ret, c.ret);
    EXPECT_EQ(want.Q != unlimited_steps(f, width, height, qt, c.rate), c.limited);
    for (SimdLevel level : rp::test::levels_present()) {
      if (level == SimdLevel::scalar) continue;
      const Outcome got = quantize_at(level, f, width, height, qt, c.rate);
      SCOPED_TRACE(simd_level_name(level));
      EXPECT_EQ(got.ret, want.ret);
      EXPECT_EQ(got.message, want.message);
      EXPECT_EQ(got.qsize, want.qsize);
      EXPECT_EQ(got.values, want.values);
      EXPECT_EQ(got.Q, want.Q);
      EXPECT_EQ(got.Z, want.Z);
    }
  }
}
