/*
 * Builds canonical Huffman codes from the 16 per-length code counts. build_huffsizes lists each
 * code's length in code order and ends the list with size 0; assign_huffcodes then numbers the
 * codes, stopping on that end mark, so it must run after build_huffsizes. From the numbered list,
 * build_decode_tables derives the per-length ranges the decoder uses, and build_huffcode_table
 * re-indexes the list by symbol for the encoder.
 */
#include "wsq/huffman_codes.h"

#include "wsq/errors.h"


namespace rp::wsq {

int build_huffsizes(HuffCodeTable& table, int& num_codes, const uint8_t* huffbits) {
  table = HuffCodeTable{};
  int total = 0;
  for (int i = 0; i < kMaxHuffBits; ++i) total += huffbits[i];
  // The end mark goes at table[total], so 257 codes still fit the 258 entries.
  if (total > kMaxHuffValues) {
    return RP_WSQ_FAIL(kTooManyHuffCodes, total, kMaxHuffValues);
  }
  int k = 0;
  for (int len = 1; len <= kMaxHuffBits; ++len)
    for (int j = 0; j < huffbits[len - 1]; ++j) table[k++].size = static_cast<int16_t>(len);
  table[k].size = 0;
  num_codes = k;
  return 0;
}

void assign_huffcodes(HuffCodeTable& table) {
  int k = 0;
  uint32_t code = 0;
  int size = table[0].size;
  // All counts zero: the list is only the end mark and no code is assigned.
  if (size == 0) return;
  for (;;) {
    do {
      table[k].code = code;
      ++code;
      ++k;
    } while (table[k].size == size);
    if (table[k].size == 0) return;
    // Each extra bit of length doubles the next code. For example, sizes 2, 2, 3 give the codes 00
    // and 01, then 2 shifted once, which is 100.
    do {
      code <<= 1;
      ++size;
    } while (table[k].size != size);
  }
}

void build_decode_tables(HuffDecodeTables& dec, const HuffCodeTable& table,
                         const uint8_t* huffbits) {
  dec = HuffDecodeTables{};
  int p = 0;
  for (int len = 1; len <= kMaxHuffBits; ++len) {
    if (huffbits[len - 1] == 0) {
      // A length with no codes gets maxcode -1, so no code of that length can match.
      dec.maxcode[len] = -1;
      continue;
    }
    dec.valptr[len] = p;
    dec.mincode[len] = static_cast<int32_t>(table[p].code);
    p += huffbits[len - 1];
    dec.maxcode[len] = static_cast<int32_t>(table[p - 1].code);
  }
}

void build_huffcode_table(CodeBySymbol& by_symbol, const HuffCodeTable& table, int num_codes,
                          const uint8_t* huffvalues) {
  by_symbol = CodeBySymbol{};
  for (int k = 0; k < num_codes; ++k) by_symbol[huffvalues[k]] = table[k];
}

}  // namespace rp::wsq
