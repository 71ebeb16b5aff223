// Unquantization tells which subband rows it left zero, and the reconstruction
// takes those flags (and the zero output rows of the nodes it made) instead of
// looking over the rows. Coefficients shaped like a decoder's (zero subbands,
// zero rows or half rows, a few isolated values, nothing zero) through
// unquantization with and without the flags, at every level: the same plane,
// the flags true to the coefficients, and with the flags the same pixels and
// plane (up to the sign of zeros) as the literal walks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/wsq/decode/analysis.h"
#include "tests/wsq/decode/zero_shapes.h"
#include "tests/wsq/decode/zero_sign.h"
#include "tests/wsq/exact/exact_helpers.h"
#include "wsq/synthesis.h"
#include "wsq/unquantize.h"

using namespace rp::wsq;
using rp::test::standard_table;

namespace {

struct Frame {
  int32_t w, h;
};

// Frames whose nodes go in strips, row by row, and in strips of 64 columns.
const Frame kFrames[] = {{97, 131}, {257, 300}, {640, 130}, {1100, 300}};

using rp::test::Shape;
using rp::test::shape_name;

// A decoder's coefficients and quantization table: some subbands not coded (Q
// of 0), the coded ones in order, row by row.
struct Coded {
  QuantTable dqt;
  std::vector<int16_t> coefs;
};

Coded make_coded(Shape shape, const SubbandTree& bands, std::mt19937& rng) {
  Coded c;
  c.dqt.dqt_def = true;
  c.dqt.cr = 0.44f;
  std::uniform_int_distribution<int> value(-40, 40);
  for (int k = 0; k < kNumSubbands; ++k) {
    const bool coded = shape != Shape::kZeroSubbands || rng() % 2;
    c.dqt.q[k] = coded ? 0.5f + static_cast<float>(rng() % 100) / 16.0f : 0.0f;
    c.dqt.z[k] = 1.2f * c.dqt.q[k];
    if (!coded) continue;
    const Subband& b = bands[k];
    for (int32_t y = 0; y < b.ly; ++y) {
      const uint32_t row_kind = shape == Shape::kZeroRows ? rng() % 4 : 0;
      for (int32_t x = 0; x < b.lx; ++x) {
        int v = value(rng);
        if (shape == Shape::kDense && v == 0) v = 1;
        if (shape == Shape::kSparse && rng() % 50) v = 0;
        if (shape == Shape::kIsolated && rng() % 5000) v = 0;
        if (shape == Shape::kAllZero) v = 0;
        if (row_kind == 1 || (row_kind == 2 && x < b.lx / 2) || (row_kind == 3 && x >= b.lx / 2))
          v = 0;
        c.coefs.push_back(static_cast<int16_t>(v));
      }
    }
  }
  return c;
}

struct Unquantized {
  std::vector<float> plane;
  SubbandZeroRows zeros;
};

Unquantized unquantize_with_flags(const Coded& c, const SubbandTree& bands, const Frame& f) {
  Unquantized u{std::vector<float>(static_cast<size_t>(f.w) * f.h, 7.0f), {}};
  EXPECT_TRUE(u.zeros.reserve(bands));
  EXPECT_EQ(unquantize(u.plane.data(), c.dqt, bands, c.coefs.data(), f.w, f.h, u.zeros), 0);
  return u;
}

struct Result {
  int ret;
  std::vector<float> plane;
  std::vector<uint8_t> pixels;
};

// The reconstruction from an unquantized plane, with its flags or (null)
// without.
Result reconstruct_at(SimdLevel level, std::vector<float> plane, const Frame& f, bool along,
                      const SubbandZeroRows* zeros) {
  rp::test::LevelCap cap(level);
  WaveletTree tree;
  SubbandTree bands;
  build_trees(tree, bands, f.w, f.h);
  const TransformTable t = standard_table();
  Result r{0, std::move(plane), std::vector<uint8_t>(static_cast<size_t>(f.w) * f.h, 0xAA)};
  SynthesisPlans plans;
  r.ret = plan_reconstruction(plans, f.w, f.h, tree, kWTreeLength, t);
  if (r.ret != 0) return r;
  if (along) {
    r.ret = wsq_reconstruct_to_pixels(r.pixels.data(), r.plane.data(), f.w, f.h, tree, kWTreeLength,
                                      t, 121.5f, 2.5f, plans, zeros);
  } else {
    r.ret = wsq_reconstruct(r.plane.data(), f.w, f.h, tree, kWTreeLength, t, plans, zeros);
    if (r.ret == 0) conv_flt_2_img(r.pixels.data(), r.plane.data(), f.w, f.h, 121.5f, 2.5f);
  }
  keep_reconstruction_plans(plans, 0);
  return r;
}

const Shape kShapes[] = {Shape::kZeroSubbands, Shape::kSparse,  Shape::kZeroRows,
                         Shape::kIsolated,     Shape::kAllZero, Shape::kDense};

// Calls check(frame, subbands, shape, coefficients) for every frame and shape.
template <class Check>
void for_each_case(uint32_t seed, Check check) {
  std::mt19937 rng(seed);
  for (const Frame& f : kFrames) {
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, f.w, f.h);
    for (Shape shape : kShapes) {
      check(f, bands, shape, make_coded(shape, bands, rng));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace

// At every level: the plane as unquantize makes it without flags, and each flag
// set exactly where the row's coefficients are all 0 or the subband is not
// coded.
TEST(ZeroFlags, UnquantizationTellsTheZeroRows) {
  for_each_case(1414, [](const Frame& f, const SubbandTree& bands, Shape shape, const Coded& c) {
    for (SimdLevel level : rp::test::levels_present()) {
      rp::test::LevelCap cap(level);
      const std::string at = std::string(shape_name(shape)) + ", " + std::to_string(f.w) + " x " +
                             std::to_string(f.h) + ", " + simd_level_name(level);
      std::vector<float> want(static_cast<size_t>(f.w) * f.h, 7.0f);
      ASSERT_EQ(unquantize(want.data(), c.dqt, bands, c.coefs.data(), f.w, f.h), 0);
      const Unquantized got = unquantize_with_flags(c, bands, f);
      ASSERT_TRUE(rp::test::same_bits(got.plane, want)) << at;
      size_t at_coef = 0;
      for (int k = 0; k < kMaxSubbands; ++k) {
        const Subband& b = bands[k];
        const bool coded = k < kNumSubbands && c.dqt.q[k] != 0.0f;
        for (int32_t y = 0; y < b.ly; ++y) {
          bool zero = true;
          for (int32_t x = 0; coded && x < b.lx; ++x) zero = c.coefs[at_coef++] == 0 && zero;
          if (b.lx < SubbandZeroRows::kMinToldWidth) {
            ASSERT_EQ(got.zeros.of(k), nullptr) << at << ": subband " << k;
            continue;
          }
          ASSERT_EQ(got.zeros.of(k)[y], zero ? 1 : 0) << at << ": subband " << k << " row " << y;
        }
      }
    }
  });
}

// The flags fed to the reconstruction give the literal walks' pixels at every
// vector level.
TEST(ZeroFlags, FlagFedReconstructionGivesTheLiteralWalksResult) {
  if (rp::test::vector_levels().empty()) GTEST_SKIP() << "no vector level on this machine";
  for_each_case(2828, [](const Frame& f, const SubbandTree& bands, Shape shape, const Coded& c) {
    const Unquantized u = unquantize_with_flags(c, bands, f);
    for (bool along : {true, false}) {
      const Result want = reconstruct_at(SimdLevel::scalar, u.plane, f, along, nullptr);
      ASSERT_EQ(want.ret, 0);
      for (SimdLevel level : rp::test::vector_levels()) {
        const std::string at = std::string(shape_name(shape)) + ", " + std::to_string(f.w) + " x " +
                               std::to_string(f.h) + (along ? ", pixels along, " : ", ") +
                               simd_level_name(level);
        const Result got = reconstruct_at(level, u.plane, f, along, &u.zeros);
        ASSERT_EQ(got.ret, 0) << at;
        size_t i = 0;
        ASSERT_TRUE(rp::test::same_up_to_zero_sign(got.plane, want.plane, i))
            << at << ": sample " << i << " (x " << i % f.w << ", y " << i / f.w << ") "
            << got.plane[i] << " instead of " << want.plane[i];
        ASSERT_EQ(got.pixels, want.pixels) << at;
      }
    }
  });
}

// The flags are taken on trust, not checked against the plane: flags claiming
// that dense rows are zero change the result (so the test above would catch
// flags set wrongly).
TEST(ZeroFlags, WrongFlagsChangeTheResult) {
  if (rp::test::vector_levels().empty()) GTEST_SKIP() << "no vector level on this machine";
  std::mt19937 rng(4242);
  const Frame f{1100, 300};
  WaveletTree tree;
  SubbandTree bands;
  build_trees(tree, bands, f.w, f.h);
  const Coded c = make_coded(Shape::kDense, bands, rng);
  Unquantized u = unquantize_with_flags(c, bands, f);
  const Result right = reconstruct_at(rp::test::vector_levels().back(), u.plane, f, true, &u.zeros);
  for (int32_t i = u.zeros.first[0]; i < u.zeros.first[kMaxSubbands]; ++i) u.zeros.rows[i] = 1;
  const Result wrong = reconstruct_at(rp::test::vector_levels().back(), u.plane, f, true, &u.zeros);
  ASSERT_EQ(right.ret, 0);
  ASSERT_EQ(wrong.ret, 0);
  EXPECT_NE(wrong.pixels, right.pixels);
}
