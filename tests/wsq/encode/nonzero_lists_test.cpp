// The nonzero values of a block listed with vector compress instructions against the walk
// over their bit masks: the same zeros and values in the same order, and the same zeros after
// the last one, for blocks of every short length, blocks that end around the list span, long
// zero runs and values at every edge of the coefficient range.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/enc_huffman.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

using Listing = std::vector<std::pair<int64_t, int64_t>>;

struct Walked {
  Listing values;
  int32_t tail = -1;
};

Walked by_masks(const std::vector<int16_t>& block) {
  Walked w;
  w.tail = walk_values(block.data(), static_cast<int32_t>(block.size()),
                       [&](int64_t z, int64_t v) { w.values.emplace_back(z, v); });
  return w;
}

Walked by_lists(const std::vector<int16_t>& block) {
  Walked w;
  w.tail = walk_listed(block.data(), static_cast<int32_t>(block.size()),
                       [&](int64_t z, int64_t v) { w.values.emplace_back(z, v); });
  return w;
}

// A block of len coefficients, each nonzero with the given chance (in 1/1000); nonzero ones
// drawn from small values and the edges of the range.
std::vector<int16_t> random_block(std::mt19937_64& rng, size_t len, uint64_t per_mille) {
  static const int16_t kEdges[] = {1, -1, 2, -2, 255, -255, 256, -256, 32767, -32767, -32768};
  std::vector<int16_t> block(len, 0);
  for (auto& v : block) {
    if (rng() % 1000 >= per_mille) continue;
    v = rng() % 4 == 0 ? kEdges[rng() % std::size(kEdges)]
                       : static_cast<int16_t>(static_cast<int>(rng() % 31) - 15);
    if (v == 0) v = 7;
  }
  return block;
}

class NonzeroLists : public ::testing::Test {
 protected:
  void SetUp() override {
    if (simd_best_level() != SimdLevel::avx512) GTEST_SKIP() << "no AVX-512 on this machine";
    cap_ = std::make_unique<rp::test::LevelCap>(SimdLevel::avx512);
    if (!nonzero_lists()) GTEST_SKIP() << "no AVX-512 VBMI2 (vector compress) on this machine";
  }
  std::unique_ptr<rp::test::LevelCap> cap_;

  static void expect_same(const std::vector<int16_t>& block, const std::string& where) {
    const Walked ref = by_masks(block), fast = by_lists(block);
    ASSERT_EQ(fast.values.size(), ref.values.size()) << where;
    for (size_t i = 0; i < ref.values.size(); ++i)
      ASSERT_EQ(fast.values[i], ref.values[i]) << where << ", nonzero value " << i;
    ASSERT_EQ(fast.tail, ref.tail) << where;
  }
};

TEST_F(NonzeroLists, EveryShortLengthAndDensity) {
  std::mt19937_64 rng(1414);
  for (size_t len = 0; len <= 200; ++len)
    for (uint64_t per_mille : {0, 20, 300, 900, 1000})
      expect_same(random_block(rng, len, per_mille),
                  "length " + std::to_string(len) + ", density " + std::to_string(per_mille));
}

// Lengths around the list span and its multiples, where one list ends and the next begins.
TEST_F(NonzeroLists, BlocksAcrossListSpans) {
  std::mt19937_64 rng(77);
  for (int32_t spans : {1, 2, 3})
    for (int32_t off : {-33, -32, -31, -1, 0, 1, 31, 32, 33})
      for (uint64_t per_mille : {5, 500, 1000}) {
        const size_t len = static_cast<size_t>(spans * kListSpan + off);
        expect_same(random_block(rng, len, per_mille),
                    "length " + std::to_string(len) + ", density " + std::to_string(per_mille));
      }
}

// Zero runs longer than a list span and than 65535, with values only at the edges.
TEST_F(NonzeroLists, LongZeroRuns) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, int16_t>> values;  // position, value
    size_t len;
  };
  const Case cases[] = {
      {"all zeros", {}, 300000},
      {"first and last", {{0, 5}, {299999, -5}}, 300000},
      {"one after a run of 70000", {{70000, -32768}}, 140001},
      {"last of its span, first of the next", {{1023, 1}, {1024, -1}, {4095, 2}}, 4096},
  };
  for (const Case& k : cases) {
    std::vector<int16_t> block(k.len, 0);
    for (auto [p, v] : k.values) block[p] = v;
    expect_same(block, k.name);
  }
}

}  // namespace
}  // namespace rp::wsq
