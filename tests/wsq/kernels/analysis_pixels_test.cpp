// The decomposition straight from the pixels (node 0 converted row by row, its columns formed
// from a ring of filtered rows) against the plain order, the whole image converted and then
// filtered at the scalar level: the same shift and scale and the same coded subbands, to the
// bit, at every level. The shapes cover the ring (16 rows) against the strip scratch both
// ways, odd and even sides, and tall and wide images. A failure names its parameters.
#include <cstdint>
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

using rp::test::same_bits;

struct Decomposed {
  float m_shift = 0.0f, r_scale = 0.0f;
  std::vector<float> coded;  // subbands 0 .. 59, one after another
};

Decomposed decompose_image(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                           SimdLevel level, bool from_pixels) {
  rp::test::LevelCap cap(level);
  WaveletTree wt;
  SubbandTree qt;
  build_trees(wt, qt, width, height);
  Decomposed d;
  std::vector<float> f(pixels.size());
  if (from_pixels) {
    EXPECT_EQ(wsq_decompose_pixels(f.data(), d.m_shift, d.r_scale, pixels.data(), width, height,
                                   wt, kWTreeLength, hifilt, kHiFilterLength, lofilt,
                                   kLoFilterLength),
              0);
  } else {
    EXPECT_EQ(conv_img_2_flt(f.data(), d.m_shift, d.r_scale, pixels.data(),
                             static_cast<int64_t>(pixels.size())),
              0);
    EXPECT_EQ(wsq_decompose(f.data(), width, height, wt, kWTreeLength, hifilt, kHiFilterLength,
                            lofilt, kLoFilterLength),
              0);
  }
  for (int k = 0; k < kNumSubbands; ++k)
    for (int32_t r = 0; r < qt[k].ly; ++r) {
      const float* row = f.data() + (int64_t{qt[k].y} + r) * width + qt[k].x;
      d.coded.insert(d.coded.end(), row, row + qt[k].lx);
    }
  return d;
}

}  // namespace

TEST(AnalysisFromPixels, MatchesConvertThenDecompose) {
  struct Shape {
    int32_t width, height;
  };
  // {65, 65}: the ring fills the strip scratch exactly; {2000, 70}, {4000, 65}: it does not
  // fit, node 0 then converts each row in place before its row pass.
  const std::vector<Shape> shapes = {{65, 65},   {66, 67},   {97, 131},  {65, 400},
                                     {400, 65},  {128, 128}, {301, 299}, {2000, 70},
                                     {4000, 65}, {65, 2100}, {777, 555}};
  // Noise, a smooth ramp (a narrow range: a large scale), and a constant image (scale 1).
  const char* const kinds[] = {"noise", "ramp", "constant"};
  std::mt19937 rng(2718);
  for (const Shape& s : shapes)
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<uint8_t> pixels(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
      for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = kind == 0   ? static_cast<uint8_t>(rng())
                    : kind == 1 ? static_cast<uint8_t>(100 + (i % s.width) * 20 / s.width)
                                : uint8_t{181};
      const Decomposed ref = decompose_image(pixels, s.width, s.height, SimdLevel::scalar, false);
      std::vector<SimdLevel> levels = rp::test::vector_levels();
      levels.push_back(SimdLevel::scalar);
      for (SimdLevel level : levels) {
        const Decomposed got = decompose_image(pixels, s.width, s.height, level, true);
        const std::string what = std::string(simd_level_name(level)) + ", " + kinds[kind] + ", " +
                                 std::to_string(s.width) + " x " + std::to_string(s.height);
        EXPECT_EQ(got.m_shift, ref.m_shift) << what;
        EXPECT_EQ(got.r_scale, ref.r_scale) << what;
        ASSERT_TRUE(same_bits(got.coded, ref.coded)) << what;
      }
    }
}

}  // namespace rp::wsq
