// Normalization and the analysis filter bank.
#include "wsq/analysis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "wsq/filters.h"
#include "tests/wsq/exact/exact_helpers.h"

using namespace rp::wsq;

namespace {

using rp::test::random_floats;
using rp::test::same_bits;

// The test's own mirror: one reflection at each end is all a line of 5 or more needs.
int64_t mirrored(int64_t i, int64_t n) {
  if (i < 0) return -i;
  if (i > n - 1) return 2 * (n - 1) - i;
  return i;
}

// f[0]*s[start] + f[1]*s[start+1] + ..., left to right in float.
float expected_tap_sum(const std::vector<float>& s, const float* f, int fsz, int64_t start) {
  const int64_t n = static_cast<int64_t>(s.size());
  float sum = f[0] * s[mirrored(start, n)];
  for (int i = 1; i < fsz; ++i) sum += f[i] * s[mirrored(start + i, n)];
  return sum;
}

}  // namespace

TEST(Filters, AreThePublishedCoefficientsRoundedToSingle) {
  const double lo[5] = {0.852698679009, 0.377402855613, -0.110624404418, -0.023849465020,
                        0.037828455507};
  const double hi[4] = {0.788485616406, -0.418092273222, -0.040689417609, 0.064538882629};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(lofilt[4 + k], static_cast<float>(lo[k])) << "low-pass tap " << 4 + k;
    EXPECT_EQ(lofilt[4 - k], lofilt[4 + k]);
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(hifilt[3 + k], static_cast<float>(hi[k])) << "high-pass tap " << 3 + k;
    EXPECT_EQ(hifilt[3 - k], hifilt[3 + k]);
  }
  EXPECT_EQ(std::bit_cast<uint32_t>(lofilt[4]), 0x3f5a4a76u);
  EXPECT_EQ(std::bit_cast<uint32_t>(hifilt[3]), 0x3f49da31u);
}

TEST(Normalization, Cases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pixels;
    float m_shift, r_scale;
    std::vector<float> fdata;
  };
  const Case cases[] = {
      {"constant 77", std::vector<uint8_t>(12, 77), 77.0f, 1.0f, std::vector<float>(12, 0.0f)},
      {"constant 0", std::vector<uint8_t>(5, 0), 0.0f, 1.0f, std::vector<float>(5, 0.0f)},
      {"0 and 255 in equal numbers", {0, 255, 255, 0, 0, 255}, 127.5f, 0.99609375f,
       {-128.0f, 128.0f, 128.0f, -128.0f, -128.0f, 128.0f}},
      // mean 64: the minimum is farther, so it maps to -128
      {"low outlier", {0, 85, 85, 86}, 64.0f, 0.5f, {-128.0f, 42.0f, 42.0f, 44.0f}},
  };
  for (const Case& c : cases) {
    std::vector<float> f(c.pixels.size(), -1.0f);
    float m = -1.0f, r = -1.0f;
    EXPECT_EQ(conv_img_2_flt(f.data(), m, r, c.pixels.data(), static_cast<int64_t>(f.size())), 0);
    EXPECT_EQ(m, c.m_shift) << c.name;
    EXPECT_EQ(r, c.r_scale) << c.name;
    EXPECT_EQ(f, c.fdata) << c.name;
  }
}

// A line of length 5 reads mirrored samples at both ends of one window.
TEST(AnalysisFilter, LengthFiveWindows) {
  const std::vector<float> s = {1.5f, -20.25f, 37.0f, 4.125f, -90.5f};
  struct Case {
    int position;           // output position (inv 0: 0 .. 2 low, 3 .. 4 high)
    bool low;
    std::vector<int> taps;  // sample read by each coefficient, in order
  };
  const Case cases[] = {
      {0, true, {4, 3, 2, 1, 0, 1, 2, 3, 4}},
      {1, true, {2, 1, 0, 1, 2, 3, 4, 3, 2}},
      {2, true, {0, 1, 2, 3, 4, 3, 2, 1, 0}},
      {3, false, {2, 1, 0, 1, 2, 3, 4}},
      {4, false, {0, 1, 2, 3, 4, 3, 2}},
  };
  std::vector<float> out(5);
  analysis_filter_pass(out.data(), s.data(), 1, 5, 5, 1, hifilt, 7, lofilt, 9, 0);
  for (const Case& c : cases) {
    const float* f = c.low ? lofilt : hifilt;
    float want = f[0] * s[c.taps[0]];
    for (size_t i = 1; i < c.taps.size(); ++i) want += f[i] * s[c.taps[i]];
    EXPECT_EQ(out[c.position], want) << "position " << c.position;
  }
}

// Output counts and placement for odd and even lengths, with and without inversion, along
// rows (stride 1) and along columns (pitch 1).
TEST(AnalysisFilter, HalvesAndInversion) {
  std::mt19937 rng(7);
  for (int n : {5, 6, 7, 8, 9, 13, 64}) {
    for (int inv : {0, 1}) {
      const std::vector<float> s = random_floats(rng, n);
      const int nlo = (n + 1) / 2, nhi = n / 2;
      std::vector<float> want(n);
      for (int k = 0; k < nlo; ++k)
        want[(inv ? nhi : 0) + k] = expected_tap_sum(s, lofilt, 9, 2 * k - 4);
      for (int k = 0; k < nhi; ++k)
        want[(inv ? 0 : nlo) + k] = expected_tap_sum(s, hifilt, 7, 2 * k - 2);

      std::vector<float> row(n);
      analysis_filter_pass(row.data(), s.data(), 1, n, n, 1, hifilt, 7, lofilt, 9, inv);
      EXPECT_TRUE(same_bits(row, want)) << "row, n " << n << " inv " << inv;

      // The same line as column 1 of a 3-column image.
      std::vector<float> img(3 * n, 0.0f), col_out(3 * n, 0.0f);
      for (int i = 0; i < n; ++i) img[3 * i + 1] = s[i];
      analysis_filter_pass(col_out.data(), img.data(), 3, n, 1, 3, hifilt, 7, lofilt, 9, inv);
      std::vector<float> col(n);
      for (int i = 0; i < n; ++i) col[i] = col_out[3 * i + 1];
      EXPECT_TRUE(same_bits(col, want)) << "column, n " << n << " inv " << inv;
    }
  }
}

// The optimised loops against the one-line-at-a-time reference on many random shapes.
TEST(AnalysisFilter, MatchesReferenceBitForBit) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> len(1, 70), lines(1, 40), inv_d(0, 1);
  for (int iter = 0; iter < 404; ++iter) {
    // The last shapes: rows around the longest line the split-row loop takes.
    const bool long_row = iter >= 400;
    const int len1 = long_row ? 2 : lines(rng), inv = inv_d(rng);
    const int len2 = long_row ? 8191 + (iter - 400) : len(rng);
    const bool columns = !long_row && iter % 2 == 1;
    const int64_t pad = iter % 3;  // extra floats per row of the surrounding image
    const int64_t width = (columns ? len1 : len2) + pad;
    const int64_t height = columns ? len2 : len1;
    const int64_t pitch = columns ? 1 : width, stride = columns ? width : 1;
    const std::vector<float> src = random_floats(rng, static_cast<size_t>(width * height));
    std::vector<float> fast(src.size(), 0.0f), ref(src.size(), 0.0f);
    analysis_filter_pass(fast.data(), src.data(), len1, len2, pitch, stride, hifilt, 7, lofilt,
                         9, inv);
    analysis_filter_pass_reference(ref.data(), src.data(), len1, len2, pitch, stride, hifilt, 7,
                                   lofilt, 9, inv);
    ASSERT_TRUE(same_bits(fast, ref)) << "len1 " << len1 << " len2 " << len2 << " inv " << inv
                                      << (columns ? " columns" : " rows") << " pad " << pad;
  }
}

// A constant image normalizes to zeros, and zeros stay zeros through all 20 nodes.
TEST(Decompose, ConstantImageStaysZero) {
  const int w = 97, h = 131;
  std::vector<uint8_t> px(w * h, 200);
  std::vector<float> f(w * h, 1.0f);
  float m, r;
  ASSERT_EQ(conv_img_2_flt(f.data(), m, r, px.data(), w * h), 0);
  WaveletTree wt;
  SubbandTree qt;
  build_trees(wt, qt, w, h);
  ASSERT_EQ(wsq_decompose(f.data(), w, h, wt, kWTreeLength, hifilt, 7, lofilt, 9), 0);
  for (float v : f) ASSERT_EQ(v, 0.0f);
}
