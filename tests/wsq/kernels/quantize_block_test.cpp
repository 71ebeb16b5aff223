// The encoder's block quantizer at each level present against the scalar one and against the
// row quantizer of its own level, on seeded random blocks of every width 1 .. 200, odd and
// even starts, with values at the dead zone's edges, at the ends of 16 bits and of every kind.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/kernels.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

float coefficient(std::mt19937& rng, float Q, float h, bool wild) {
  switch (rng() % 10) {
    case 0: return rng() % 2 ? h : -h;
    case 1: return std::nextafter(rng() % 2 ? h : -h, 0.0f);
    case 2: return (rng() % 2 ? 1 : -1) * Q * (32766.0f + float(rng() % 4));  // 16 bits' ends
    case 3:
      if (!wild) return 0.0f;
      switch (rng() % 4) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return (rng() % 2 ? 1 : -1) * std::numeric_limits<float>::infinity();
        case 2: return std::bit_cast<float>(static_cast<uint32_t>(rng()));
        default: return -0.0f;
      }
    default: return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng) * Q;
  }
}

TEST(QuantizeBlock, EveryLevelMatchesScalarAndItsRows) {
  std::mt19937 rng(41);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  for (SimdLevel level : rp::test::levels_present()) {
    const Kernels& k = kernels_at(level);
    for (int64_t cols = 1; cols <= 200; ++cols)
      for (int start = 0; start < 2; ++start)
        for (int trial = 0; trial < 4; ++trial) {
          const int64_t rows = 1 + rng() % 5;
          const int64_t pitch = cols + start + rng() % 3;
          const float Q = std::uniform_real_distribution<float>(0.001f, 20.0f)(rng);
          const float h = static_cast<float>(static_cast<double>(1.2f * Q) * 0.5);
          // Trials 0 and 1 hold values that do not fit now and then; 2 and 3 only values
          // that do, away from the ends.
          std::vector<float> f(size_t(rows * pitch + start));
          for (auto& v : f)
            v = trial < 2 ? coefficient(rng, Q, h, trial == 0)
                          : std::uniform_real_distribution<float>(-3000.0f, 3000.0f)(rng) * Q;
          const float* in = f.data() + start;
          const std::string where = std::string(simd_level_name(level)) + ", " +
                                    std::to_string(rows) + " x " + std::to_string(cols) +
                                    ", pitch " + std::to_string(pitch) + ", start " +
                                    std::to_string(start) + ", trial " + std::to_string(trial);
          std::vector<int16_t> got(size_t(rows * cols) + 1, 7), want = got, by_rows = got;
          const bool ok = k.quantize_block(got.data(), in, pitch, rows, cols, Q, h);
          const bool ok_ref = ref.quantize_block(want.data(), in, pitch, rows, cols, Q, h);
          bool ok_rows = true;
          for (int64_t r = 0; r < rows && ok_rows; ++r)
            ok_rows = k.quantize_row(by_rows.data() + r * cols, in + r * pitch, cols, Q, h);
          ASSERT_EQ(ok, ok_ref) << where;
          ASSERT_EQ(ok, ok_rows) << where;
          if (trial >= 2) {
            ASSERT_TRUE(ok) << where;
          }
          ASSERT_EQ(got.back(), 7) << where << ": wrote past the block";
          if (ok) {
            ASSERT_EQ(got, want) << where;
            ASSERT_EQ(got, by_rows) << where;
          }
        }
  }
}

}  // namespace
}  // namespace rp::wsq
