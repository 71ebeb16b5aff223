// The whole reconstruction at each instruction-set level against the literal walks (the scalar
// level), bit for bit up to the sign of zeros: nodes made strip by strip and row by row in
// place, narrow and wide frames, both orders of every node, filter lengths other than the
// standard ones, and the pixels made along the last node.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/synthesis.h"
#include "tests/wsq/decode/analysis.h"
#include "tests/wsq/decode/zero_sign.h"
#include "tests/wsq/exact/exact_helpers.h"

using namespace rp::wsq;
using rp::test::standard_table;
using rp::test::table_of;

namespace {

struct Frame {
  int32_t w, h;
};

struct Result {
  int ret;
  std::vector<float> plane;
  std::vector<uint8_t> pixels;
};

Result reconstruct_at(SimdLevel level, const std::vector<float>& image, const Frame& f,
                      const WaveletTree& tree, const TransformTable& t) {
  rp::test::LevelCap cap(level);
  Result r{0, image, std::vector<uint8_t>(image.size(), 0xAA)};
  r.ret = wsq_reconstruct_to_pixels(r.pixels.data(), r.plane.data(), f.w, f.h, tree,
                                    kWTreeLength, t, 117.25f, 1.75f);
  return r;
}


}  // namespace

TEST(ReconstructionLevels, EveryLevelGivesTheLiteralWalksBits) {
  std::mt19937 rng(31337);
  // Narrow frames (every node in strips), frames whose wide nodes go row by row, a frame whose
  // widest node keeps too many rows aside to go row by row, and odd sides for both orders.
  const Frame frames[] = {{49, 49},   {96, 61},   {97, 131},  {200, 96},
                          {333, 257}, {500, 500}, {1100, 77}, {1600, 1000}};
  const std::pair<int, int> filters[] = {{7, 9}, {9, 7}, {3, 3}, {5, 13}, {11, 31}};
  for (const Frame& f : frames) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, f.w, f.h);
    std::vector<float> image(static_cast<size_t>(f.w) * f.h);
    for (float& v : image) v = std::uniform_real_distribution<float>(-60.0f, 60.0f)(rng);
    for (auto [lo, hi] : filters) {
      // The largest frame with the standard filters only: the literal walks are slow.
      if (f.w * f.h > 300000 && lo != 7) continue;
      const TransformTable t = table_of(lo, hi, rng);
      const Result want = reconstruct_at(SimdLevel::scalar, image, f, tree, t);
      for (SimdLevel level : rp::test::levels_present()) {
        if (level == SimdLevel::scalar) continue;
        const std::string at = std::to_string(f.w) + " x " + std::to_string(f.h) +
                               ", filters " + std::to_string(lo) + "/" + std::to_string(hi) +
                               ", " + simd_level_name(level);
        const Result got = reconstruct_at(level, image, f, tree, t);
        ASSERT_EQ(got.ret, want.ret) << at;
        if (want.ret != 0) continue;
        // Bit for bit, but for the sign of zeros: the vector levels leave out products of
        // zero samples (see zero_sign.h).
        size_t i = 0;
        ASSERT_TRUE(rp::test::same_up_to_zero_sign(got.plane, want.plane, i))
            << at << ", sample " << i;
        ASSERT_EQ(got.pixels, want.pixels) << at;
      }
    }
  }
}

// The plans say which nodes go row by row and how much they keep aside; the scratch reported
// covers it, and narrow frames keep to the strips.
TEST(ReconstructionLevels, ScratchCoversTheRowsKeptAside) {
  const TransformTable t = standard_table();
  for (const Frame& f : {Frame{49, 49}, Frame{500, 500}, Frame{1600, 1000}}) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, f.w, f.h);
    rp::test::LevelCap cap(rp::test::levels_present().back());
    if (simd_level() == SimdLevel::scalar) GTEST_SKIP() << "no vector level on this machine";
    SynthesisPlans plans;
    ASSERT_EQ(plan_reconstruction(plans, f.w, f.h, tree, kWTreeLength, t), 0);
    bool any = false;
    for (int node = 0; node < kWTreeLength; ++node) {
      if (!plans.by_rows[node]) continue;
      any = true;
      EXPECT_GE(plans.kept_floats,
                int64_t{plans.kept_rows[plans.col[node]]} * tree[node].dx)
          << f.w << " x " << f.h << " node " << node;
    }
    EXPECT_EQ(any, f.w >= 96) << f.w << " x " << f.h;
    EXPECT_GE(reconstruct_scratch_bytes(plans, f.w, f.h),
              plans.kept_floats * int64_t{sizeof(float)} + plans.bytes);
    // At most 2 bytes per pixel beside the float plane (6 with it), the plans' few kilobytes
    // aside on the smallest frames.
    if (f.w * f.h >= 250000) {
      EXPECT_LE(reconstruct_scratch_bytes(plans, f.w, f.h), int64_t{2} * f.w * f.h)
          << f.w << " x " << f.h;
    }
  }
}
