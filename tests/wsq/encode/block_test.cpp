// Block coding: symbols, extra bits, stuffing and padding.
#include "wsq/enc_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/capture.h"
#include "wsq/enc_huffman.h"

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
