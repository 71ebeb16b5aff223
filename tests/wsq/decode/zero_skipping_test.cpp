// The reconstruction's vector levels leave out the products of zero samples: whole nodes of
// zeros, input rows that are zero left or right of a node's band split, strips of rows that are
// zero, and the band of a row pass that is zero. Planes shaped like the decoder's (zero
// subbands, zero rows, a few isolated values, zeros of both signs) at every vector level
// against the literal walks: the same pixels, the same plane up to the sign of zeros.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/synthesis.h"
#include "tests/wsq/decode/analysis.h"
#include "tests/wsq/decode/zero_shapes.h"
#include "tests/wsq/decode/zero_sign.h"
#include "tests/wsq/exact/exact_helpers.h"

using namespace rp::wsq;
using rp::test::standard_table;
using rp::test::table_of;

namespace {

struct Frame {
  int32_t w, h;
};

// Sides 49 .. 300, odd and even, frames whose nodes all go in strips, frames with nodes made
// row by row, a frame wide enough for strips of 64 columns, and one whose widest node goes in
// such strips (too many rows to keep aside).
const Frame kFrames[] = {{49, 49},  {61, 97},   {97, 131},  {128, 77},  {200, 96},
                         {257, 300}, {300, 211}, {640, 130}, {1100, 300}};

// Planes shaped like the decoder's input (subbands 60 .. 63 always zero).
using rp::test::Shape;
using rp::test::shape_name;

// A zero, now and then a negative one.
float a_zero(std::mt19937& rng) { return rng() % 4 == 0 ? -0.0f : 0.0f; }

std::vector<float> make_plane(Shape shape, const Frame& f, const SubbandTree& bands,
                              std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-80.0f, 80.0f);
  std::vector<float> plane(static_cast<size_t>(f.w) * f.h);
  for (float& v : plane) v = a_zero(rng);
  auto at = [&](int32_t x, int32_t y) -> float& { return plane[static_cast<size_t>(y) * f.w + x]; };
  if (shape == Shape::kAllZero) return plane;
  if (shape == Shape::kIsolated) {
    for (int i = 1 + static_cast<int>(rng() % 6); i > 0; --i)
      at(static_cast<int32_t>(rng() % f.w), static_cast<int32_t>(rng() % f.h)) = value(rng);
    return plane;
  }
  for (int k = 0; k < 60; ++k) {
    const Subband& b = bands[k];
    if (shape == Shape::kZeroSubbands && rng() % 2) continue;
    // Values rarely (sparse) or everywhere; whole rows or their halves left zero.
    for (int32_t y = b.y; y < b.y + b.ly; ++y) {
      const uint32_t row_kind = shape == Shape::kZeroRows ? rng() % 4 : 0;
      for (int32_t x = b.x; x < b.x + b.lx; ++x) {
        if (shape == Shape::kSparse && rng() % 50) continue;
        if (row_kind == 1) continue;                               // the whole row
        if (row_kind == 2 && x < b.x + b.lx / 2) continue;       // its left part
        if (row_kind == 3 && x >= b.x + b.lx / 2) continue;      // its right part
        at(x, y) = value(rng);
      }
    }
  }
  return plane;
}

struct Result {
  int ret;
  std::vector<float> plane;
  std::vector<uint8_t> pixels;
};

// With pixels made along the last node, or the plane reconstructed first.
Result reconstruct_at(SimdLevel level, const std::vector<float>& image, const Frame& f,
                      const TransformTable& t, bool along) {
  rp::test::LevelCap cap(level);
  WaveletTree tree;
  SubbandTree bands;
  build_trees(tree, bands, f.w, f.h);
  Result r{0, image, std::vector<uint8_t>(image.size(), 0xAA)};
  if (along) {
    r.ret = wsq_reconstruct_to_pixels(r.pixels.data(), r.plane.data(), f.w, f.h, tree,
                                      kWTreeLength, t, 121.5f, 2.5f);
  } else {
    r.ret = wsq_reconstruct(r.plane.data(), f.w, f.h, tree, kWTreeLength, t);
    if (r.ret == 0) conv_flt_2_img(r.pixels.data(), r.plane.data(), f.w, f.h, 121.5f, 2.5f);
  }
  return r;
}

void expect_literal_result(const std::vector<float>& image, const Frame& f,
                           const TransformTable& t, const std::string& what) {
  for (bool along : {true, false}) {
    const Result want = reconstruct_at(SimdLevel::scalar, image, f, t, along);
    for (SimdLevel level : rp::test::vector_levels()) {
      const std::string at = what + ", " + std::to_string(f.w) + " x " + std::to_string(f.h) +
                             ", filters " + std::to_string(t.losize) + "/" +
                             std::to_string(t.hisize) + (along ? ", pixels along, " : ", ") +
                             simd_level_name(level);
      const Result got = reconstruct_at(level, image, f, t, along);
      ASSERT_EQ(got.ret, want.ret) << at;
      if (want.ret != 0) continue;
      size_t i = 0;
      ASSERT_TRUE(rp::test::same_up_to_zero_sign(got.plane, want.plane, i))
          << at << ": sample " << i << " (x " << i % f.w << ", y " << i / f.w << ") "
          << got.plane[i] << " instead of " << want.plane[i];
      ASSERT_EQ(got.pixels, want.pixels) << at;
    }
  }
}

}  // namespace

TEST(ZeroSkipping, PlanesWithZerosGiveTheLiteralWalksResult) {
  if (rp::test::vector_levels().empty()) GTEST_SKIP() << "no vector level on this machine";
  std::mt19937 rng(140014);
  const Shape shapes[] = {Shape::kZeroSubbands, Shape::kSparse, Shape::kZeroRows,
                          Shape::kIsolated,     Shape::kAllZero, Shape::kDense};
  const std::pair<int, int> filters[] = {{7, 9}, {9, 7}, {3, 3}, {5, 13}};
  for (const Frame& f : kFrames) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, f.w, f.h);
    for (Shape shape : shapes)
      for (auto [lo, hi] : filters) {
        // Other filters on a few shapes and small frames only: the literal walks are slow.
        if (lo != 7 && ((shape != Shape::kZeroRows && shape != Shape::kSparse) || f.w > 700))
          continue;
        const TransformTable t = table_of(lo, hi, rng);
        expect_literal_result(make_plane(shape, f, bands, rng), f, t, shape_name(shape));
      }
  }
}

// The node shapes of small and odd frames one by one: every node's input rectangle alone
// holds values (the others zero), so each node runs from zeros around it, and every other
// node meets a node of zeros.
TEST(ZeroSkipping, EachNodeAloneGivesTheLiteralWalksResult) {
  if (rp::test::vector_levels().empty()) GTEST_SKIP() << "no vector level on this machine";
  std::mt19937 rng(1414);
  const TransformTable t = standard_table();
  for (const Frame& f : {Frame{49, 53}, Frame{101, 67}, Frame{173, 190}}) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, f.w, f.h);
    for (int node = 0; node < kWTreeLength; ++node) {
      const WaveletNode& w = tree[node];
      std::vector<float> plane(static_cast<size_t>(f.w) * f.h, 0.0f);
      for (int32_t y = w.y; y < w.y + w.dy; ++y)
        for (int32_t x = w.x; x < w.x + w.dx; ++x)
          if (rng() % 3) plane[static_cast<size_t>(y) * f.w + x] = static_cast<float>(rng() % 200) - 100.0f;
      expect_literal_result(plane, f, t, "node " + std::to_string(node) + " alone");
    }
  }
}

// The skipping is on above the scalar level with finite taps, with room for the wide nodes'
// one-band plans; a tap that is not finite turns it off, as infinity times zero is not a zero,
// and the result still is the literal walks'.
TEST(ZeroSkipping, OnlyWithFiniteTaps) {
  if (rp::test::vector_levels().empty()) GTEST_SKIP() << "no vector level on this machine";
  const Frame f{300, 211};
  WaveletTree tree;
  SubbandTree bands;
  build_trees(tree, bands, f.w, f.h);
  rp::test::LevelCap cap(rp::test::vector_levels().back());
  {
    SynthesisPlans plans;
    ASSERT_EQ(plan_reconstruction(plans, f.w, f.h, tree, kWTreeLength, standard_table()), 0);
    EXPECT_TRUE(plans.skip_zeros);
    EXPECT_GT(plans.band_bytes, 0);
    keep_reconstruction_plans(plans, 0);
  }
  std::mt19937 rng(5);
  for (float bad : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
    TransformTable t = standard_table();
    t.hifilt[2] = bad;
    SynthesisPlans plans;
    ASSERT_EQ(plan_reconstruction(plans, f.w, f.h, tree, kWTreeLength, t), 0);
    EXPECT_FALSE(plans.skip_zeros) << bad;
    keep_reconstruction_plans(plans, 0);
    const std::vector<float> image = make_plane(Shape::kZeroSubbands, f, bands, rng);
    const Result want = reconstruct_at(SimdLevel::scalar, image, f, t, true);
    const Result got = reconstruct_at(rp::test::vector_levels().back(), image, f, t, true);
    ASSERT_EQ(got.ret, want.ret);
    EXPECT_EQ(got.pixels, want.pixels) << bad;
  }
}

// The scratch reported covers the zero flags: with the plane it stays within 6 bytes per pixel
// on frames of some size.
TEST(ZeroSkipping, ScratchStaysWithinTheBound) {
  if (rp::test::vector_levels().empty()) GTEST_SKIP() << "no vector level on this machine";
  rp::test::LevelCap cap(rp::test::vector_levels().back());
  for (const Frame& f : {Frame{500, 500}, Frame{1600, 1000}, Frame{4000, 300}}) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, f.w, f.h);
    SynthesisPlans plans;
    ASSERT_EQ(plan_reconstruction(plans, f.w, f.h, tree, kWTreeLength, standard_table()), 0);
    EXPECT_LE(reconstruct_scratch_bytes(plans, f.w, f.h), int64_t{2} * f.w * f.h)
        << f.w << " x " << f.h;
    keep_reconstruction_plans(plans, 0);
  }
}
