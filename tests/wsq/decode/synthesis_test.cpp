// Line synthesis, wavelet reconstruction, unquantization and conversion to pixels.
#include "wsq/synthesis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "common/capture.h"
#include "wsq/unquantize.h"
#include "tests/wsq/decode/analysis.h"

using namespace rp::wsq;
using rp::test::Analysis;
using rp::test::analysis_line;
using rp::test::decompose;
using rp::test::DiagCapture;
using rp::test::standard_analysis;
using rp::test::standard_table;

namespace {

// Draws n floats uniformly from [lo, hi) with the caller's generator, so each test's values depend
// on its seed and on the order of its draws; the default range of ±128 is about that of centred
// pixels.
std::vector<float> random_floats(size_t n, std::mt19937& rng, float lo = -128.0f,
                                 float hi = 128.0f) {
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(n);
  for (float& f : v) f = d(rng);
  return v;
}

}  // namespace

// A line of 6 samples analysed by the encoder comes back to within single-precision rounding.
TEST(LineSynthesis, SixSamplesInvertTheAnalysis) {
  const TransformTable t = standard_table();
  const Analysis a = standard_analysis();
  const float line[6] = {12.5f, -100.0f, 37.25f, 127.0f, -3.0f, 64.0f};
  // inv picks the order of the bands in the line: with 0 the low band takes the first (n + 1) / 2
  // places and the high band the rest, with 1 the high band comes first; for 6 samples each band
  // has 3.
  for (int inv : {0, 1}) {
    float bands[6], back[6];
    analysis_line(bands, line, 6, 1, a, inv);
    // One line of 6 samples, 6 floats from the next line and 1 float between samples, so the
    // samples lie side by side in memory.
    ASSERT_EQ(synthesis_filter_pass(back, bands, 1, 6, 6, 1, t.hifilt.data(), t.hisize,
                                    t.lofilt.data(), t.losize, inv),
              0);
    // The 1e-3 tolerance on values up to 127 covers the single-precision rounding of analysis and
    // synthesis in turn.
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(back[i], line[i], 1e-3) << "inv " << inv << " sample " << i;
  }
}

// For 6 samples and more the walks equal upsampling the bands, extending them symmetrically
// about both ends and filtering.
TEST(LineSynthesis, LongLinesAreUpsampledFiltering) {
  const TransformTable t = standard_table();
  std::mt19937 rng(7);
  for (int n = 6; n <= 40; ++n) {
    for (int inv : {0, 1}) {
      const std::vector<float> x = random_floats(n, rng);
      // Low band of (n + 1) / 2 samples, high band of the rest: n = 7 gives 4 and 3.
      const int nl = (n + 1) / 2, nh = n - nl;
      const float* L = x.data() + (inv ? nh : 0);
      const float* H = x.data() + (inv ? 0 : nl);
      // Low samples sit at even places (L[i / 2]) and high samples at odd ones (H[i / 2]), zeros
      // between; the index is mirrored about the end samples without repeating them, so for n = 6
      // place 7 reads place 3 and -2 reads 2. One reflection is enough because the taps reach at
      // most 4 places past either end and n is at least 6.
      auto up = [&](int i, bool high) {  // upsampled band, symmetric about 0 and n - 1
        if (i < 0) i = -i;
        if (i > n - 1) i = 2 * (n - 1) - i;
        if (high) return (i % 2) ? H[i / 2] : 0.0f;
        return (i % 2) ? 0.0f : L[i / 2];
      };
      std::vector<float> y(n);
      ASSERT_EQ(synthesis_filter_pass(y.data(), x.data(), 1, n, n, 1, t.hifilt.data(), t.hisize,
                                      t.lofilt.data(), t.losize, inv),
                0);
      for (int k = 0; k < n; ++k) {
        double expect = 0;
        // The reference sums in double with the 7 low taps centred on tap 3 and the 9 high taps
        // centred on tap 4, so it assumes the standard table's lengths of 7 and 9.
        for (int i = 0; i < 7; ++i) expect += double{t.lofilt[i]} * up(k - i + 3, false);
        for (int i = 0; i < 9; ++i) expect += double{t.hifilt[i]} * up(k - i + 4, true);
        EXPECT_NEAR(y[k], expect, 1e-3) << "n " << n << " inv " << inv << " k " << k;
      }
    }
  }
}

// Lines of 4 and 5 samples follow the walk rules: each output as the taps (loT, hiT) and band
// samples (Li, Hi) the walks pick, worked out by hand from the rules.
TEST(LineSynthesis, FourAndFiveSamplesFollowTheWalks) {
  struct Case {
    int n;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {4,
       {"lo1 L1 + lo3 L1 + lo5 L0 + hi1 H1 + hi3 H0 + hi5 H0 + hi7 H1",
        "lo0 L1 + lo2 L1 + lo4 L0 + lo6 L1 + hi0 H1 + hi2 H0 + hi4 H0 + hi6 H1 + hi8 H0",
        "lo1 L0 + lo3 L1 + lo5 L1 + hi1 H0 + hi3 H0 + hi5 H1 + hi7 H0",
        "lo0 L0 + lo2 L1 + lo4 L1 + lo6 L0 + hi0 H0 + hi2 H0 + hi4 H1 + hi6 H0 + hi8 H1"}},
      {5,
       {"lo1 L1 + lo3 L0 + lo5 L1 + hi1 H1 + hi3 H1 + hi5 H0 + hi7 H0",
        "lo0 L1 + lo2 L0 + lo4 L1 + lo6 L2 + hi0 H1 + hi2 H1 + hi4 H0 + hi6 H0 + hi8 H1",
        "lo1 L0 + lo3 L1 + lo5 L2 + hi1 H0 + hi3 H0 + hi5 H1 + hi7 H1",
        "lo0 L0 + lo2 L1 + lo4 L2 + lo6 L1 + hi0 H0 + hi2 H0 + hi4 H1 + hi6 H1 + hi8 H0",
        "lo1 L1 + lo3 L2 + lo5 L1 + hi1 H0 + hi3 H1 + hi5 H1 + hi7 H0"}},
  };
  // Taps that are distinct powers of two: every output's response to a unit sample is exact
  // and tells which taps met that sample.
  float lofilt[7], hifilt[9];
  // Low taps are 2^0 to 2^6 and high taps 2^7 to 2^15, so a sum of distinct taps is exact in a
  // float and shows which taps it holds.
  for (int i = 0; i < 7; ++i) lofilt[i] = std::ldexp(1.0f, i);
  for (int i = 0; i < 9; ++i) hifilt[i] = std::ldexp(1.0f, 7 + i);
  for (const Case& c : cases) {
    // n = 4 gives bands of 2 and 2, n = 5 gives 3 low and 2 high.
    const int nl = (c.n + 1) / 2, nh = c.n - nl;
    for (int inv : {0, 1}) {
      // expected[k][i]: the sum of the taps that multiply line sample i in output k.
      std::vector<std::vector<float>> expected(c.n, std::vector<float>(c.n, 0.0f));
      for (int k = 0; k < c.n; ++k) {
        // Each term is a tap token and a sample token, followed by a "+"; after the last term the
        // reads fail and the loop ends.
        std::istringstream terms(c.outputs[k]);
        std::string tap, sample, plus;
        while (terms >> tap >> sample) {
          const bool high = tap[0] == 'h';
          // Skips "lo" or "hi" to get the tap index; the sample index below skips the band letter.
          const int ti = std::stoi(tap.substr(2));
          const int si = std::stoi(sample.substr(1));
          // The same band layout as the upsampling test: for n = 5 with inv 1 the two high samples
          // come first, so L2 is line place 4.
          const int pos = sample[0] == 'L' ? (inv ? nh : 0) + si : (inv ? 0 : nl) + si;
          expected[k][pos] += high ? hifilt[ti] : lofilt[ti];
          terms >> plus;
        }
      }
      for (int i = 0; i < c.n; ++i) {
        // A unit sample at place i makes each output exactly the sum of the taps that met i, so an
        // exact comparison is possible.
        std::vector<float> x(c.n, 0.0f), y(c.n);
        x[i] = 1.0f;
        ASSERT_EQ(
            synthesis_filter_pass(y.data(), x.data(), 1, c.n, c.n, 1, hifilt, 9, lofilt, 7, inv),
            0);
        for (int k = 0; k < c.n; ++k)
          EXPECT_EQ(y[k], expected[k][i])
              << "n " << c.n << " inv " << inv << " output " << k << " sample " << i;
      }
    }
  }
}

// The line plans, run line by line or across lines, give the very bits of the literal walks,
// for every supported pair of filter lengths and many line lengths.
TEST(LineSynthesis, PlansMatchTheLiteralWalks) {
  std::mt19937 rng(1234);
  // Swapped lengths, the shortest and longest supported ones and two unequal non-standard pairs.
  const std::pair<int, int> lengths[] = {{7, 9}, {9, 7},  {3, 3},   {5, 9},
                                         {9, 5}, {3, 31}, {31, 31}, {11, 13}};
  for (auto [losize, hisize] : lengths) {
    const std::vector<float> lo = random_floats(losize, rng, -1.0f, 1.0f);
    const std::vector<float> hi = random_floats(hisize, rng, -1.0f, 1.0f);
    // Lengths from 1 take in lines too short for the longer filters, where the pass must fail
    // exactly when the literal walk refuses.
    for (int n = 1; n <= 70; ++n) {
      for (int inv : {0, 1}) {
        const int lines = 5;
        // Lines side by side (column layout, pitch 1, stride lines) and one after the other.
        const std::vector<float> src = random_floats(static_cast<size_t>(n) * lines, rng);
        std::vector<float> by_column(src.size()), by_row(src.size());
        std::vector<float> tsrc(src.size());
        for (int l = 0; l < lines; ++l)
          for (int i = 0; i < n; ++i) tsrc[l * n + i] = src[i * lines + l];
        // Side-by-side layout: 1 float from one line to the next, 5 floats between samples of a
        // line.
        const int r1 = synthesis_filter_pass(by_column.data(), src.data(), lines, n, 1, lines,
                                             hi.data(), hisize, lo.data(), losize, inv);
        const int r2 = synthesis_filter_pass(by_row.data(), tsrc.data(), lines, n, n, 1, hi.data(),
                                             hisize, lo.data(), losize, inv);
        // Both layouts must agree on success or failure before any output is compared.
        ASSERT_EQ(r1, r2);
        for (int l = 0; l < lines; ++l) {
          std::vector<float> ref(n);
          const bool ok = synthesis_line_reference(ref.data(), tsrc.data() + l * n, n, hi.data(),
                                                   hisize, lo.data(), losize, inv);
          ASSERT_EQ(ok, r1 == 0) << losize << "/" << hisize << " n " << n;
          if (!ok) continue;
          for (int i = 0; i < n; ++i) {
            // Bits are compared so that a difference in the last place or in the sign of a zero
            // fails.
            ASSERT_EQ(std::bit_cast<uint32_t>(by_column[i * lines + l]),
                      std::bit_cast<uint32_t>(ref[i]))
                << losize << "/" << hisize << " n " << n << " inv " << inv << " line " << l << " i "
                << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(by_row[l * n + i]), std::bit_cast<uint32_t>(ref[i]));
          }
        }
      }
    }
  }
}

TEST(LineSynthesis, ShortestLines) {
  const TransformTable t = standard_table();
  struct Case {
    int n;
    int ret;
  };
  // With the standard filters the walks need two samples in each band.
  for (const Case& c :
       {Case{0, -99}, Case{1, -99}, Case{2, -99}, Case{3, -99}, Case{4, 0}, Case{5, 0}}) {
    // Both buffers hold 8 floats and the next-line distance is 8, so the single line of any length
    // up to 5 stays inside them.
    std::vector<float> x(8, 1.0f), y(8);
    EXPECT_EQ(synthesis_filter_pass(y.data(), x.data(), 1, c.n, 8, 1, t.hifilt.data(), t.hisize,
                                    t.lofilt.data(), t.losize, 0),
              c.ret)
        << c.n;
  }
}

// The whole reconstruction undoes the encoder's decomposition wherever every node is at least
// 6 samples wide and high (sides of 81 and more).
TEST(Reconstruction, InvertsTheDecomposition) {
  const TransformTable t = standard_table();
  const Analysis a = standard_analysis();
  std::mt19937 rng(99);
  // The smallest frame whose nodes are all at least 6 samples on each side, and larger ones with
  // odd and unequal sides.
  for (auto [w, h] : {std::pair{81, 81}, {97, 131}, {200, 96}, {333, 257}}) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, w, h);
    const std::vector<float> image = random_floats(static_cast<size_t>(w) * h, rng);
    std::vector<float> f = image;
    // The test analysis decomposes the plane in place, which the reconstruction then undoes in
    // place.
    decompose(f, w, tree, a);
    ASSERT_EQ(wsq_reconstruct(f.data(), w, h, tree, kWTreeLength, t), 0);
    float worst = 0;
    for (size_t i = 0; i < f.size(); ++i) worst = std::max(worst, std::fabs(f[i] - image[i]));
    // The worst absolute error over the plane, with values up to 128, must stay under 2e-3.
    EXPECT_LT(worst, 2e-3f) << w << " x " << h;
  }
}

// Pixels made row by row during the last node give the pixels of the whole reconstruction
// converted afterwards; so does the conversion at the end when the last node does not cover
// the image (a tree with node 0 two columns short).
TEST(Reconstruction, PixelsAlongTheLastNodeMatchConversionAfterwards) {
  const TransformTable t = standard_table();
  std::mt19937 rng(17);
  for (auto [w, h] : {std::pair{49, 49}, {97, 131}, {300, 64}}) {
    for (bool whole : {true, false}) {
      WaveletTree tree;
      SubbandTree bands;
      build_trees(tree, bands, w, h);
      // Node 0 two columns narrower than the tree built for the frame sends the decode through the
      // conversion done at the end.
      if (!whole) tree[0].dx -= 2;
      std::vector<float> image = random_floats(static_cast<size_t>(w) * h, rng);
      // Inputs reach ±11520, so the conversion meets values far from the shift.
      for (float& v : image) v *= 90.0f;
      std::vector<float> f1 = image, f2 = image;
      // The pixels made along start as 0xAA, so a pixel the reconstruction leaves unwritten keeps
      // 170 and fails the comparison unless the conversion also gives 170 there.
      std::vector<uint8_t> after(image.size()), along(image.size(), 0xAA);
      ASSERT_EQ(wsq_reconstruct(f1.data(), w, h, tree, kWTreeLength, t), 0);
      conv_flt_2_img(after.data(), f1.data(), w, h, 120.5f, 1.25f);
      ASSERT_EQ(wsq_reconstruct_to_pixels(along.data(), f2.data(), w, h, tree, kWTreeLength, t,
                                          120.5f, 1.25f),
                0);
      EXPECT_EQ(after, along) << w << " x " << h << (whole ? "" : ", node 0 short");
    }
  }
}

// Reconstruction of the smallest frames (every node 4 or 5 samples somewhere) equals the
// literal walks run over the nodes line by line.
TEST(Reconstruction, SmallFramesMatchLineByLineWalks) {
  const TransformTable t = standard_table();
  std::mt19937 rng(5);
  for (auto [w, h] : {std::pair{49, 49}, {50, 77}, {64, 65}, {80, 49}, {81, 80}}) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, w, h);
    const std::vector<float> image = random_floats(static_cast<size_t>(w) * h, rng);
    std::vector<float> fast = image, ref = image;
    ASSERT_EQ(wsq_reconstruct(fast.data(), w, h, tree, kWTreeLength, t), 0);
    // The reference runs the nodes from the last to the first, each by its columns and then by its
    // rows.
    for (int node = kWTreeLength - 1; node >= 0; --node) {
      const WaveletNode& nd = tree[node];
      float* base = ref.data() + nd.y * w + nd.x;
      // One buffer sized to the node's longer side serves both its columns and its rows.
      std::vector<float> in(std::max(nd.dx, nd.dy)), out(in.size());
      for (int c = 0; c < nd.dx; ++c) {
        // Gathers column c, whose samples lie w floats apart, into consecutive places.
        for (int i = 0; i < nd.dy; ++i) in[i] = base[i * w + c];
        ASSERT_TRUE(synthesis_line_reference(out.data(), in.data(), nd.dy, t.hifilt.data(),
                                             t.hisize, t.lofilt.data(), t.losize, nd.ic));
        for (int i = 0; i < nd.dy; ++i) base[i * w + c] = out[i];
      }
      for (int r = 0; r < nd.dy; ++r) {
        // The row is copied out first because the walk writes its output back over that same row.
        std::copy_n(base + r * w, nd.dx, in.begin());
        ASSERT_TRUE(synthesis_line_reference(base + r * w, in.data(), nd.dx, t.hifilt.data(),
                                             t.hisize, t.lofilt.data(), t.losize, nd.ir));
      }
    }
    // The two must match bit for bit, not just to within rounding.
    for (size_t i = 0; i < fast.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(fast[i]), std::bit_cast<uint32_t>(ref[i]))
          << w << " x " << h << " at " << i;
  }
}

TEST(Reconstruction, RefusesMissingOrUnsupportedFilters) {
  WaveletTree tree;
  SubbandTree bands;
  build_trees(tree, bands, 64, 64);
  std::vector<float> f(64 * 64, 0.0f);
  struct Case {
    const char* name;
    bool lodef, hidef;
    int losize, hisize;
    int ret;
    std::string message;
  };
  // Each case changes one thing in the standard table and expects its own return code and message.
  const Case cases[] = {
      {"no low-pass", false, true, 7, 9, -95,
       "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n"},
      {"no high-pass", true, false, 7, 9, -96,
       "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n"},
      {"even low-pass", true, true, 8, 9, -98,
       "ERROR: wsq_reconstruct : filters of 8 and 9 taps not supported (odd lengths 3 to 31 "
       "only)\n"},
      {"even high-pass", true, true, 7, 10, -98,
       "ERROR: wsq_reconstruct : filters of 7 and 10 taps not supported (odd lengths 3 to 31 "
       "only)\n"},
      {"one tap", true, true, 1, 9, -98,
       "ERROR: wsq_reconstruct : filters of 1 and 9 taps not supported (odd lengths 3 to 31 "
       "only)\n"},
      {"33 taps", true, true, 7, 33, -98,
       "ERROR: wsq_reconstruct : filters of 7 and 33 taps not supported (odd lengths 3 to 31 "
       "only)\n"},
      // 31 taps start their walks 7 samples in: node 19 of a 64-pixel side has 4.
      {"too long for the frame", true, true, 31, 31, -99,
       "ERROR: wsq_reconstruct : node 19 of 4 x 4 samples too small for filters of 31 and 31 "
       "taps\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransformTable t = standard_table();
    t.lodef = c.lodef;
    t.hidef = c.hidef;
    t.losize = static_cast<uint8_t>(c.losize);
    t.hisize = static_cast<uint8_t>(c.hisize);
    // Captures the diagnostic text so that the exact message can be checked.
    DiagCapture cap;
    EXPECT_EQ(wsq_reconstruct(f.data(), 64, 64, tree, kWTreeLength, t), c.ret);
    EXPECT_EQ(cap.text(), c.message);
  }
}

TEST(Unquantize, ValuesAndPlaces) {
  WaveletTree tree;
  SubbandTree bands;
  build_trees(tree, bands, 64, 64);
  QuantTable q;
  q.dqt_def = true;
  // A coefficient c becomes (c − cr) × q + z / 2 when positive and (c + cr) × q − z / 2 when
  // negative; subband 0 has half-width 1.2, subband 5 has 0.5.
  q.cr = 0.44f;
  // Only subbands 0 and 5 carry coefficients: 0 takes the first ones, 5 the rest.
  q.q[0] = 2.0f;
  q.z[0] = 2.4f;
  q.q[5] = 1.0f;
  q.z[5] = 1.0f;
  const Subband& s0 = bands[0];
  const Subband& s5 = bands[5];
  std::vector<int16_t> coeffs(static_cast<size_t>(s0.lx * s0.ly + s5.lx * s5.ly), 0);
  coeffs[0] = 1;
  coeffs[1] = -1;
  // The first coefficient after subband 0's count is subband 5's top-left sample.
  coeffs[static_cast<size_t>(s0.lx * s0.ly)] = 3;
  // The last one lands at subband 5's bottom-right: (−2 + 0.44) × 1 − 0.5 = −2.06.
  coeffs.back() = -2;
  std::vector<float> f(64 * 64, 0.0f);
  ASSERT_EQ(unquantize(f.data(), q, bands, coeffs.data(), 64, 64), 0);
  EXPECT_FLOAT_EQ(f[0], 2.32f);   // (1 - 0.44) * 2 + 1.2
  EXPECT_FLOAT_EQ(f[1], -2.32f);  // (-1 + 0.44) * 2 - 1.2
  // A zero coefficient gives 0, not ±z / 2.
  EXPECT_EQ(f[2], 0.0f);
  EXPECT_FLOAT_EQ(f[s5.y * 64 + s5.x], 3.06f);  // (3 - 0.44) * 1 + 0.5
  EXPECT_FLOAT_EQ(f[(s5.y + s5.ly - 1) * 64 + s5.x + s5.lx - 1], -2.06f);
  // The sum of absolute values equals that of the four expected samples only if no other place is
  // non-zero.
  double total = 0;
  for (float v : f) total += std::fabs(v);
  EXPECT_NEAR(total, 2.32 * 2 + 3.06 + 2.06, 1e-4);  // nothing else written
}

// The decoder hands unquantize an uninitialised plane: every element must be written, the
// places of subbands that carry nothing with 0, whatever the sides.
TEST(Unquantize, WritesEveryElement) {
  std::mt19937 rng(5);
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{
           {32, 32}, {49, 97}, {97, 131}, {255, 33}, {301, 200}, {64, 1000}}) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, w, h);
    QuantTable q;
    q.dqt_def = true;
    q.cr = 0.44f;
    size_t coded = 0;
    for (int k = 0; k < kNumSubbands; ++k) {
      // About one subband in four gets a bin width of 0 and so takes no coefficients.
      q.q[k] = rng() % 4 ? 1.5f : 0.0f;
      q.z[k] = 1.2f;
      // Only subbands with a non-zero width add to the coefficient count, which sizes the stream.
      if (q.q[k] != 0.0f) coded += static_cast<size_t>(bands[k].lx) * bands[k].ly;
    }
    std::vector<int16_t> coeffs(coded);
    // Values −3 to 3, zero among them.
    for (auto& c : coeffs) c = static_cast<int16_t>(static_cast<int>(rng() % 7) - 3);
    const size_t n = static_cast<size_t>(w) * h;
    // One plane starts at zeros and the other at NaN, so a place left unwritten differs between
    // them.
    std::vector<float> zeroed(n, 0.0f), poisoned(n, std::nanf(""));
    ASSERT_EQ(unquantize(zeroed.data(), q, bands, coeffs.data(), w, h), 0);
    ASSERT_EQ(unquantize(poisoned.data(), q, bands, coeffs.data(), w, h), 0);
    // The bytes are compared, so the sign of a written zero must also match.
    ASSERT_EQ(std::memcmp(zeroed.data(), poisoned.data(), n * sizeof(float)), 0)
        << w << " x " << h;
  }
}

TEST(Unquantize, NeedsAQuantizationTable) {
  SubbandTree bands{};
  QuantTable q;
  float f[1];
  int16_t c[1] = {0};
  DiagCapture cap;
  // The table's dqt_def is never set here, and unquantize returns -92 with this message.
  EXPECT_EQ(unquantize(f, q, bands, c, 1, 1), -92);
  EXPECT_EQ(cap.text(), "ERROR: unquantize : quantization table parameters not defined!\n");
}

TEST(Conversion, RoundsAndClamps) {
  struct Case {
    float f, m_shift, r_scale;
    uint8_t pixel;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // A pixel is f × r_scale + m_shift rounded half up and clamped to 0..255: 127.5 gives 128, 255.1
  // gives 255, 2 × 0.5 + 100 gives 101, and NaN gives 0.
  const Case cases[] = {
      {0.0f, 127.5f, 1.0f, 128}, {0.0f, 127.4f, 1.0f, 127},
      {-0.6f, 0.0f, 1.0f, 0},    {-0.4f, 0.0f, 1.0f, 0},
      {254.4f, 0.0f, 1.0f, 254}, {254.6f, 0.0f, 1.0f, 255},
      {300.0f, 0.0f, 1.0f, 255}, {-300.0f, 0.0f, 1.0f, 0},
      {2.0f, 100.0f, 0.5f, 101}, {inf, 0.0f, 1.0f, 255},
      {-inf, 0.0f, 1.0f, 0},     {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 0},
  };
  for (const Case& c : cases) {
    // 77 is none of the expected pixels, so a missed write shows.
    uint8_t px = 77;
    // A 1 x 1 frame converts the single value.
    conv_flt_2_img(&px, &c.f, 1, 1, c.m_shift, c.r_scale);
    EXPECT_EQ(px, c.pixel) << c.f << " * " << c.r_scale << " + " << c.m_shift;
  }
}
