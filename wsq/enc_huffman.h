// Huffman tables of the encoder: symbols counted from quantized blocks, optimal code
// lengths (ITU-T T.81, Annex K), limited to 16 bits, canonical codes.
//
// Symbols 0 .. 255 are the coefficient alphabet; symbol 256 is reserved during construction
// (count 1, never coded) so that no real symbol receives the all-ones code.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wsq/huffman_codes.h"
#include "wsq/tables.h"

namespace rp::wsq {

inline constexpr int kMaxHuffCoeff = 74;    // largest coefficient coded directly
inline constexpr int kMaxHuffZeroRun = 100;    // longest zero run coded directly
static_assert(kMaxHuffZeroRun <= kLastRunSymbol);
static_assert(kValueSymbolOffset - (kMaxHuffCoeff - 1) == kFirstValueSymbol &&
              kValueSymbolOffset + kMaxHuffCoeff == kLastValueSymbol);
inline constexpr int kReservedSymbol = 256;
inline constexpr int kNumSymbols = 257;     // 0 .. 255 and the reserved one
// Before limiting, a code can be as long as there are symbols to merge (a Fibonacci-like
// distribution gives one level per symbol), so the length arrays cover every length a
// 257-symbol tree can have and nothing can index past them.
inline constexpr int kMaxCodeLength = kNumSymbols - 1;

using SymbolCounts = std::array<int64_t, kNumSymbols>;
using CodeSizes = std::array<int32_t, kNumSymbols>;
using LengthCounts = std::array<int32_t, kMaxCodeLength>;  // entry i: codes of length i + 1

// A finished table: what the DHT segment stores and the coder's code per symbol.
struct EncHuffTable {
  std::array<uint8_t, kMaxHuffBits> huffbits{};
  std::array<uint8_t, kMaxHuffValues> huffvalues{};
  int num_codes = 0;
  CodeBySymbol codes{};
};

// Walks a block as the coder sees it: on_value(v) for each nonzero coefficient, on_run(n)
// for each run of n zeros. A run ends at a nonzero value, at the block's end, or at 65535
// zeros (the next zero starts a new run).
template <class OnRun, class OnValue>
void walk_block(const int16_t* block, int32_t len, OnRun&& on_run, OnValue&& on_value) {
  constexpr int32_t kMaxRun = 65535;
  int32_t i = 0;
  while (i < len) {
    const int v = block[i];
    if (v != 0) {
      on_value(v);
      ++i;
      continue;
    }
    // A run of zeros: up to the next nonzero value, the block's end or 65535 zeros; four
    // coefficients at a time while they are all zero.
    const int32_t limit = len - i < kMaxRun ? len : i + kMaxRun;
    int32_t j = i + 1;
    for (uint64_t four; j + 4 <= limit; j += 4) {
      std::memcpy(&four, block + j, sizeof four);
      if (four) break;
    }
    while (j < limit && block[j] == 0) ++j;
    on_run(j - i);
    i = j;
  }
}

// Bit k of the result is set when p[k] != 0, for k < 64.
inline uint64_t nonzero_mask64(const int16_t* p) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    zeros |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(z))} << (16 * k);
  }
  return ~zeros;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= uint64_t{p[k] != 0} << k;
  return mask;
#endif
}

// The same walk seen from the nonzero values, which are found 64 coefficients at a time:
// on_value(zeros, v) for each nonzero coefficient v, where zeros counts the zero coefficients
// since the previous nonzero one (or the block's start); both are 64-bit, ready to index
// tables. Returns the zeros after the last nonzero coefficient. split_zeros turns a count
// of zeros into the coder's runs.
template <class OnValue>
int32_t walk_values(const int16_t* block, int32_t len, OnValue&& on_value) {
  int64_t last = -1;
  const auto visit = [&](uint64_t mask, int64_t base) {
    for (; mask != 0; mask &= mask - 1) {
      const int64_t p = base + std::countr_zero(mask);
      on_value(p - last - 1, int64_t{block[p]});
      last = p;
    }
  };
  int32_t base = 0;
  for (; len - base >= 64; base += 64) visit(nonzero_mask64(block + base), base);
  uint64_t mask = 0;
  for (int32_t k = 0; k < len - base; ++k) mask |= uint64_t{block[base + k] != 0} << k;
  visit(mask, base);
  return len > 0 ? static_cast<int32_t>(len - last - 1) : 0;
}

// The same walk through lists of the nonzero values, made kListSpan coefficients at a time with
// vector compress instructions (AVX-512 with VBMI2): the zeros before each value and the value,
// handed to on_value in order. Taken where nonzero_lists() says so; walk_values is the path
// everywhere else and gives the same calls.
inline constexpr int32_t kListSpan = 1024;
inline constexpr int32_t kListSlack = 32;  // the lists are written a vector at a time
bool nonzero_lists();
// Lists the nonzero coefficients of block[begin, end) (at most kListSpan of them) into
// zeros[] and values[] (each kListSpan + kListSlack long): the zeros since the nonzero one at
// `last` (-1 for none), which is moved to the last one listed. Returns how many were listed.
// Only where nonzero_lists() is true.
int32_t list_nonzeros(const int16_t* block, int32_t begin, int32_t end, int64_t& last,
                      int32_t* zeros, int16_t* values);

template <class OnValue>
int32_t walk_listed(const int16_t* block, int32_t len, OnValue&& on_value) {
  alignas(64) int32_t zeros[kListSpan + kListSlack];
  alignas(64) int16_t values[kListSpan + kListSlack];
  int64_t last = -1;
  for (int32_t begin = 0; begin < len; begin += kListSpan) {
    const int32_t end = len - begin > kListSpan ? begin + kListSpan : len;
    const int32_t n = list_nonzeros(block, begin, end, last, zeros, values);
    for (int32_t i = 0; i < n; ++i) on_value(int64_t{zeros[i]}, int64_t{values[i]});
  }
  return len > 0 ? static_cast<int32_t>(len - last - 1) : 0;
}

// What the fast walks count and code by table: fewer than 256 zeros before a value of
// -255 .. 255; anything else goes by symbol.
inline constexpr int kTableZeros = 256;
inline constexpr int kTableValue = 255;
inline bool by_table(int64_t zeros, int64_t v) {
  return (static_cast<uint64_t>(zeros) < kTableZeros) &
         (static_cast<uint64_t>(v + kTableValue) <= 2 * kTableValue);
}

// The runs walk_block reports for `zeros` zeros in a row: runs of 65535 while more remain,
// then the rest.
template <class OnRun>
void split_zeros(int32_t zeros, OnRun&& on_run) {
  constexpr int32_t kMaxRun = 65535;
  for (; zeros > kMaxRun; zeros -= kMaxRun) on_run(kMaxRun);
  if (zeros > 0) on_run(zeros);
}

// Adds the symbols of one block to counts (counts[256] is left alone). Runs of zeros end at
// a nonzero value, at the block's end, or at 65535 zeros. Above the scalar level the block is
// walked by its nonzero values into counters by run length and by value; at the scalar level
// count_block_reference does the counting.
void count_block(SymbolCounts& counts, const int16_t* block, int32_t len);
// The same, one symbol at a time along walk_block: the reference of count_block.
void count_block_reference(SymbolCounts& counts, const int16_t* block, int32_t len);

// Optimal code lengths from counts (consumed). Ties go to the higher symbol. The symbols in
// play are kept sorted, each merged pair put back in its place; find_huff_sizes_reference
// scans all of them for every merge and gives the same lengths.
void find_huff_sizes(CodeSizes& codesize, SymbolCounts& counts);
void find_huff_sizes_reference(CodeSizes& codesize, SymbolCounts& counts);
// Number of codes per length for symbols 0 .. 255; adjust is set when a code is longer
// than 16 bits.
void find_num_huff_sizes(LengthCounts& bits, bool& adjust, const CodeSizes& codesize);
// Limits lengths to 16 and removes the reserved symbol's code from the longest length.
void sort_huffbits(LengthCounts& bits);
// Symbols 0 .. 255 ordered by their unlimited code length, then by value; returns how many
// have a code. A counting sort; sort_code_sizes_reference scans every length for every
// symbol and gives the same order.
[[nodiscard]] int sort_code_sizes(std::array<uint8_t, kMaxHuffValues>& huffvalues,
                                  const CodeSizes& codesize);
[[nodiscard]] int sort_code_sizes_reference(std::array<uint8_t, kMaxHuffValues>& huffvalues,
                                            const CodeSizes& codesize);

// The whole construction from counts of symbols 0 .. 255 (counts[256] is set to 1 here), with
// the reference procedures at the scalar level.
// Returns 0, or kEncoderCodeUnusable (-1) when a code fails the check (empty or all ones).
[[nodiscard]] int huff_table_from_counts(EncHuffTable& table, SymbolCounts counts);

// Table from one block, or from two blocks that lie back to back (the second starts at
// block + lens[0]).
[[nodiscard]] int generate_huff_table(EncHuffTable& table, const int16_t* block,
                                      const int32_t* lens, int num_blocks);

}  // namespace rp::wsq
