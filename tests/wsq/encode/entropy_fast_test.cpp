// The encoder's fast entropy paths against their references, on seeded random inputs: the
// table design (sorted merging, counting sort) against the scans it replaces, the counting and
// coding of blocks by their nonzero values against the walk one coefficient at a time, at
// every instruction-set level present. A failure names its trial and parameters.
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

using rp::test::LevelCap;

std::vector<SimdLevel> fast_levels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel l : rp::test::levels_present())
    if (l != SimdLevel::scalar) levels.push_back(l);
  return levels;
}

// Count vectors of the shapes that stress the merge order: ties everywhere, mostly zeros, a
// single symbol, all 256 symbols, huge counts, and Fibonacci-like counts whose code lengths
// grow by one per symbol (past 16 and past 32).
enum class Shape { kTies, kSparse, kOne, kAll, kHuge, kFibonacci, kMixed, kCount };
const char* shape_name(Shape s) {
  static const char* const names[] = {"ties", "sparse", "one symbol", "all 256",
                                      "huge",  "Fibonacci", "mixed"};
  return names[static_cast<int>(s)];
}

SymbolCounts random_counts(std::mt19937_64& rng, Shape shape) {
  SymbolCounts c{};
  switch (shape) {
    case Shape::kTies:
      for (int s = 0; s < kReservedSymbol; ++s) c[s] = static_cast<int64_t>(rng() % 4);
      break;
    case Shape::kSparse:
      for (int s = 0; s < kReservedSymbol; ++s)
        if (rng() % 16 == 0) c[s] = 1 + static_cast<int64_t>(rng() % 50);
      break;
    case Shape::kOne:
      c[rng() % kReservedSymbol] = 1 + static_cast<int64_t>(rng() % 1000);
      break;
    case Shape::kAll:
      for (int s = 0; s < kReservedSymbol; ++s) c[s] = 1 + static_cast<int64_t>(rng() % 100000);
      break;
    case Shape::kHuge:
      // Large enough to reach high bits, small enough that all 257 add up without overflow.
      for (int s = 0; s < kReservedSymbol; ++s)
        if (rng() % 2) c[s] = static_cast<int64_t>(rng() >> 15) + (rng() % 2 ? 0 : (1ll << 48));
      break;
    case Shape::kFibonacci: {
      // Up to 60 symbols in random places, each count the sum of the two before (give or
      // take one, so that ties with merged subtrees happen too).
      const int n = 2 + static_cast<int>(rng() % 59);
      int64_t a = 1 + static_cast<int64_t>(rng() % 2), b = a + static_cast<int64_t>(rng() % 2);
      for (int i = 0; i < n; ++i) {
        int s;
        do s = static_cast<int>(rng() % kReservedSymbol); while (c[s] != 0);
        c[s] = a;
        const int64_t next = a + b + static_cast<int64_t>(rng() % 3) - 1;
        a = b;
        b = std::max<int64_t>(next, b);
      }
      break;
    }
    default:
      for (int s = 0; s < kReservedSymbol; ++s) {
        const uint64_t r = rng() % 8;
        c[s] = r < 3 ? 0 : r < 6 ? static_cast<int64_t>(rng() % 20)
                                 : static_cast<int64_t>(rng() % 5000000);
      }
  }
  return c;
}

std::string case_name(int trial, Shape shape) {
  return "trial " + std::to_string(trial) + " (" + shape_name(shape) + ")";
}

TEST(EntropyFast, CodeLengthsAndOrderMatchTheScans) {
  std::mt19937_64 rng(1401);
  int longest_seen = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const Shape shape = static_cast<Shape>(trial % static_cast<int>(Shape::kCount));
    SymbolCounts counts = random_counts(rng, shape);
    counts[kReservedSymbol] = 1;
    SymbolCounts fast_left = counts, ref_left = counts;
    CodeSizes fast, ref;
    find_huff_sizes(fast, fast_left);
    find_huff_sizes_reference(ref, ref_left);
    ASSERT_EQ(fast, ref) << case_name(trial, shape);
    ASSERT_EQ(fast_left, ref_left) << case_name(trial, shape);
    for (int s = 0; s < kReservedSymbol; ++s) longest_seen = std::max(longest_seen, ref[s]);

    std::array<uint8_t, kMaxHuffValues> fast_values, ref_values;
    const int fast_n = sort_code_sizes(fast_values, fast);
    const int ref_n = sort_code_sizes_reference(ref_values, ref);
    ASSERT_EQ(fast_n, ref_n) << case_name(trial, shape);
    ASSERT_EQ(fast_values, ref_values) << case_name(trial, shape);
  }
  EXPECT_GT(longest_seen, 40);  // the Fibonacci counts did reach past 32 bits
}

// The ordering also holds for code sizes that no tree gives: lengths out of range are left
// out by both.
TEST(EntropyFast, SymbolOrderOfAnyCodeSizes) {
  std::mt19937_64 rng(77);
  for (int trial = 0; trial < 2000; ++trial) {
    CodeSizes sizes;
    const int spread = 1 + static_cast<int>(rng() % 260);
    for (auto& c : sizes) c = static_cast<int32_t>(rng() % (spread + 2)) - 1;
    std::array<uint8_t, kMaxHuffValues> fast_values, ref_values;
    const int fast_n = sort_code_sizes(fast_values, sizes);
    const int ref_n = sort_code_sizes_reference(ref_values, sizes);
    ASSERT_EQ(fast_n, ref_n) << "trial " << trial << ", lengths below " << spread;
    ASSERT_EQ(fast_values, ref_values) << "trial " << trial << ", lengths below " << spread;
  }
}

// Whole tables: the fast levels give the reference's table, result included.
TEST(EntropyFast, TablesMatchAtEveryLevel) {
  std::mt19937_64 rng(9);
  for (int trial = 0; trial < 1500; ++trial) {
    const Shape shape = static_cast<Shape>(trial % static_cast<int>(Shape::kCount));
    const SymbolCounts counts = random_counts(rng, shape);
    EncHuffTable ref;
    int ref_ret;
    {
      LevelCap cap(SimdLevel::scalar);
      ref_ret = huff_table_from_counts(ref, counts);
    }
    for (SimdLevel level : fast_levels()) {
      LevelCap cap(level);
      EncHuffTable fast;
      const int ret = huff_table_from_counts(fast, counts);
      const std::string where = case_name(trial, shape) + " at " + simd_level_name(level);
      ASSERT_EQ(ret, ref_ret) << where;
      ASSERT_EQ(fast.huffbits, ref.huffbits) << where;
      ASSERT_EQ(fast.huffvalues, ref.huffvalues) << where;
      ASSERT_EQ(fast.num_codes, ref.num_codes) << where;
      for (int s = 0; s < kMaxHuffValues; ++s) {
        ASSERT_EQ(fast.codes[s].size, ref.codes[s].size) << where << ", symbol " << s;
        ASSERT_EQ(fast.codes[s].code, ref.codes[s].code) << where << ", symbol " << s;
      }
    }
  }
}

// Blocks built from pieces: zero runs at every edge (1, 63 .. 65 around a word of 64
// coefficients, 100 / 101, 255 / 256, 65535 / 65536, 131070 / 131071) and values at every
// escape edge (±73 .. ±75, ±255, ±256, 32767, -32768), among short runs and small values.
std::vector<int16_t> random_block(std::mt19937_64& rng, bool long_runs) {
  static const int32_t kEdgeRuns[] = {1,   2,   63,  64,    65,    100,    101,   127,
                                      128, 255, 256, 257,   300,   1000,   65534, 65535,
                                      65536, 65537, 131070, 131071};
  static const int kEdgeValues[] = {1,   -1,  2,    -2,    72,     -72,   73,  -73, 74,
                                    -74, 75,  -75,  76,    254,    -254,  255, -255, 256,
                                    -256, 257, -257, 1000, -1000, 32767, -32767, -32768};
  std::vector<int16_t> block;
  const size_t target = long_runs ? 1 + rng() % 300000 : rng() % 3000;
  const uint64_t density = rng() % 10;  // how often a piece is a value rather than zeros
  while (block.size() < target) {
    if (rng() % 10 < density) {
      const uint64_t r = rng() % 8;
      block.push_back(static_cast<int16_t>(
          r < 5 ? static_cast<int>(rng() % 31) - 15
                : r < 7 ? kEdgeValues[rng() % std::size(kEdgeValues)]
                        : static_cast<int16_t>(rng())));
      if (block.back() == 0) block.back() = 1;
    } else {
      int32_t n = 1 + static_cast<int32_t>(rng() % 8);
      if (rng() % 4 == 0) {
        n = kEdgeRuns[rng() % std::size(kEdgeRuns)];
        if (!long_runs) n = std::min(n, 1000);
      }
      block.insert(block.end(), static_cast<size_t>(n), int16_t{0});
    }
  }
  // Cut anywhere: the end may fall inside a run or a word of 64.
  block.resize(std::min(block.size(), target));
  return block;
}

TEST(EntropyFast, CountsMatchTheWalkAtEveryLevel) {
  std::mt19937_64 rng(2026);
  for (int trial = 0; trial < 1200; ++trial) {
    const bool long_runs = trial % 10 == 0;
    const std::vector<int16_t> block = random_block(rng, long_runs);
    const int32_t len = static_cast<int32_t>(block.size());
    SymbolCounts ref{};
    ref[kReservedSymbol] = 5;  // left alone by both
    SymbolCounts start = ref;
    count_block_reference(ref, block.data(), len);
    for (SimdLevel level : fast_levels()) {
      LevelCap cap(level);
      SymbolCounts fast = start;
      count_block(fast, block.data(), len);
      ASSERT_EQ(fast, ref) << "trial " << trial << ", length " << len << " at "
                           << simd_level_name(level);
    }
  }
}

struct Coded {
  int ret = 0;
  int32_t len = -1;
  std::vector<uint8_t> out;
};

Coded code_at(SimdLevel level, const std::vector<int16_t>& block, int32_t capacity,
              int max_coeff, int max_zrun, const CodeBySymbol& codes) {
  LevelCap cap(level);
  Coded c{0, -1, std::vector<uint8_t>(static_cast<size_t>(capacity) + 16, 0xEE)};
  c.ret = compress_block(c.out.data(), c.len, capacity, block.data(),
                         static_cast<int32_t>(block.size()), max_coeff, max_zrun, codes);
  return c;
}

// Random code tables: lengths 1 .. 16, any bits (0xFF bytes and all-ones codes come often),
// and at times stray bits above a code's length, which the coder must ignore.
CodeBySymbol random_codes(std::mt19937_64& rng) {
  CodeBySymbol codes{};
  const bool stray = rng() % 4 == 0;
  for (int s = 1; s < 255; ++s) {
    const int size = 1 + static_cast<int>(rng() % 16);
    uint32_t code = static_cast<uint32_t>(rng());
    if (rng() % 3 == 0) code = 0xFFFFFFFFu;
    if (!stray) code &= (1u << size) - 1;
    codes[s] = {static_cast<int16_t>(size), code};
  }
  return codes;
}

// Coding: the bytes, the length, the overflow result and the untouched room past the
// capacity, with the encoder's own tables, random tables and other direct limits.
TEST(EntropyFast, CodedBytesMatchTheByteWriterAtEveryLevel) {
  std::mt19937_64 rng(515);
  for (int trial = 0; trial < 1500; ++trial) {
    const std::vector<int16_t> block = random_block(rng, trial % 25 == 0);
    const int32_t len = static_cast<int32_t>(block.size());
    CodeBySymbol codes;
    int max_coeff = kMaxHuffCoeff, max_zrun = kMaxHuffZeroRun;
    if (trial % 3 == 0) {
      codes = random_codes(rng);
      if (trial % 2 == 0) {
        max_coeff = 1 + static_cast<int>(rng() % kMaxHuffCoeff);
        max_zrun = static_cast<int>(rng() % (kMaxHuffZeroRun + 1));
      }
    } else {
      EncHuffTable table;
      ASSERT_EQ(generate_huff_table(table, block.data(), &len, 1), 0);
      codes = table.codes;
    }
    const int32_t ample = 8 * len + 64;
    const Coded whole = code_at(SimdLevel::scalar, block, ample, max_coeff, max_zrun, codes);
    ASSERT_EQ(whole.ret, 0);
    // Room to spare, exactly enough, and short by a little or by a lot.
    const int32_t need = whole.len;
    const int32_t capacities[] = {ample, need, std::max(0, need - 1 - int32_t(rng() % 12)),
                                  static_cast<int32_t>(rng() % (need + 1))};
    for (int32_t capacity : capacities) {
      const Coded ref = code_at(SimdLevel::scalar, block, capacity, max_coeff, max_zrun, codes);
      for (SimdLevel level : fast_levels()) {
        const Coded fast = code_at(level, block, capacity, max_coeff, max_zrun, codes);
        const std::string where = "trial " + std::to_string(trial) + ", length " +
                                  std::to_string(len) + ", capacity " +
                                  std::to_string(capacity) + ", limits " +
                                  std::to_string(max_coeff) + "/" + std::to_string(max_zrun) +
                                  " at " + simd_level_name(level);
        ASSERT_EQ(fast.ret, ref.ret) << where;
        ASSERT_EQ(fast.len, ref.len) << where;
        ASSERT_EQ(fast.out, ref.out) << where;
      }
      EXPECT_TRUE(std::all_of(ref.out.begin() + capacity, ref.out.end(),
                              [](uint8_t b) { return b == 0xEE; }));
    }
  }
}

}  // namespace
}  // namespace rp::wsq
