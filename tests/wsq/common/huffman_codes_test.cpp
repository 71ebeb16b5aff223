// Canonical Huffman codes from code-length counts.
#include "wsq/huffman_codes.h"

#include <gtest/gtest.h>

using namespace rp::wsq;

TEST(HuffmanCodes, CanonicalCodesAndDecodeTables) {
  // These are counts per code length, starting at length 1: no 1-bit codes, two 2-bit codes and
  // one 3-bit code.
  uint8_t huffbits[16] = {0, 2, 1};
  HuffCodeTable table;
  int n = -1;
  ASSERT_EQ(build_huffsizes(table, n, huffbits), 0);
  ASSERT_EQ(n, 3);
  // Canonical assignment gives 00 and 01 to the two 2-bit codes. The next code, 01 + 1 = 10,
  // shifted left once gives 100 for the 3-bit code, and table[3].size 0 ends the list.
  assign_huffcodes(table);
  EXPECT_EQ(table[0].size, 2);
  EXPECT_EQ(table[0].code, 0b00u);
  EXPECT_EQ(table[1].size, 2);
  EXPECT_EQ(table[1].code, 0b01u);
  EXPECT_EQ(table[2].size, 3);
  EXPECT_EQ(table[2].code, 0b100u);
  EXPECT_EQ(table[3].size, 0);

  HuffDecodeTables dec;
  build_decode_tables(dec, table, huffbits);
  // maxcode -1 marks a length with no codes. mincode[3] is 4, which is 0b100, and valptr[3] is 2,
  // the index of the first value with a 3-bit code.
  EXPECT_EQ(dec.maxcode[1], -1);
  EXPECT_EQ(dec.maxcode[2], 1);
  EXPECT_EQ(dec.mincode[3], 4);
  EXPECT_EQ(dec.valptr[3], 2);
  for (int len = 4; len <= 16; ++len) EXPECT_EQ(dec.maxcode[len], -1);

  const uint8_t values[3] = {2, 181, 101};
  CodeBySymbol by_symbol;
  // Values are paired with codes in table order, so 181, the second value, gets 01 and 101 gets
  // 100. Symbols without a code keep size 0.
  build_huffcode_table(by_symbol, table, n, values);
  EXPECT_EQ(by_symbol[181].size, 2);
  EXPECT_EQ(by_symbol[181].code, 1u);
  EXPECT_EQ(by_symbol[101].size, 3);
  EXPECT_EQ(by_symbol[101].code, 4u);
  EXPECT_EQ(by_symbol[0].size, 0);
}

TEST(HuffmanCodes, EmptyTableHasNoCodes) {
  uint8_t huffbits[16] = {};
  HuffCodeTable table;
  int n = -1;
  ASSERT_EQ(build_huffsizes(table, n, huffbits), 0);
  EXPECT_EQ(n, 0);
  assign_huffcodes(table);
  EXPECT_EQ(table[0].size, 0);
}

TEST(HuffmanCodes, TooManyCodesRefused) {
  uint8_t huffbits[16] = {};
  // 255 codes of length 16 plus 3 of length 15 make 258, one more than the 257 accepted. With 257
  // codes, the size-0 terminator sits at index 257.
  huffbits[15] = 255;
  huffbits[14] = 3;  // 258 codes
  HuffCodeTable table;
  int n = -1;
  EXPECT_EQ(build_huffsizes(table, n, huffbits), -2);
  huffbits[14] = 2;  // 257 codes fit
  EXPECT_EQ(build_huffsizes(table, n, huffbits), 0);
  EXPECT_EQ(n, 257);
  assign_huffcodes(table);
  EXPECT_EQ(table[257].size, 0);
}
