// The kernels that find zero rows for the reconstruction, at each vector level against the
// scalar one: rows of zeros of both signs with a single value planted anywhere (a tiny one, a
// value that is not a number, an infinity), rows of every length 0 .. 200, odd and even starts,
// rows pitch apart; copy_zero_rows also copies every sample.
#include <bit>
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

using rp::test::vector_levels;

// A sample of a row: mostly zeros of either sign, else something that is not zero.
float sample(std::mt19937& rng, bool zeros_only) {
  if (zeros_only || rng() % 8) return rng() % 2 ? 0.0f : -0.0f;
  switch (rng() % 5) {
    case 0: return std::numeric_limits<float>::denorm_min() * (rng() % 2 ? 1.0f : -1.0f);
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return -std::numeric_limits<float>::infinity();
    default: return std::uniform_real_distribution<float>(-5.0f, 5.0f)(rng);
  }
}

std::string where(SimdLevel level, const char* kernel, int64_t rows, int64_t cols,
                  int64_t pitch, int start) {
  return std::string(kernel) + " at " + simd_level_name(level) + ", rows " +
         std::to_string(rows) + ", cols " + std::to_string(cols) + ", pitch " +
         std::to_string(pitch) + ", start " + std::to_string(start);
}

TEST(ZeroRowKernels, FlagAndCopyLikeTheScalarOnes) {
  std::mt19937 rng(909);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  for (SimdLevel level : vector_levels()) {
    const Kernels& k = kernels_at(level);
    for (int64_t cols = 0; cols <= 200; ++cols)
      for (int start = 0; start < 2; ++start) {
        const int64_t rows = 1 + static_cast<int64_t>(rng() % 9);
        const int64_t pitch = cols + static_cast<int64_t>(rng() % 5);
        std::vector<float> in(static_cast<size_t>(rows * pitch + start));
        for (int64_t r = 0; r < rows; ++r) {
          // A row of zeros, or one with a single value planted, or a mixed one.
          const uint32_t kind = rng() % 3;
          for (int64_t c = 0; c < cols; ++c)
            in[start + r * pitch + c] = sample(rng, kind != 2);
          if (kind == 1 && cols > 0)
            in[start + r * pitch + static_cast<int64_t>(rng() % cols)] = sample(rng, false);
        }
        const float* src = in.data() + start;
        std::vector<uint8_t> zero(rows, 0xEE), want(rows, 0xEE);
        const int64_t n = k.zero_rows(zero.data(), src, pitch, rows, cols);
        const int64_t n_ref = ref.zero_rows(want.data(), src, pitch, rows, cols);
        ASSERT_EQ(zero, want) << where(level, "zero_rows", rows, cols, pitch, start);
        ASSERT_EQ(n, n_ref) << where(level, "zero_rows", rows, cols, pitch, start);
        // The scalar one itself: a row is zero exactly when every sample == 0.
        for (int64_t r = 0; r < rows; ++r) {
          bool all = true;
          for (int64_t c = 0; c < cols; ++c) all = all && src[r * pitch + c] == 0.0f;
          ASSERT_EQ(want[r], all ? 1 : 0) << where(level, "zero_rows", rows, cols, pitch, start)
                                          << ", row " << r;
        }
        const int64_t dpitch = cols + 1;
        std::vector<float> out(static_cast<size_t>(rows * dpitch), 7.0f);
        std::fill(zero.begin(), zero.end(), 0xEE);
        ASSERT_EQ(k.copy_zero_rows(out.data(), dpitch, src, pitch, rows, cols, zero.data()), n_ref)
            << where(level, "copy_zero_rows", rows, cols, pitch, start);
        ASSERT_EQ(zero, want) << where(level, "copy_zero_rows", rows, cols, pitch, start);
        for (int64_t r = 0; r < rows; ++r)
          for (int64_t c = 0; c < dpitch; ++c)
            ASSERT_EQ(std::bit_cast<uint32_t>(out[r * dpitch + c]),
                      std::bit_cast<uint32_t>(c < cols ? src[r * pitch + c] : 7.0f))
                << where(level, "copy_zero_rows", rows, cols, pitch, start) << ", row " << r
                << ", col " << c;
      }
  }
}

}  // namespace
}  // namespace rp::wsq
