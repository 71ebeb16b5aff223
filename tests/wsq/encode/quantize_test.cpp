// Subband variances, the quantizer design and quantization.
#include "wsq/enc_quantize.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <vector>

#include "common/capture.h"

using namespace rp::wsq;

namespace {

struct Window {
  int32_t x, y, lx, ly;
};

void fill(std::vector<float>& f, int32_t width, const Window& w, float v) {
  for (int32_t r = 0; r < w.ly; ++r)
    for (int32_t c = 0; c < w.lx; ++c) f[(w.y + r) * width + w.x + c] = v;
}

// +a / -a in a checkerboard: mean 0, so the variance is a*a*n/(n-1) exactly as the float
// steps compute it.
void checkerboard(std::vector<float>& f, int32_t width, const Window& w, float a) {
  for (int32_t r = 0; r < w.ly; ++r)
    for (int32_t c = 0; c < w.lx; ++c) f[(w.y + r) * width + w.x + c] = ((r + c) % 2) ? -a : a;
}

Window window_of(const Subband& s) { return {s.x, s.y, s.lx, s.ly}; }

// Relative agreement to the five significant digits the worked examples give.
#define EXPECT_ABOUT(actual, expected) \
  EXPECT_NEAR((actual), (expected), std::fabs(expected) * 6e-5 + 1e-9)

QuantParams all_variances(float v, float r) {
  QuantParams q;
  q.r = r;
  for (int k = 0; k < kNumSubbands; ++k) q.variance[k] = v;
  return q;
}

}  // namespace

TEST(Variance, CentralWindows) {
  struct Case {
    Subband band, window;
  };
  const Case cases[] = {
      {{0, 0, 16, 19}, {2, 5, 12, 8}},     // subband 0 of a 500 x 600 image
      {{32, 38, 32, 38}, {36, 48, 24, 16}},
      {{0, 0, 2, 2}, {0, 0, 1, 0}},        // too small for a variance
  };
  for (const Case& c : cases) {
    const Subband w = central_window(c.band);
    EXPECT_EQ(w.x, c.window.x);
    EXPECT_EQ(w.y, c.window.y);
    EXPECT_EQ(w.lx, c.window.lx);
    EXPECT_EQ(w.ly, c.window.ly);
  }
  std::vector<float> f(4, 3.0f);
  EXPECT_TRUE(std::isnan(window_variance(f.data(), 2, 0, 0, 1, 1)));
  EXPECT_TRUE(std::isnan(window_variance(f.data(), 2, 0, 0, 1, 0)));
  EXPECT_EQ(window_variance(f.data(), 2, 0, 0, 2, 2), 0.0f);
}

// The four lowest subbands decide: below 20000 in all, every subband is measured whole;
// from there on, over its central window.
TEST(Variance, TwentyThousandTest) {
  const int32_t width = 500, height = 600;
  WaveletTree wt;
  SubbandTree qt;
  build_trees(wt, qt, width, height);
  struct Case {
    float amplitude;  // 4 * a*a * 96/95 against 20000: 19806 for 70, 20376 for 71
    bool central;
  };
  for (const Case& c : {Case{70.0f, false}, Case{71.0f, true}}) {
    std::vector<float> f(width * height, 0.0f);
    for (int k = 0; k < 4; ++k) {
      fill(f, width, window_of(qt[k]), 5000.0f);
      checkerboard(f, width, window_of(central_window(qt[k])), c.amplitude);
    }
    // Subband 4: a ramp, so whole and central variances differ.
    const Subband& s4 = qt[4];
    for (int32_t r = 0; r < s4.ly; ++r)
      for (int32_t x = 0; x < s4.lx; ++x) f[(s4.y + r) * width + s4.x + x] = float(r * 3 + x);

    QuantParams q;
    variance(q, qt, kQTreeLength, f.data(), width, height);
    for (int k : {0, 4}) {
      const Subband w = c.central ? central_window(qt[k]) : qt[k];
      EXPECT_EQ(q.variance[k], window_variance(f.data(), width, w.x, w.y, w.lx, w.ly))
          << "subband " << k << " amplitude " << c.amplitude;
    }
    if (c.central) {
      EXPECT_EQ(q.variance[0], static_cast<float>(71.0 * 71.0 * 96.0 / 95.0));
    }
  }
}

TEST(QuantizerDesign, ThresholdIsTheDouble101) {
  QuantParams q = all_variances(100.0f, 0.75f);
  q.variance[7] = 1.01f;                                     // 1.0099999904...: not coded
  q.variance[8] = std::nextafter(1.01f, 2.0f);               // 1.0100001097...: coded
  q.variance[9] = std::numeric_limits<float>::quiet_NaN();   // undefined: not coded
  design_quantizer(q);
  EXPECT_EQ(q.Q[7], 0.0f);
  EXPECT_GT(q.Q[8], 0.0f);
  EXPECT_EQ(q.Q[9], 0.0f);
}

// Every variance 100 (and one mixed case) at the worked bit rates.
TEST(QuantizerDesign, WorkedExamples) {
  struct Case {
    float r;
    double q, Q0, Q4, Q52;
  };
  const Case cases[] = {
      {0.75f, 0.075935, 13.169, 28.596, 21.664},
      {2.25f, 0.30374, 13.169 / 4, 28.596 / 4, 21.664 / 4},
      {0.05f, 0.036104, 27.698, 60.146, 0.0},  // 52 and on left the rate estimate only
      {0.0f, 1.0, 1.0, 2.1715, 0.0},
      {-10.0f, 1.0, 1.0, 2.1715, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    QuantParams q = all_variances(100.0f, c.r);
    const float qq = design_quantizer(q);
    EXPECT_ABOUT(qq, c.q);
    EXPECT_ABOUT(q.Q[0], c.Q0);
    EXPECT_ABOUT(q.Q[4], c.Q4);
    if (c.Q52 != 0.0) {
      EXPECT_ABOUT(q.Q[52], c.Q52);
    }
    // Every subband of K0 is coded with the final q, removed from K or not.
    for (int k = 0; k < kNumSubbands; ++k) {
      EXPECT_GT(q.Q[k], 0.0f) << k;
      EXPECT_EQ(q.Z[k], static_cast<float>(1.2 * q.Q[k])) << k;
    }
    for (int k = kNumSubbands; k < kMaxSubbands; ++k) EXPECT_EQ(q.Q[k], 0.0f);
  }
  QuantParams q = all_variances(100.0f, 0.75f);
  design_quantizer(q);
  EXPECT_ABOUT(q.Z[0], 15.803);

  // 10000 in subbands 0 .. 3, 2.0 elsewhere, r = 0.1: three passes end with q = 1.7686.
  QuantParams m = all_variances(2.0f, 0.1f);
  for (int k = 0; k < 4; ++k) m.variance[k] = 10000.0f;
  EXPECT_ABOUT(design_quantizer(m), 1.7686);
  EXPECT_ABOUT(m.Q[0], 0.56542);
  EXPECT_ABOUT(m.Q[4], 8.1573);
  EXPECT_ABOUT(m.Q[52], 6.1797);
}

TEST(QuantizerDesign, ConstantImageCodesNothing) {
  QuantParams q = all_variances(0.0f, 0.75f);
  EXPECT_EQ(design_quantizer(q), 1.0f);
  for (int k = 0; k < kMaxSubbands; ++k) EXPECT_EQ(q.Q[k], 0.0f);
}

// A bit rate so large that q overflows would leave every chosen subband with Q = 0 and
// encode an empty image as if all were well. The design is limited instead to the finest
// steps the 16-bit coefficients carry: the subband with the smallest relative step w
// quantizes its largest coefficient to 32767 exactly.
TEST(QuantizerDesign, OverflowingBitRateGetsTheFinestSteps) {
  const int32_t width = 65, height = 65;
  WaveletTree wt;
  SubbandTree qt;
  build_trees(wt, qt, width, height);
  std::vector<float> f(width * height, 1.0f);
  QuantParams q = all_variances(100.0f, 1.0e6f);
  SipPtr sip;
  int32_t n = -1;
  ASSERT_EQ(quantize_wsq(sip, n, q, qt, kQTreeLength, f.data(), width, height), 0);
  ASSERT_NE(sip, nullptr);
  int16_t largest = 0;
  for (int32_t i = 0; i < n; ++i) largest = std::max(largest, sip[i]);
  EXPECT_EQ(largest, 32767);
  for (int k = 0; k < kNumSubbands; ++k) {
    EXPECT_GT(q.Q[k], 0.0f) << k;
    EXPECT_TRUE(std::isfinite(q.Q[k])) << k;
  }
}

// A design that fits is untouched by the limit; -32768 fits, 32768 does not. With every
// variance 100 at 0.75, Q[0] = 13.169161 and h = 7.9015: 431528.375 quantizes to 32768.5 and
// -431528.375 to -32768.5, truncated to 32768 and -32768.
TEST(QuantizerDesign, FittingDesignsAreUnchanged) {
  struct Case {
    float lowest, highest;
    bool unchanged;
  };
  const Case cases[] = {
      {-100.0f, 100.0f, true},
      {-431528.375f, 0.0f, true},
      {0.0f, 431528.375f, false},
      {-431600.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lowest << " .. " << c.highest);
    QuantParams plain = all_variances(100.0f, 0.75f);
    QuantParams limited = plain;
    CoefficientRange ranges[kNumSubbands];
    ranges[0] = {c.lowest, c.highest};
    design_quantizer(plain);
    design_quantizer(limited, ranges);
    EXPECT_EQ(plain.Q == limited.Q, c.unchanged);
    EXPECT_EQ(plain.Z == limited.Z, c.unchanged);
    if (!c.unchanged) {  // a step just coarse enough
      EXPECT_GT(limited.Q[0], plain.Q[0]);
      EXPECT_LT(limited.Q[0], plain.Q[0] * 1.001f);
    }
  }
}

// Quantization of one 8-coefficient subband with Q = 2, Z = 2.4 (h = 1.2).
TEST(Quantize, ZeroBinEdgesAndRange) {
  SubbandTree qt{};
  qt[0] = {0, 0, 8, 1};
  QuantParams q;
  q.Q[0] = 2.0f;
  q.Z[0] = 2.4f;
  const float h = 1.2f;
  const float above = std::nextafter(h, 10.0f);
  std::vector<float> f = {h, -h, above, -above, 0.0f, h + 2.0f, 7.0f, -7.0f};
  std::vector<int16_t> sip(8, 99);
  int32_t n = 0;
  ASSERT_EQ(quantize_subbands(sip.data(), n, q, qt, f.data(), 8), 0);
  EXPECT_EQ(n, 8);
  // 7: (7 - 1.2) / 2 = 2.9, + 1 = 3.9, truncated to 3.
  EXPECT_EQ(sip, (std::vector<int16_t>{0, 0, 1, -1, 0, 2, 3, -3}));

  // Indices at the ends of 16 bits pass; one more fails rather than wrapping.
  struct Case {
    float value;
    int ret;
    int16_t index;
  };
  q.Q[0] = 1.0f;
  q.Z[0] = 2.0f;  // h = 1: index = trunc(v - 1 + 1) = trunc(v)
  qt[0] = {0, 0, 1, 1};
  for (const Case& c : {Case{32767.5f, 0, 32767}, Case{-32768.5f, 0, -32768},
                        Case{32768.0f, -91, 0}, Case{-32769.0f, -91, 0}}) {
    rp::test::DiagCapture cap;
    int16_t out = 0;
    EXPECT_EQ(quantize_subbands(&out, n, q, qt, &c.value, 1), c.ret) << c.value;
    EXPECT_EQ(out, c.index) << c.value;
    if (c.ret) {
      EXPECT_NE(cap.text().find("ERROR : quantize_wsq : subband 0 value"), std::string::npos);
    }
  }
}
