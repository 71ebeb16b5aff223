// The decoder's kernels at each instruction-set level present against the scalar reference:
// unquantization, whose single-precision lanes must round exactly like the reference's double
// sum for every kind of bin width, constant and zero-zone half; the pixel conversion at every
// rounding boundary that matters; and the line-plan kernels on
// random plans (every product count, run lengths and line counts 1 .. 200, odd and even starts).
#include <bit>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/kernels.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

using rp::test::same_bits;
using rp::test::vector_levels;

// A float of any bit pattern (infinities and not-a-numbers included).
float any_float(std::mt19937& rng) { return std::bit_cast<float>(static_cast<uint32_t>(rng())); }

// A float of the kind a table holds: mostly ordinary, sometimes tiny, huge or special.
float table_float(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0: return any_float(rng);
    case 1: return std::numeric_limits<float>::denorm_min() * static_cast<float>(rng() % 64);
    case 2: return std::numeric_limits<float>::min() * (1.0f + static_cast<float>(rng() % 4));
    case 3: return std::numeric_limits<float>::max() / static_cast<float>(1 + rng() % 4);
    case 4: return 0.0f;
    default: return std::ldexp(std::uniform_real_distribution<float>(0.5f, 1.0f)(rng),
                               static_cast<int>(rng() % 40) - 20);
  }
}

// Z / 2 as the decoder forms it, or (rarely) a double no single equals.
double half_zone(std::mt19937& rng) {
  if (rng() % 8 == 0) return std::ldexp(1.0 + std::ldexp(1.0, -40), static_cast<int>(rng() % 20));
  return static_cast<double>(table_float(rng)) / 2.0;
}

std::string params(SimdLevel level, int64_t n, float c, float q, double half_z) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "unquantize_row at %s, length %lld, C %a, Q %a, Z/2 %a",
                simd_level_name(level), static_cast<long long>(n), c, q, half_z);
  return buf;
}

TEST(DecoderKernels, UnquantizeRowRoundsLikeTheDoubleSum) {
  std::mt19937 rng(20261213);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    for (int trial = 0; trial < 4000; ++trial) {
      const int64_t n = 1 + static_cast<int64_t>(rng() % 80);
      const float c = rng() % 4 ? std::uniform_real_distribution<float>(0.0f, 1.0f)(rng)
                                : table_float(rng);
      const float q = table_float(rng);
      const double half_z = half_zone(rng);
      std::vector<int16_t> in(n);
      for (auto& v : in) {
        switch (rng() % 4) {
          case 0: v = 0; break;
          case 1: v = static_cast<int16_t>(rng() % 2 ? 32767 : -32768); break;
          default: v = static_cast<int16_t>(rng());
        }
      }
      std::vector<float> out(n), expect(n);
      k.unquantize_row(out.data(), in.data(), n, c, q, half_z);
      ref.unquantize_row(expect.data(), in.data(), n, c, q, half_z);
      ASSERT_TRUE(same_bits(out, expect)) << params(level, n, c, q, half_z);
    }
  }
}

// Sums that sit exactly on or next to a single's rounding boundary: Q * (v - C) a single with
// low bits set, Z / 2 placed at half an ulp of it and one double step either side.
TEST(DecoderKernels, UnquantizeRowAtRoundingBoundaries) {
  std::mt19937 rng(77);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    for (int trial = 0; trial < 4000; ++trial) {
      const int64_t n = 1 + static_cast<int64_t>(rng() % 40);
      std::vector<int16_t> in(n);
      for (auto& v : in) v = static_cast<int16_t>(1 + rng() % 200) * (rng() % 2 ? 1 : -1);
      const float c = 0.0f;
      const float q = std::ldexp(1.0f + static_cast<float>(rng() % 1024) / 1024.0f,
                                 static_cast<int>(rng() % 20) - 10);
      // Half an ulp of a typical product, as a single, nudged by a few single steps.
      const float prod = q * static_cast<float>(in[0]);
      float hz = std::ldexp(std::fabs(std::nextafter(prod, 0.0f) - prod), -1);
      for (int s = static_cast<int>(rng() % 5); s > 0; --s)
        hz = rng() % 2 ? std::nextafter(hz, 1.0f) : std::nextafter(hz, 0.0f);
      const double half_z = static_cast<double>(hz);
      std::vector<float> out(n), expect(n);
      k.unquantize_row(out.data(), in.data(), n, c, q, half_z);
      ref.unquantize_row(expect.data(), in.data(), n, c, q, half_z);
      ASSERT_TRUE(same_bits(out, expect)) << params(level, n, c, q, half_z);
    }
  }
}

// The pixel conversion's rounding (plus one half, in double) at and next to every boundary
// that matters: halves, the ends of 0 .. 255, where singles stop holding halves (2^23, 2^24),
// infinities and values that are not numbers.
TEST(DecoderKernels, FloatToPixelsAtRoundingBoundaries) {
  std::mt19937 rng(911);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  const float anchors[] = {0.0f,      0.5f,        -0.5f,       1.5f,      127.5f, 254.5f,
                           255.0f,    255.5f,      256.0f,      -1.0f,     8388608.0f,
                           16777216.0f, -8388608.0f, 1e30f,     -1e30f};
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    for (int trial = 0; trial < 2000; ++trial) {
      const int64_t n = 1 + static_cast<int64_t>(rng() % 70);
      const bool identity = rng() % 2;
      const float m_shift = identity ? 0.0f : table_float(rng) * (rng() % 2 ? 1.0f : -1.0f);
      const float r_scale = identity ? 1.0f : table_float(rng);
      std::vector<float> in(n);
      for (float& v : in) {
        if (rng() % 8 == 0) {
          v = any_float(rng);
          continue;
        }
        v = anchors[rng() % std::size(anchors)];
        for (int s = static_cast<int>(rng() % 4); s > 0; --s)
          v = std::nextafter(v, rng() % 2 ? std::numeric_limits<float>::infinity()
                                          : -std::numeric_limits<float>::infinity());
      }
      std::vector<uint8_t> out(n), expect(n);
      k.float_to_pixels(out.data(), in.data(), n, m_shift, r_scale);
      ref.float_to_pixels(expect.data(), in.data(), n, m_shift, r_scale);
      ASSERT_EQ(out, expect) << "float_to_pixels at " << simd_level_name(level) << ", length "
                             << n << ", shift " << m_shift << ", scale " << r_scale;
    }
  }
}

// A random plan for a line of n samples: runs covering outputs in some order, each with its
// own products reading inside the line.
struct RandomPlan {
  std::vector<PlanTap> taps;
  std::vector<PlanRun> runs;
  int32_t outputs = 0;  // scratch floats the runs fill
};

RandomPlan random_plan(std::mt19937& rng, int32_t n, int32_t max_m) {
  RandomPlan plan;
  const int num_runs = 1 + static_cast<int>(rng() % 6);
  for (int r = 0; r < num_runs; ++r) {
    PlanRun run;
    run.m = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(max_m));
    run.k0 = static_cast<int32_t>(rng() % 2);
    run.off = plan.outputs;
    run.count = 1 + static_cast<int32_t>(rng() % kMaxPlanTaps);
    run.tap0 = static_cast<int32_t>(plan.taps.size());
    for (int p = 0; p < run.count; ++p) {
      const int32_t src = static_cast<int32_t>(rng() % static_cast<uint32_t>(n - run.m + 1));
      plan.taps.push_back({src, std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng)});
    }
    plan.outputs += run.m;
    plan.runs.push_back(run);
  }
  return plan;
}

std::string plan_params(SimdLevel level, const char* kernel, int32_t n, int64_t lines,
                        int start, const RandomPlan& plan) {
  std::string s = std::string(kernel) + " at " + simd_level_name(level) + ", line " +
                  std::to_string(n) + ", lines " + std::to_string(lines) + ", start " +
                  std::to_string(start) + ", runs (m/count):";
  for (const PlanRun& r : plan.runs) {
    s += ' ';
    s += std::to_string(r.m);
    s += '/';
    s += std::to_string(r.count);
  }
  return s;
}

TEST(DecoderKernels, PlanRunsAlongALine) {
  std::mt19937 rng(4242);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    for (int32_t n = 1; n <= 200; ++n)
      for (int start = 0; start < 2; ++start) {
        const RandomPlan plan = random_plan(rng, n, n);
        std::vector<float> x(static_cast<size_t>(n) + start);
        for (float& v : x) v = std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
        std::vector<float> out(plan.outputs), expect(plan.outputs);
        k.plan_runs_along(out.data(), x.data() + start, plan.taps.data(), plan.runs.data(),
                          static_cast<int32_t>(plan.runs.size()));
        ref.plan_runs_along(expect.data(), x.data() + start, plan.taps.data(), plan.runs.data(),
                            static_cast<int32_t>(plan.runs.size()));
        ASSERT_TRUE(same_bits(out, expect)) << plan_params(level, "plan_runs_along", n, 1, start,
                                                           plan);
      }
  }
}

TEST(DecoderKernels, PlanRunsAcrossLines) {
  std::mt19937 rng(4343);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    for (int64_t lines = 1; lines <= 200; ++lines)
      for (int start = 0; start < 2; ++start) {
        const int32_t n = 1 + static_cast<int32_t>(rng() % 24);
        const RandomPlan plan = random_plan(rng, n, (n + 1) / 2);
        // Outputs go to rows k0 + 2 i < n + 1 of a plane with a gap after each row.
        const int64_t sstride = lines + start, dstride = lines + 3;
        std::vector<float> src(static_cast<size_t>(n * sstride) + start);
        for (float& v : src) v = std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
        int32_t rows = 0;
        for (const PlanRun& r : plan.runs) rows = std::max(rows, r.k0 + 2 * (r.m - 1) + 1);
        std::vector<float> out(static_cast<size_t>(rows * dstride), 0.0f), expect = out;
        k.plan_runs_across(out.data(), dstride, src.data() + start, sstride, lines,
                           plan.taps.data(), plan.runs.data(),
                           static_cast<int32_t>(plan.runs.size()));
        ref.plan_runs_across(expect.data(), dstride, src.data() + start, sstride, lines,
                             plan.taps.data(), plan.runs.data(),
                             static_cast<int32_t>(plan.runs.size()));
        ASSERT_TRUE(same_bits(out, expect))
            << plan_params(level, "plan_runs_across", n, lines, start, plan);
      }
  }
}

}  // namespace
}  // namespace rp::wsq
