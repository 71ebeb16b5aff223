// Each kernel at each instruction-set level present against the scalar reference, on seeded
// random inputs of every length 1 .. 200 at odd and even starts; then the filter passes built
// on them, for every filter length the decoder accepts. A failure names its parameters.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/analysis.h"
#include "wsq/filters.h"
#include "wsq/kernels.h"
#include "wsq/synthesis.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

using rp::test::vector_levels;

// The longest run each kernel is tested on; buffers below are sized from it.
constexpr int kMaxLength = 200;

// Builds the failure label naming the kernel, level, length and start offset, so a failing case
// can be found again.
std::string where(SimdLevel level, const char* kernel, int64_t n, int start) {
  return std::string(kernel) + " at " + simd_level_name(level) + ", length " +
         std::to_string(n) + ", start " + std::to_string(start);
}

// Compares by bits, not by ==, so -0 against +0 and NaN payloads count as differences, and NaN
// equals a NaN with the same bits.
bool same_bits(const float* a, const float* b, int64_t n) {
  return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(float)) == 0;
}

// Floats of every kind the codec meets, and some it should never meet.
float random_float(std::mt19937& rng) {
  // There are 16 buckets: cases 0 .. 5 each come up 1 in 16 times, and the ordinary ±300 range
  // comes up 10 in 16 times.
  switch (rng() % 16) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return std::numeric_limits<float>::quiet_NaN();
    case 3: return (rng() % 2 ? 1 : -1) * std::numeric_limits<float>::infinity();
    // Any 32-bit pattern, so signalling and quiet NaNs, infinities and subnormals all appear.
    case 4: return std::bit_cast<float>(static_cast<uint32_t>(rng()));  // any pattern
    // An integer in -1000 .. 999 scaled by 2^0 .. 2^-139; exponents past -126 push small values
    // into the subnormal range.
    case 5: return std::ldexp(static_cast<float>(rng() % 2000) - 1000.0f, -(int(rng() % 140)));
    default: return std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng);
  }
}

TEST(Kernels, TapsAcrossEveryTapCountAndLength) {
  std::mt19937 rng(11);
  // There are 88 spare floats past kMaxLength, for the per-tap offsets start + 2t + t % 3 that
  // each input row begins at.
  std::vector<float> pool(kMaxLength + 40 * 2 + 8);
  for (auto& v : pool) v = std::uniform_real_distribution<float>(-200.0f, 200.0f)(rng);
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    const Kernels& ref = kernels_at(SimdLevel::scalar);
    // taps runs one past kMaxFilterTaps, which is why coef and in hold kMaxFilterTaps + 1 entries.
    for (int taps = 1; taps <= kMaxFilterTaps + 1; ++taps) {
      float coef[kMaxFilterTaps + 1];
      for (auto& c : coef) c = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
      for (int64_t n = 1; n <= kMaxLength; ++n)
        for (int start = 0; start < 2; ++start) {
          const float* in[kMaxFilterTaps + 1];
          // The staggered, overlapping offsets put the tap rows at every alignment, so vector
          // loads of both kinds are exercised.
          for (int t = 0; t < taps; ++t) in[t] = pool.data() + start + 2 * t + (t % 3);
          // There is one extra float so that start = 1 still fits n outputs; the float before an
          // odd start is not compared.
          std::vector<float> got(n + 1), want(n + 1);
          k.taps_across(got.data() + start, in, coef, taps, n);
          ref.taps_across(want.data() + start, in, coef, taps, n);
          ASSERT_TRUE(same_bits(got.data() + start, want.data() + start, n))
              << where(level, "taps_across", n, start) << ", taps " << taps;
        }
    }
  }
}

TEST(Kernels, PixelConversionsStatsAndCopies) {
  std::mt19937 rng(12);
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    const Kernels& ref = kernels_at(SimdLevel::scalar);
    for (int64_t n = 1; n <= kMaxLength; ++n)
      for (int start = 0; start < 2; ++start) {
        // px holds n + 1 bytes, so reading n bytes from start 1 stays in bounds.
        std::vector<uint8_t> px(n + 1);
        for (auto& p : px) p = static_cast<uint8_t>(rng());
        const float m_shift = std::uniform_real_distribution<float>(0.0f, 255.0f)(rng);
        const float r_scale = std::uniform_real_distribution<float>(0.01f, 2.0f)(rng);
        std::vector<float> got(n + 1), want(n + 1);
        k.pixels_to_float(got.data(), px.data() + start, n, m_shift, r_scale);
        ref.pixels_to_float(want.data(), px.data() + start, n, m_shift, r_scale);
        ASSERT_TRUE(same_bits(got.data(), want.data(), n))
            << where(level, "pixels_to_float", n, start);

        int lo1, hi1, lo2, hi2;
        uint64_t sum1, sum2;
        k.pixel_stats(px.data() + start, n, lo1, hi1, sum1);
        ref.pixel_stats(px.data() + start, n, lo2, hi2, sum2);
        // The minimum, maximum and sum are compared together as one tuple.
        ASSERT_EQ(std::tie(lo1, hi1, sum1), std::tie(lo2, hi2, sum2))
            << where(level, "pixel_stats", n, start);

        // A block of 3 rows of n floats, pitches n + start and n + 3.
        std::vector<float> block(3 * (n + start)), copied(3 * (n + 3), 0.5f);
        // The block holds NaNs and other odd patterns, so the copy must move bits unchanged.
        for (auto& v : block) v = random_float(rng);
        std::vector<float> copied_ref = copied;
        k.copy_block(copied.data(), n + 3, block.data(), n + start, 3, n);
        ref.copy_block(copied_ref.data(), n + 3, block.data(), n + start, 3, n);
        ASSERT_TRUE(same_bits(copied.data(), copied_ref.data(), 3 * (n + 3)))
            << where(level, "copy_block", n, start);

        // n pairs split by parity and merged back, between guard floats that stay untouched.
        std::vector<float> halves(2 * n + 4, 0.25f), halves_ref = halves;
        // The two halves go to offsets 1 and n + 3 of 2n + 4 floats. Floats 0, n + 1, n + 2 and 2n
        // + 3 are guards, and checking all 2n + 4 catches stray writes.
        k.split_pairs(halves.data() + 1, halves.data() + n + 3, block.data() + start, n);
        ref.split_pairs(halves_ref.data() + 1, halves_ref.data() + n + 3, block.data() + start, n);
        ASSERT_TRUE(same_bits(halves.data(), halves_ref.data(), 2 * n + 4))
            << where(level, "split_pairs", n, start);
        // merged has 0.75 guards before start and two after the 2n outputs.
        std::vector<float> merged(2 * n + 2 + start, 0.75f), merged_ref = merged;
        k.merge_pairs(merged.data() + start, halves.data() + 1, halves.data() + n + 3, n);
        ref.merge_pairs(merged_ref.data() + start, halves.data() + 1, halves.data() + n + 3, n);
        ASSERT_TRUE(same_bits(merged.data(), merged_ref.data(), 2 * n + 2 + start))
            << where(level, "merge_pairs", n, start);
        // Splitting and then merging must give back the original 2n floats bit for bit, NaN
        // patterns included.
        ASSERT_TRUE(same_bits(merged.data() + start, block.data() + start, 2 * n))
            << where(level, "merge_pairs after split_pairs", n, start);

        std::vector<float> f(n + 1);
        // About 3 in 4 values are ordinary floats in ±2; the rest come from random_float, so the
        // odd inputs' pixel results are compared too.
        for (auto& v : f) v = rng() % 4 ? std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng)
                                         : random_float(rng);
        std::vector<uint8_t> out1(n), out2(n);
        k.float_to_pixels(out1.data(), f.data() + start, n, m_shift, r_scale);
        ref.float_to_pixels(out2.data(), f.data() + start, n, m_shift, r_scale);
        ASSERT_EQ(out1, out2) << where(level, "float_to_pixels", n, start);
      }
  }
}

TEST(Kernels, RangesQuantizationAndUnquantization) {
  std::mt19937 rng(13);
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    const Kernels& ref = kernels_at(SimdLevel::scalar);
    for (int64_t n = 1; n <= kMaxLength; ++n)
      for (int start = 0; start < 2; ++start)
        for (int trial = 0; trial < 3; ++trial) {
          const float Q = std::uniform_real_distribution<float>(0.001f, 20.0f)(rng);
          // h is half of the float product 1.2f * Q, halved in double, the same way as in
          // QuantizeRowMatchesTheDoubleIndex; for example, Q = 2 gives h of about 1.2.
          const float h = static_cast<float>(static_cast<double>(1.2f * Q) * 0.5);
          std::vector<float> f(n + 1);
          for (auto& v : f) {
            switch (rng() % 8) {
              // Exactly ±h, the edge of the zero bin; case 1 gives the float one step toward zero
              // from it.
              case 0: v = rng() % 2 ? h : -h; break;
              case 1: v = std::nextafter(rng() % 2 ? h : -h, 0.0f); break;
              // Near the ends of 16 bits.
              case 2: v = (rng() % 2 ? 1 : -1) * Q * (32766.0f + float(rng() % 4)); break;
              // Only the first trial gets arbitrary floats; the others put exact zeros in this
              // bucket.
              case 3: v = trial == 0 ? random_float(rng) : 0.0f; break;
              default: v = std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng) * Q;
            }
          }
          float lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
          k.float_range(f.data() + start, n, lo1, hi1);
          ref.float_range(f.data() + start, n, lo2, hi2);
          // Equal values; a zero's sign may differ and is never looked at.
          ASSERT_TRUE(lo1 == lo2 && hi1 == hi2) << where(level, "float_range", n, start);

          std::vector<int16_t> q1(n, 7), q2(n, 7);
          const bool ok1 = k.quantize_row(q1.data(), f.data() + start, n, Q, h);
          const bool ok2 = ref.quantize_row(q2.data(), f.data() + start, n, Q, h);
          ASSERT_EQ(ok1, ok2) << where(level, "quantize_row", n, start);
          // The outputs are compared only when both kernels report success.
          if (ok1) {
            ASSERT_EQ(q1, q2) << where(level, "quantize_row", n, start);
          }

          std::vector<int16_t> c(n + 1);
          // About 1 in 3 coefficients are nonzero; each is any int16 value from the truncated
          // draw.
          for (auto& v : c) v = rng() % 3 ? 0 : static_cast<int16_t>(rng());
          const float cr = std::uniform_real_distribution<float>(0.0f, 0.9f)(rng);
          const double half_z = static_cast<double>(1.2f * Q) / 2.0;
          std::vector<float> u1(n), u2(n);
          k.unquantize_row(u1.data(), c.data() + start, n, cr, Q, half_z);
          ref.unquantize_row(u2.data(), c.data() + start, n, cr, Q, half_z);
          ASSERT_TRUE(same_bits(u1.data(), u2.data(), n))
              << where(level, "unquantize_row", n, start);
        }
  }
}

// The quantizer's kernel against the formula it replaces: the double index, truncated.
TEST(Kernels, QuantizeRowMatchesTheDoubleIndex) {
  std::mt19937 rng(14);
  for (SimdLevel level : rp::test::levels_present()) {
    const Kernels& k = kernels_at(level);
    for (int trial = 0; trial < 2000; ++trial) {
      const float Q = std::uniform_real_distribution<float>(0.01f, 4.0f)(rng);
      const float h = static_cast<float>(static_cast<double>(1.2f * Q) * 0.5);
      const float v = std::uniform_real_distribution<float>(-33000.0f, 33000.0f)(rng) * Q;
      double index;
      // The zero band gives index 0. Otherwise, subtract or add h, divide by Q in float, widen to
      // double and step one away from zero; for example, Q = 1, h = 0.6, v = 3.5 gives 3.9, which
      // truncates to 3.
      if (-h <= v && v <= h) index = 0.0;
      else if (v > h) index = static_cast<double>((v - h) / Q) + 1.0;
      else index = static_cast<double>((v + h) / Q) - 1.0;
      // Truncation toward zero maps -32768.9 to -32768 and 32767.9 to 32767, hence the open bounds
      // -32769 and 32768.
      const bool fits = index > -32769.0 && index < 32768.0;
      int16_t out = 0;
      // The return value must equal fits at every level, scalar included.
      ASSERT_EQ(k.quantize_row(&out, &v, 1, Q, h), fits) << v << " / " << Q;
      if (fits) {
        ASSERT_EQ(out, static_cast<int16_t>(static_cast<int32_t>(index)))
            << v << " / " << Q << " at " << simd_level_name(level);
      }
    }
  }
}

// Synthesis passes, row and column forms, for every pair of accepted filter lengths.
TEST(Kernels, SynthesisPassesEveryFilterLength) {
  std::mt19937 rng(15);
  constexpr int kLines = 3;
  for (SimdLevel level : rp::test::levels_present()) {
    rp::test::LevelCap cap(level);
    // The filter lengths step by 2 from kMinFilterTaps, so every length tried has the same parity
    // as the minimum.
    for (int lo = kMinFilterTaps; lo <= kMaxFilterTaps; lo += 2)
      for (int hi = kMinFilterTaps; hi <= kMaxFilterTaps; hi += 2) {
        float lof[kMaxFilterTaps], hif[kMaxFilterTaps];
        for (auto& v : lof) v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
        for (auto& v : hif) v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
        // Every length for the standard pair, a sample for the others.
        const bool standard = lo == 9 && hi == 7;
        // Other pairs step n by 1 .. 23 to save time.
        for (int32_t n = 1; n <= kMaxLength; n += standard ? 1 : 1 + int(rng() % 23)) {
          const int inv = static_cast<int>(rng() % 2);
          std::vector<float> lines(static_cast<size_t>(n) * kLines);
          for (auto& v : lines) v = std::uniform_real_distribution<float>(-50.0f, 50.0f)(rng);
          std::vector<float> want(lines.size());
          bool defined = true;
          // Each line's reference is computed; the first undefined line stops the loop, and the
          // pass is then expected to fail.
          for (int l = 0; l < kLines && defined; ++l)
            defined = synthesis_line_reference(want.data() + l * n, lines.data() + l * n, n, hif,
                                               hi, lof, lo, inv);
          const std::string at = std::string(simd_level_name(level)) + ", filters " +
                                 std::to_string(lo) + "/" + std::to_string(hi) + ", length " +
                                 std::to_string(n) + ", inv " + std::to_string(inv);
          std::vector<float> rows(lines.size());
          // The row form: pitch n between lines, and stride 1 between samples.
          const int r1 = synthesis_filter_pass(rows.data(), lines.data(), kLines, n, n, 1, hif,
                                               hi, lof, lo, inv);
          // The pass returns 0 exactly when the reference is defined for all three lines.
          ASSERT_EQ(r1 == 0, defined) << at;
          if (!defined) continue;
          ASSERT_TRUE(same_bits(rows.data(), want.data(), n * kLines)) << "rows, " << at;
          // Column form: line l's sample i at i * kLines + l.
          std::vector<float> cols_in(lines.size()), cols_out(lines.size());
          for (int l = 0; l < kLines; ++l)
            for (int32_t i = 0; i < n; ++i) cols_in[i * kLines + l] = lines[l * n + i];
          // The column form: lines start one float apart, and their samples are kLines floats
          // apart.
          ASSERT_EQ(synthesis_filter_pass(cols_out.data(), cols_in.data(), kLines, n, 1, kLines,
                                          hif, hi, lof, lo, inv), 0) << at;
          for (int l = 0; l < kLines; ++l)
            for (int32_t i = 0; i < n; ++i)
              ASSERT_EQ(std::bit_cast<uint32_t>(cols_out[i * kLines + l]),
                        std::bit_cast<uint32_t>(want[l * n + i])) << "columns, " << at;
        }
      }
  }
}

// Analysis passes, row and column forms, lengths 1 .. 200, at odd and even starts.
TEST(Kernels, AnalysisPassesEveryLength) {
  std::mt19937 rng(16);
  for (SimdLevel level : rp::test::levels_present()) {
    rp::test::LevelCap cap(level);
    for (int32_t n = 1; n <= kMaxLength; ++n)
      for (int start = 0; start < 2; ++start)
        for (int inv = 0; inv < 2; ++inv) {
          // The line count (1 .. 70) is random, so the passes meet many numbers of lines.
          const int32_t lines = 1 + static_cast<int32_t>(rng() % 70);
          // There is one extra float so that the odd start keeps n * lines samples in bounds.
          std::vector<float> src(static_cast<size_t>(n) * lines + 1);
          for (auto& v : src) v = std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
          const std::string at = std::string(simd_level_name(level)) + ", length " +
                                 std::to_string(n) + ", " + std::to_string(lines) +
                                 " lines, start " + std::to_string(start) + ", inv " +
                                 std::to_string(inv);
          for (int form = 0; form < 2; ++form) {
            // Form 0 lays lines out as rows (pitch n, stride 1); form 1 interleaves them as
            // columns (pitch 1, stride lines). Both fill the same n * lines floats.
            const int64_t pitch = form == 0 ? n : 1, stride = form == 0 ? 1 : lines;
            std::vector<float> got(src.size()), want(src.size());
            analysis_filter_pass(got.data() + start, src.data() + start, lines, n, pitch, stride,
                                 hifilt, kHiFilterLength, lofilt, kLoFilterLength, inv);
            analysis_filter_pass_reference(want.data() + start, src.data() + start, lines, n,
                                           pitch, stride, hifilt, kHiFilterLength, lofilt,
                                           kLoFilterLength, inv);
            ASSERT_TRUE(same_bits(got.data() + start, want.data() + start,
                                  static_cast<int64_t>(n) * lines))
                << (form == 0 ? "rows, " : "columns, ") << at;
          }
        }
  }
}

TEST(Kernels, LevelNamesAndCap) {
  for (SimdLevel level : rp::test::levels_present()) {
    SimdLevel parsed;
    // Each level's name must parse back to that same level.
    ASSERT_TRUE(parse_simd_level(simd_level_name(level), parsed));
    EXPECT_EQ(parsed, level);
    rp::test::LevelCap cap(level);
    EXPECT_EQ(simd_level(), level);
    // Under the cap, kernels() must return the very table kernels_at gives for that level,
    // compared by address.
    EXPECT_EQ(&kernels(), &kernels_at(level));
  }
  SimdLevel unchanged = SimdLevel::sse2;
  EXPECT_FALSE(parse_simd_level("avx3", unchanged));
  EXPECT_FALSE(parse_simd_level("", unchanged));
  EXPECT_EQ(unchanged, SimdLevel::sse2);
}

}  // namespace
}  // namespace rp::wsq
