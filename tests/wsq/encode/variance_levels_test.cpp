// Subband variances measured several windows at once (above the plain level) against
// window_variance one window at a time: the same bits for every window, on seeded random
// planes, whatever the mix of sizes (runs of equal windows broken at every length, windows too
// small to have a variance, a window repeated) and at every level. A failure names its
// parameters.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/enc_quantize.h"
#include "wsq/trees.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

std::vector<float> one_at_a_time(const std::vector<float>& plane, int32_t width,
                                 const std::vector<Subband>& windows) {
  std::vector<float> out;
  for (const Subband& w : windows)
    out.push_back(window_variance(plane.data(), width, w.x, w.y, w.lx, w.ly));
  return out;
}

}  // namespace

TEST(VarianceLevels, GroupedWindowsMatchOneAtATime) {
  constexpr int32_t kWidth = 300, kHeight = 200;
  std::mt19937 rng(6021);
  std::vector<SimdLevel> levels = rp::test::vector_levels();
  levels.push_back(SimdLevel::scalar);
  for (int trial = 0; trial < 40; ++trial) {
    // Values of the size of coefficients, some large, so rounding order shows.
    std::vector<float> plane = rp::test::random_floats(rng, size_t{kWidth} * kHeight);
    for (float& v : plane) v *= static_cast<float>(1 + rng() % 2000);
    std::vector<Subband> windows;
    while (windows.size() < 64) {
      // A run of 1 to 11 windows of one size (0 x n and 1 x 1 among them) at random places.
      const int32_t lx = static_cast<int32_t>(rng() % 40), ly = static_cast<int32_t>(rng() % 30);
      const int run = 1 + static_cast<int>(rng() % 11);
      for (int i = 0; i < run; ++i)
        windows.push_back({static_cast<int32_t>(rng() % (kWidth - lx + 1)),
                           static_cast<int32_t>(rng() % (kHeight - ly + 1)), lx, ly});
      if (rng() % 4 == 0) windows.push_back(windows.back());
    }
    const std::vector<float> ref = one_at_a_time(plane, kWidth, windows);
    for (SimdLevel level : levels) {
      rp::test::LevelCap cap(level);
      std::vector<float> got(windows.size());
      window_variances(got.data(), plane.data(), kWidth, windows.data(),
                       static_cast<int>(windows.size()));
      ASSERT_TRUE(rp::test::same_bits(got, ref))
          << simd_level_name(level) << ", trial " << trial << ", " << windows.size()
          << " windows";
    }
  }
}

}  // namespace rp::wsq
