// The encoder's filter bank at each instruction-set level present against the scalar level, on
// seeded random inputs: single passes over rows of every short length (where the line ends and
// the per-row set-up matter most), then the whole decomposition of small and lopsided images,
// whose deep nodes are only a few samples wide or tall. A failure names its parameters.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/analysis.h"
#include "wsq/filters.h"
#include "wsq/trees.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

using rp::test::random_floats;
using rp::test::same_bits;
using rp::test::vector_levels;

// Normalized pixels of a width x height image through every node of its tree, at the level:
// the coefficients of subbands 0 .. 59 one after another (the never coded quadrant of
// subbands 60 .. 63 is left unspecified above the plain level).
std::vector<float> decomposed(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                              SimdLevel level) {
  rp::test::LevelCap cap(level);
  std::vector<float> f(pixels.size());
  float m = 0.0f, r = 0.0f;
  EXPECT_EQ(conv_img_2_flt(f.data(), m, r, pixels.data(), static_cast<int64_t>(pixels.size())),
            0);
  WaveletTree wt;
  SubbandTree qt;
  build_trees(wt, qt, width, height);
  EXPECT_EQ(wsq_decompose(f.data(), width, height, wt, kWTreeLength, hifilt, kHiFilterLength,
                          lofilt, kLoFilterLength),
            0);
  std::vector<float> coded;
  for (int k = 0; k < kNumSubbands; ++k)
    for (int32_t r = 0; r < qt[k].ly; ++r) {
      const float* row = f.data() + (int64_t{qt[k].y} + r) * width + qt[k].x;
      coded.insert(coded.end(), row, row + qt[k].lx);
    }
  return coded;
}

}  // namespace

// Rows of 1 to 80 samples (mirrored more than once below 5), both halves first, in and out
// the same rows as the decomposition runs them.
TEST(AnalysisLevels, RowPassesOfEveryShortLength) {
  for (SimdLevel level : vector_levels()) {
    rp::test::LevelCap cap(level);
    std::mt19937 rng(1414);
    for (int32_t len2 = 1; len2 <= 80; ++len2) {
      for (int inv = 0; inv <= 1; ++inv) {
        const int32_t len1 = 1 + static_cast<int32_t>(rng() % 9);
        const int64_t pitch = len2 + static_cast<int64_t>(rng() % 3);
        const std::vector<float> src = random_floats(rng, static_cast<size_t>(pitch * len1));
        std::vector<float> fast = src, ref(src.size(), 0.0f);
        analysis_filter_pass(fast.data(), fast.data(), len1, len2, pitch, 1, hifilt,
                             kHiFilterLength, lofilt, kLoFilterLength, inv);
        analysis_filter_pass_reference(ref.data(), src.data(), len1, len2, pitch, 1, hifilt,
                                       kHiFilterLength, lofilt, kLoFilterLength, inv);
        // Floats between the rows are not outputs.
        for (int64_t l = 0; l < len1; ++l)
          for (int64_t i = len2; i < pitch; ++i) fast[l * pitch + i] = 0.0f;
        ASSERT_TRUE(same_bits(fast, ref)) << simd_level_name(level) << ": rows of " << len2
                                          << ", " << len1 << " rows, pitch " << pitch
                                          << ", inv " << inv;
      }
    }
  }
}

// Whole decompositions: the smallest encodable sides, odd and even, tall and wide images.
// Most widths put a strip boundary inside node 0's high-pass columns, whose lower half is
// skipped.
TEST(AnalysisLevels, DecompositionMatchesScalar) {
  struct Shape {
    int32_t width, height;
  };
  std::vector<Shape> shapes = {{65, 65}, {66, 67}, {65, 400}, {400, 65}, {97, 131}, {128, 128},
                               {255, 70}, {70, 255}, {301, 299},
                               // Nodes large enough for the in-place column pass: node 0
                               // alone, then nodes 1 .. 3 too (node 3 puts its high-pass
                               // rows first), on short, tall and wide strips.
                               {420, 330}, {65, 2100}, {2000, 70}, {777, 555}};
  std::mt19937 rng(77);
  for (int i = 0; i < 6; ++i)
    shapes.push_back({65 + static_cast<int32_t>(rng() % 200), 65 + static_cast<int32_t>(rng() % 200)});
  for (const Shape& s : shapes) {
    std::vector<uint8_t> pixels(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (auto& p : pixels) p = static_cast<uint8_t>(rng());
    const std::vector<float> ref = decomposed(pixels, s.width, s.height, SimdLevel::scalar);
    for (SimdLevel level : vector_levels())
      ASSERT_TRUE(same_bits(decomposed(pixels, s.width, s.height, level), ref))
          << simd_level_name(level) << ": " << s.width << " x " << s.height;
  }
}

}  // namespace rp::wsq
