// Block coding with every limit of direct coding the coder accepts, down to none at all: the
// tables the fast levels build per block give the byte-at-a-time coder's bytes. Every symbol
// has a code, so any limit can be coded.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wsq/enc_block.h"
#include "wsq/enc_huffman.h"
#include "tests/wsq/exact/exact_helpers.h"

namespace rp::wsq {
namespace {

// Runs of 1 .. 300 zeros between values of -300 .. 300, so that both sides of every limit and
// of the table's reach (255) come up.
std::vector<int16_t> block_across_limits(std::mt19937_64& rng) {
  std::vector<int16_t> block;
  for (int k = 0; k < 400; ++k) {
    if (rng() % 2) block.insert(block.end(), 1 + rng() % 300, int16_t{0});
    int v = static_cast<int>(rng() % 601) - 300;
    if (rng() % 2) v = static_cast<int>(rng() % 9) - 4;
    block.push_back(static_cast<int16_t>(v == 0 ? 1 : v));
  }
  return block;
}

// Codes of 2 .. 13 bits with no all-ones code, for every symbol.
CodeBySymbol every_symbol_coded(std::mt19937_64& rng) {
  CodeBySymbol codes{};
  for (int s = 1; s < kReservedSymbol; ++s) {
    const int size = 2 + static_cast<int>(rng() % 12);
    codes[s] = {static_cast<int16_t>(size),
                static_cast<uint32_t>(rng()) & ((1u << (size - 1)) - 1)};
  }
  return codes;
}

std::vector<uint8_t> code_at(SimdLevel level, const std::vector<int16_t>& block, int max_coeff,
                             int max_zrun, const CodeBySymbol& codes) {
  rp::test::LevelCap cap(level);
  std::vector<uint8_t> out(8 * block.size() + 64);
  int32_t len = -1;
  EXPECT_EQ(compress_block(out.data(), len, static_cast<int32_t>(out.size()), block.data(),
                           static_cast<int32_t>(block.size()), max_coeff, max_zrun, codes),
            0);
  out.resize(static_cast<size_t>(std::max(len, 0)));
  return out;
}

TEST(BlockLimits, EveryLimitCodesAsTheByteWriterDoes) {
  std::mt19937_64 rng(2414);
  const int coeff_limits[] = {-3, 0, 1, 2, 37, 73, kMaxHuffCoeff};
  const int zrun_limits[] = {-1, 0, 1, 2, 50, 99, kMaxHuffZeroRun};
  for (int max_coeff : coeff_limits)
    for (int max_zrun : zrun_limits) {
      const std::vector<int16_t> block = block_across_limits(rng);
      const CodeBySymbol codes = every_symbol_coded(rng);
      const std::vector<uint8_t> ref = code_at(SimdLevel::scalar, block, max_coeff, max_zrun,
                                               codes);
      for (SimdLevel level : rp::test::vector_levels())
        ASSERT_EQ(code_at(level, block, max_coeff, max_zrun, codes), ref)
            << "limits " << max_coeff << "/" << max_zrun << " at " << simd_level_name(level);
    }
}

}  // namespace
}  // namespace rp::wsq
