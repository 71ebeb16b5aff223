// Unquantization of whole subbands at each level present against the scalar reference: blocks
// narrower and wider than a vector, at pitches wider than the rows, in both forms of the bin's
// half (a single, and a double that is not one). The floats around the block must stay as they
// were. A failure names its parameters.
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/kernels.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

int16_t random_coefficient(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0:
    case 1:
    case 2: return 0;
    case 3: return static_cast<int16_t>(rng());  // anything, the ends of 16 bits included
    default: return static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
  }
}

struct Bin {
  const char* form;
  double half_z;  // from Q below
};

TEST(UnquantizeBlock, SameAsScalarAtEveryLevel) {
  std::mt19937 rng(1414);
  const Kernels& ref = kernels_at(SimdLevel::scalar);
  for (SimdLevel level : rp::test::vector_levels()) {
    const Kernels& k = kernels_at(level);
    for (int64_t rows = 1; rows <= 9; ++rows)
      for (int64_t cols = 1; cols <= 70; ++cols) {
        const float q = std::uniform_real_distribution<float>(0.01f, 30.0f)(rng);
        const float c = std::uniform_real_distribution<float>(0.0f, 0.6f)(rng);
        const Bin bins[] = {
            {"single half bin", static_cast<double>(1.2f * q) / 2.0},
            {"half bin below single range", 1e-50},
            {"half bin with more than single precision", static_cast<double>(q) * (1.0 + 1e-12)},
            {"half bin not a number", std::numeric_limits<double>::quiet_NaN()},
        };
        const int64_t pitch = cols + static_cast<int64_t>(rng() % 5);
        std::vector<int16_t> in(static_cast<size_t>(rows * cols));
        for (auto& v : in) v = random_coefficient(rng);
        for (const Bin& bin : bins) {
          // The block starts one float into the plane; the plane holds one row more.
          std::vector<float> out((rows + 1) * pitch + 1, 0.5f), expected = out;
          k.unquantize_block(out.data() + 1, pitch, in.data(), rows, cols, c, q, bin.half_z);
          ref.unquantize_block(expected.data() + 1, pitch, in.data(), rows, cols, c, q,
                               bin.half_z);
          ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
              << "at " << simd_level_name(level) << ", " << rows << " x " << cols << ", pitch "
              << pitch << ", " << bin.form << ", c " << c << ", q " << q;
        }
      }
  }
}

}  // namespace
}  // namespace rp::wsq
