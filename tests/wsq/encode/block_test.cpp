// Block coding: symbols, extra bits, stuffing and padding.
#include "wsq/enc_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/capture.h"
#include "wsq/enc_huffman.h"
#include "wsq/simd.h"

using namespace rp::wsq;

namespace {

std::vector<uint8_t> code(const std::vector<int16_t>& block, const CodeBySymbol& codes,
                          int32_t capacity = 1 << 20) {
  std::vector<uint8_t> out(static_cast<size_t>(capacity), 0xEE);
  int32_t n = -1;
  EXPECT_EQ(compress_block(out.data(), n, capacity, block.data(),
                           static_cast<int32_t>(block.size()), 74, 100, codes),
            0);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Every symbol's code is its own value in 8 bits, so the output reads symbol by symbol.
CodeBySymbol byte_codes() {
  CodeBySymbol c{};
  for (int s = 1; s < 255; ++s) c[s] = {8, static_cast<uint32_t>(s)};
  return c;
}

}  // namespace

TEST(CompressBlock, BitsStuffingAndPadding) {
  CodeBySymbol c{};
  c[185] = {1, 0b0};    // +5
  c[2] = {2, 0b10};     // two zeros
  c[179] = {3, 0b110};  // -1
  c[181] = {4, 0b1111}; // +1
  c[182] = {8, 0xFF};   // +2
  struct Case {
    const char* name;
    std::vector<int16_t> block;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty block", {}, {}},
      {"0 10 110 and two padding bits", {5, 0, 0, -1}, {0x5B}},
      {"a full 0xFF byte is stuffed", {2}, {0xFF, 0x00}},
      {"padding that completes 0xFF is stuffed", {1}, {0xFF, 0x00}},
      {"byte boundary: no padding byte", {5, 5, 5, 5, 5, 5, 5, 5}, {0x00}},
      {"stuffing mid-block", {1, 1, 5}, {0xFF, 0x00, 0x7F}},
  };
  for (const Case& k : cases) EXPECT_EQ(code(k.block, c), k.bytes) << k.name;
}

TEST(CompressBlock, EscapeSymbols) {
  const std::vector<int16_t> z150(150, 0), z300(300, 0), z65535(65535, 0), z65536(65536, 0);
  struct Case {
    const char* name;
    std::vector<int16_t> block;
    std::vector<uint8_t> bytes;  // symbol, then its extra bits
  };
  const Case cases[] = {
      {"75", {75}, {101, 0x4B}},
      {"-74", {-74}, {102, 0x4A}},
      {"74 and -73 are direct", {74, -73}, {254, 107}},
      {"256 and -32768", {256, -32768}, {103, 0x01, 0x00, 104, 0x80, 0x00}},
      {"run of 100 is direct", std::vector<int16_t>(100, 0), {100}},
      {"150 zeros", z150, {105, 0x96}},
      {"300 zeros", z300, {106, 0x01, 0x2C}},
      {"65535 zeros", z65535, {106, 0xFF, 0x00, 0xFF, 0x00}},
      {"65536 zeros", z65536, {106, 0xFF, 0x00, 0xFF, 0x00, 1}},
  };
  for (const Case& k : cases) EXPECT_EQ(code(k.block, byte_codes()), k.bytes) << k.name;
}

// A block that does not fit the scratch buffer fails instead of writing past it.
TEST(CompressBlock, OverflowFails) {
  const std::vector<int16_t> block = {300, 300, 300};  // 3 bytes each
  std::vector<uint8_t> out(12, 0xEE);
  int32_t n = -1;
  rp::test::DiagCapture cap;
  EXPECT_EQ(compress_block(out.data(), n, 8, block.data(), 3, 74, 100, byte_codes()), -33);
  EXPECT_EQ(n, 9);  // the length it would have
  EXPECT_EQ(out[8], 0xEE);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(compress_block(out.data(), n, 9, block.data(), 3, 74, 100, byte_codes()), 0);
  EXPECT_EQ(n, 9);
}

// By table, eight bytes at a time (every level above scalar) and byte by byte (scalar) give
// the same bytes, lengths and overflow results: random blocks (sparse to dense, small to 16-bit
// values, all-ones codes excluded as the encoder's tables do) coded with the table made from
// them, into room that is ample, tight or short; nothing is written past the room.
TEST(CompressBlock, FastCoderMatchesByteWriter) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<int16_t> block(1 + rng() % 3000);
    const uint32_t zeros = rng() % 10, wide = rng() % 4;
    for (auto& v : block) {
      const uint32_t r = rng() % 10;
      if (r < zeros) v = 0;
      else if (rng() % 8 < wide) v = static_cast<int16_t>(rng());
      else v = static_cast<int16_t>(static_cast<int>(rng() % 31) - 15);
    }
    if (rng() % 5 == 0) std::fill(block.begin(), block.begin() + block.size() / 2, int16_t{0});
    EncHuffTable table;
    const int32_t lens[1] = {static_cast<int32_t>(block.size())};
    ASSERT_EQ(generate_huff_table(table, block.data(), lens, 1), 0);
    int32_t need = 0;
    {
      std::vector<uint8_t> big(1 << 16);
      const SimdLevel old = set_simd_cap(SimdLevel::scalar);
      ASSERT_EQ(compress_block(big.data(), need, static_cast<int32_t>(big.size()), block.data(),
                               lens[0], kMaxHuffCoeff, kMaxHuffZeroRun, table.codes),
                0);
      set_simd_cap(old);
    }
    const int32_t capacity =
        rng() % 3 == 0 ? need : std::max<int32_t>(0, need - static_cast<int32_t>(rng() % 9));
    struct Result {
      int ret;
      int32_t len;
      std::vector<uint8_t> out;
    };
    auto run = [&](SimdLevel cap) {
      const SimdLevel old = set_simd_cap(cap);
      Result r{0, -1, std::vector<uint8_t>(static_cast<size_t>(capacity) + 8, 0xEE)};
      r.ret = compress_block(r.out.data(), r.len, capacity, block.data(), lens[0], kMaxHuffCoeff,
                             kMaxHuffZeroRun, table.codes);
      set_simd_cap(old);
      return r;
    };
    const Result slow = run(SimdLevel::scalar), fast = run(simd_best_level());
    ASSERT_EQ(slow.ret, fast.ret) << "trial " << trial;
    ASSERT_EQ(slow.len, fast.len) << "trial " << trial;
    ASSERT_EQ(slow.out, fast.out) << "trial " << trial;
    EXPECT_TRUE(std::all_of(fast.out.begin() + capacity, fast.out.end(),
                            [](uint8_t b) { return b == 0xEE; }));
  }
}
