// Huffman table construction of the encoder.
#include "wsq/enc_huffman.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rp::wsq;

namespace {

std::vector<uint8_t> values_of(const EncHuffTable& t) {
  return {t.huffvalues.begin(), t.huffvalues.begin() + t.num_codes};
}
std::vector<uint8_t> bits_of(const EncHuffTable& t) {
  return {t.huffbits.begin(), t.huffbits.end()};
}

// The checks a usable table passes: codes only for counted symbols, lengths 1 .. 16, no
// all-ones code, a prefix code (Kraft sum below 1, the all-ones code of the longest length
// left free).
void expect_sound(const EncHuffTable& t, const SymbolCounts& counts) {
  int occurring = 0;
  double kraft = 0.0;
  for (int s = 0; s < kReservedSymbol; ++s) {
    const HuffCode& c = t.codes[s];
    if (counts[s] == 0) {
      EXPECT_EQ(c.size, 0) << "symbol " << s;
      continue;
    }
    ++occurring;
    ASSERT_GE(c.size, 1) << "symbol " << s;
    ASSERT_LE(c.size, 16) << "symbol " << s;
    EXPECT_NE(c.code, (1u << c.size) - 1) << "symbol " << s;
    kraft += 1.0 / double(1u << c.size);
  }
  EXPECT_EQ(t.num_codes, occurring);
  if (occurring) {
    EXPECT_LT(kraft, 1.0);
  }
}

}  // namespace

// Counts 5 for +1 (181), 3 for one zero (1), 1 for -1 (179): the reserved symbol merges
// with 179 (equal counts: the higher symbol first), then with 1, then with 181.
TEST(HuffmanTable, WorkedExample) {
  SymbolCounts counts{};
  counts[181] = 5;
  counts[1] = 3;
  counts[179] = 1;
  counts[kReservedSymbol] = 1;
  SymbolCounts consumed = counts;
  CodeSizes sizes;
  find_huff_sizes(sizes, consumed);
  EXPECT_EQ(sizes[181], 1);
  EXPECT_EQ(sizes[1], 2);
  EXPECT_EQ(sizes[179], 3);
  EXPECT_EQ(sizes[kReservedSymbol], 3);

  EncHuffTable t;
  ASSERT_EQ(huff_table_from_counts(t, counts), 0);
  EXPECT_EQ(bits_of(t), (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(values_of(t), (std::vector<uint8_t>{181, 1, 179}));
  EXPECT_EQ(t.codes[181].code, 0b0u);
  EXPECT_EQ(t.codes[1].code, 0b10u);
  EXPECT_EQ(t.codes[179].code, 0b110u);
  EXPECT_EQ(t.codes[179].size, 3);
}

// Blocks as the coder meets them: what is counted, and the table that results.
TEST(HuffmanTable, FromBlocks) {
  struct Case {
    const char* name;
    std::vector<int16_t> block;
    std::vector<std::pair<int, int>> counts;  // symbol, count
  };
  const std::vector<int16_t> zeros65535(65535, 0), zeros65536(65536, 0);
  const Case cases[] = {
      {"empty block", {}, {}},
      {"one distinct symbol", {5, 5, 5}, {{185, 3}}},
      {"65535 zeros are one run", zeros65535, {{106, 1}}},
      {"65536 zeros are two runs", zeros65536, {{106, 1}, {1, 1}}},
      {"runs and escapes", {0, 0, 75, -74, 74, -73, 256, -256, 0, 0, 0},
       {{2, 1}, {101, 1}, {102, 1}, {254, 1}, {107, 1}, {103, 1}, {104, 1}, {3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SymbolCounts counts{};
    count_block(counts, c.block.data(), static_cast<int32_t>(c.block.size()));
    SymbolCounts want{};
    for (auto [s, n] : c.counts) want[s] = n;
    EXPECT_EQ(counts, want);

    EncHuffTable t;
    const int32_t len = static_cast<int32_t>(c.block.size());
    ASSERT_EQ(generate_huff_table(t, c.block.data(), &len, 1), 0);
    expect_sound(t, want);
    if (c.counts.size() == 1) {
      // A lone symbol gets the one-bit code 0.
      const int s = c.counts[0].first;
      EXPECT_EQ(t.codes[s].size, 1);
      EXPECT_EQ(t.codes[s].code, 0u);
    }
    if (c.counts.empty()) {
      EXPECT_EQ(bits_of(t), std::vector<uint8_t>(16, 0));
    }
  }
}

// Table 1 counts two blocks that lie back to back.
TEST(HuffmanTable, TwoBlocks) {
  const std::vector<int16_t> sip = {1, 1, 0, -3, -3, 9};
  const int32_t lens[2] = {3, 3};
  EncHuffTable t;
  ASSERT_EQ(generate_huff_table(t, sip.data(), lens, 2), 0);
  // The second block's zero run (-3 starts after it) is separate from the first block's.
  for (int s : {181, 1, 177, 189}) EXPECT_GT(t.codes[s].size, 0) << s;
  EXPECT_EQ(t.num_codes, 4);
}

// Counts 1, 2, 3, 5, 8 ... (Fibonacci) give one code length per symbol: 30 symbols
// reach lengths past 16, 40 past 32 (the length arrays cover every possible length).
TEST(HuffmanTable, LengthLimiting) {
  for (int n : {20, 30, 40}) {
    SCOPED_TRACE(n);
    SymbolCounts counts{};
    int64_t a = 1, b = 2;
    for (int i = 0; i < n; ++i) {
      counts[107 + i] = a;
      const int64_t next = a + b;
      a = b;
      b = next;
    }
    SymbolCounts consumed = counts;
    consumed[kReservedSymbol] = 1;
    CodeSizes sizes;
    find_huff_sizes(sizes, consumed);
    int longest = 0;
    for (int s = 0; s < kReservedSymbol; ++s) longest = std::max(longest, sizes[s]);
    EXPECT_GE(longest, n - 1);

    EncHuffTable t;
    ASSERT_EQ(huff_table_from_counts(t, counts), 0);
    expect_sound(t, counts);
    int total = 0;
    for (int i = 0; i < 16; ++i) total += t.huffbits[i];
    EXPECT_EQ(total, n);
  }
}
