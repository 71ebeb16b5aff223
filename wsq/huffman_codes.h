// Canonical Huffman codes from a table's code-length counts (ITU-T T.81, Annex C), shared by
// the decoder (decoding tables) and the encoder (code table by symbol).
#pragma once

#include <array>
#include <cstdint>

#include "wsq/tables.h"

namespace rp::wsq {

// The symbols of the coded blocks, shared by the encoder and the decoder:
//   1 .. 100     a run of that many zero coefficients
//   101 / 102    a positive / negative value whose magnitude follows in 8 bits
//   103 / 104    the same with 16 bits
//   105 / 106    a run of zeros whose length follows in 8 / 16 bits
//   107 .. 254   the value symbol - 180 (-73 .. 74)
// 0 and 255 are never coded.
inline constexpr int kFirstRunSymbol = 1;
inline constexpr int kLastRunSymbol = 100;
inline constexpr int kPositive8Symbol = 101;
inline constexpr int kNegative8Symbol = 102;
inline constexpr int kPositive16Symbol = 103;
inline constexpr int kNegative16Symbol = 104;
inline constexpr int kRun8Symbol = 105;
inline constexpr int kRun16Symbol = 106;
inline constexpr int kFirstValueSymbol = 107;
inline constexpr int kLastValueSymbol = 254;
inline constexpr int kValueSymbolOffset = 180;  // a value's symbol is the value + 180

struct HuffCode {
  int16_t size = 0;   // code length in bits; 0 ends the list (or: symbol has no code)
  uint32_t code = 0;  // the code's bits, right-aligned
};

// Sizes and codes in code order: up to 257 codes plus the end mark.
using HuffCodeTable = std::array<HuffCode, kMaxHuffValues + 1>;
// Sizes and codes indexed by symbol value.
using CodeBySymbol = std::array<HuffCode, kMaxHuffValues>;

// Decoding tables indexed by code length 1 .. 16 (index 0 unused).
struct HuffDecodeTables {
  std::array<int32_t, kMaxHuffBits + 1> maxcode{};
  std::array<int32_t, kMaxHuffBits + 1> mincode{};
  std::array<int32_t, kMaxHuffBits + 1> valptr{};
};

// Lists huffbits[L - 1] codes of length L for L = 1 .. 16 and marks the end with size 0.
// Fails with -2 when the counts add up to more than 257 codes.
[[nodiscard]] int build_huffsizes(HuffCodeTable& table, int& num_codes, const uint8_t* huffbits);
void assign_huffcodes(HuffCodeTable& table);
void build_decode_tables(HuffDecodeTables& dec, const HuffCodeTable& table,
                         const uint8_t* huffbits);
// Entry s of the result holds the size and code of symbol s; symbols without a code have
// size 0.
void build_huffcode_table(CodeBySymbol& by_symbol, const HuffCodeTable& table, int num_codes,
                          const uint8_t* huffvalues);

}  // namespace rp::wsq
