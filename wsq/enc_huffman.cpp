// Huffman table construction of the encoder (ITU-T T.81, Annex K: Figures K.1, K.3, K.4).
#include "wsq/enc_huffman.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 headers draw false warnings of uninitialized values where their forms
// are inlined into a function with its own target.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif
#define RIDGEPAK_NONZERO_LISTS 1
#endif

#include "wsq/errors.h"
#include "wsq/simd.h"

namespace rp::wsq {
namespace {

inline int value_symbol(int v) {
  if (v >= -(kMaxHuffCoeff - 1) && v <= kMaxHuffCoeff) return v + kValueSymbolOffset;
  if (v > 0) return v <= 255 ? kPositive8Symbol : kPositive16Symbol;
  return v >= -255 ? kNegative8Symbol : kNegative16Symbol;
}

inline int run_symbol(int32_t n) {
  if (n <= kMaxHuffZeroRun) return n;
  return n <= 255 ? kRun8Symbol : kRun16Symbol;
}

}  // namespace

#if defined(RIDGEPAK_NONZERO_LISTS)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,lzcnt")
#endif
namespace {

// 32 coefficients at a time: the nonzero ones and their positions compressed to the front of
// a vector each, the zeros before each one the difference of neighbouring positions.
int32_t list_nonzeros_avx512(const int16_t* block, int32_t begin, int32_t end, int64_t& last,
                             int32_t* zeros, int16_t* values) {
  const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                         18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                         3, 2, 1, 0);
  const __m512i one = _mm512_set1_epi32(1);
  int32_t n = 0;
  for (int32_t base = begin; base < end; base += 32) {
    const __mmask32 in = end - base >= 32 ? ~__mmask32{0} : (__mmask32{1} << (end - base)) - 1;
    const __m512i x = _mm512_maskz_loadu_epi16(in, block + base);
    const __mmask32 m = _mm512_test_epi16_mask(x, x);
    if (m == 0) continue;
    _mm512_storeu_si512(values + n, _mm512_maskz_compress_epi16(m, x));
    // Positions as 32-bit lanes; each one's predecessor is the lane before it, the first's
    // the last nonzero coefficient before this vector.
    const __m512i pos16 = _mm512_maskz_compress_epi16(m, lanes);
    const __m512i base32 = _mm512_set1_epi32(base);
    const __m512i lo = _mm512_add_epi32(
        _mm512_cvtepi16_epi32(_mm512_castsi512_si256(pos16)), base32);
    const __m512i hi = _mm512_add_epi32(
        _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(pos16, 1)), base32);
    const __m512i before = _mm512_set1_epi32(static_cast<int32_t>(last));
    const __m512i prev_lo = _mm512_alignr_epi32(lo, before, 15);
    const __m512i prev_hi = _mm512_alignr_epi32(hi, lo, 15);
    _mm512_storeu_si512(zeros + n, _mm512_sub_epi32(_mm512_sub_epi32(lo, prev_lo), one));
    _mm512_storeu_si512(zeros + n + 16, _mm512_sub_epi32(_mm512_sub_epi32(hi, prev_hi), one));
    n += _mm_popcnt_u32(m);
    last = base + 31 - static_cast<int64_t>(_lzcnt_u32(m));
  }
  return n;
}

// Counts one list (walk_lists): the values that by_table admits into values[v] (centred on
// 0) and their zeros into zeros[z], the small ones of each by vector compares (16 of each at a
// time) and the others one by one. Returns the places of the values it does not admit, in
// order, in wide[].
int32_t count_list_avx512(const int32_t* list_zeros, const int16_t* list_values, int32_t n,
                          uint32_t* zeros, uint32_t* values, int32_t* wide) {
  constexpr int kSmall = 16;  // values -8 .. 7 and zeros 0 .. 15 go by compares
  std::array<uint32_t, kSmall> small_values{}, small_zeros{};
  int32_t num_wide = 0;
  for (int32_t i = 0; i < n; i += 32) {
    const __mmask32 valid = n - i >= 32 ? ~__mmask32{0} : (__mmask32{1} << (n - i)) - 1;
    const __m512i v = _mm512_maskz_loadu_epi16(valid, list_values + i);
    // The zeros as 16-bit lanes, saturated: anything past 65535 is past every bound here.
    const __m512i z = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm512_cvtusepi32_epi16(
            _mm512_maskz_loadu_epi32(static_cast<__mmask16>(valid), list_zeros + i))),
        _mm512_cvtusepi32_epi16(
            _mm512_maskz_loadu_epi32(static_cast<__mmask16>(valid >> 16), list_zeros + i + 16)),
        1);
    const __mmask32 admitted =
        valid & _mm512_cmpge_epi16_mask(v, _mm512_set1_epi16(-kTableValue)) &
        _mm512_cmple_epi16_mask(v, _mm512_set1_epi16(kTableValue)) &
        _mm512_cmplt_epu16_mask(z, _mm512_set1_epi16(kTableZeros));
    for (uint32_t m = valid & ~admitted; m != 0; m &= m - 1)
      wide[num_wide++] = i + static_cast<int32_t>(std::countr_zero(m));
    const __m512i v_small = _mm512_add_epi16(v, _mm512_set1_epi16(kSmall / 2));
    const __mmask32 small_v =
        admitted & _mm512_cmplt_epu16_mask(v_small, _mm512_set1_epi16(kSmall));
    const __mmask32 small_z = admitted & _mm512_cmplt_epu16_mask(z, _mm512_set1_epi16(kSmall));
    for (int b = 0; b < kSmall; ++b) {
      small_values[b] += static_cast<uint32_t>(std::popcount(
          _mm512_mask_cmpeq_epi16_mask(small_v, v_small, _mm512_set1_epi16(b))));
      small_zeros[b] += static_cast<uint32_t>(
          std::popcount(_mm512_mask_cmpeq_epi16_mask(small_z, z, _mm512_set1_epi16(b))));
    }
    for (uint32_t m = admitted & ~small_v; m != 0; m &= m - 1)
      ++values[list_values[i + std::countr_zero(m)]];
    for (uint32_t m = admitted & ~small_z; m != 0; m &= m - 1)
      ++zeros[list_zeros[i + std::countr_zero(m)]];
  }
  for (int b = 0; b < kSmall; ++b) {
    values[b - kSmall / 2] += small_values[b];
    zeros[b] += small_zeros[b];
  }
  return num_wide;
}

// Eight at a time: both table entries gathered, the value's bits shifted in below the zeros'.
void list_fields_avx512(const int32_t* list_zeros, const int16_t* list_values, int32_t n,
                        const void* zeros_field, const void* value_field, uint64_t* bits,
                        int32_t* sizes) {
  const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
  for (int32_t i = 0; i < n; i += 8) {
    const auto valid = static_cast<__mmask8>(n - i >= 8 ? 0xFF : (1u << (n - i)) - 1);
    const __m256i z = _mm256_maskz_loadu_epi32(valid, list_zeros + i);
    const __m256i v = _mm256_cvtepi16_epi32(_mm_maskz_loadu_epi16(valid, list_values + i));
    const __mmask8 admitted =
        valid & _mm256_cmplt_epu32_mask(z, _mm256_set1_epi32(kTableZeros)) &
        _mm256_cmpge_epi32_mask(v, _mm256_set1_epi32(-kTableValue)) &
        _mm256_cmple_epi32_mask(v, _mm256_set1_epi32(kTableValue));
    const __m512i zf = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), admitted, z,
                                                   zeros_field, 8);
    const __m512i vf = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), admitted, v,
                                                   value_field, 8);
    const __m512i v_size = _mm512_srli_epi64(vf, 32);
    const __m512i field = _mm512_or_si512(_mm512_sllv_epi64(_mm512_and_si512(zf, low32), v_size),
                                          _mm512_and_si512(vf, low32));
    const __m512i size = _mm512_add_epi64(_mm512_srli_epi64(zf, 32), v_size);
    _mm512_storeu_si512(bits + i, field);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sizes + i),
                        _mm256_mask_mov_epi32(_mm256_set1_epi32(-1), admitted,
                                              _mm512_cvtepi64_epi32(size)));
  }
}

}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool nonzero_lists() {
  static const bool vbmi2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi2") != 0;
  }();
  return vbmi2 && simd_level() == SimdLevel::avx512;
}

int32_t list_nonzeros(const int16_t* block, int32_t begin, int32_t end, int64_t& last,
                      int32_t* zeros, int16_t* values) {
  return list_nonzeros_avx512(block, begin, end, last, zeros, values);
}

void list_fields(const int32_t* list_zeros, const int16_t* list_values, int32_t n,
                 const void* zeros_field, const void* value_field, uint64_t* bits,
                 int32_t* sizes) {
  list_fields_avx512(list_zeros, list_values, n, zeros_field, value_field, bits, sizes);
}

namespace {
int32_t count_list(const int32_t* list_zeros, const int16_t* list_values, int32_t n,
                   uint32_t* zeros, uint32_t* values, int32_t* wide) {
  return count_list_avx512(list_zeros, list_values, n, zeros, values, wide);
}
}  // namespace
#else
void list_fields(const int32_t*, const int16_t*, int32_t, const void*, const void*, uint64_t*,
                 int32_t*) {}
namespace {
int32_t count_list(const int32_t*, const int16_t*, int32_t, uint32_t*, uint32_t*, int32_t*) {
  return 0;
}
}  // namespace
bool nonzero_lists() { return false; }
int32_t list_nonzeros(const int16_t*, int32_t, int32_t, int64_t&, int32_t*, int16_t*) {
  return 0;
}
#endif

namespace {

int64_t sum_counters(const uint32_t* begin, const uint32_t* end) {
  int64_t sum = 0;
  for (const uint32_t* p = begin; p < end; ++p) sum += *p;
  return sum;
}

}  // namespace

void count_block(SymbolCounts& counts, const int16_t* block, int32_t len) {
  if (simd_level() == SimdLevel::scalar) {
    count_block_reference(counts, block, len);
    return;
  }
  // Short runs and narrow values (by_table) go to plain counters by length and by value (a
  // count of no zeros included), folded into symbols at the end; longer runs and wider values
  // are counted by symbol at once.
  std::array<uint32_t, kTableZeros> zeros{};
  std::array<uint32_t, 2 * kTableValue + 1> values{};
  const auto count_run = [&](int32_t n) { ++counts[run_symbol(n)]; };
  const auto count = [&](int64_t z, int64_t v) {
    if (by_table(z, v)) {
      ++zeros[z];
      ++values[v + kTableValue];
      return;
    }
    split_zeros(static_cast<int32_t>(z), count_run);
    ++counts[value_symbol(static_cast<int>(v))];
  };
  int32_t tail;
  if (nonzero_lists()) {
    int32_t wide[kListSpan];
    tail = walk_lists(block, len, [&](const int32_t* z, const int16_t* v, int32_t n) {
      const int32_t num_wide = count_list(z, v, n, zeros.data(), values.data() + kTableValue,
                                          wide);
      for (int32_t k = 0; k < num_wide; ++k) count(z[wide[k]], v[wide[k]]);
    });
  } else {
    tail = walk_values(block, len, count);
  }
  split_zeros(tail, count_run);
  // Folded by symbol; the counters that share an escape symbol are summed apart first, so
  // that the additions do not all wait on one counter.
  static_assert(kTableZeros - 1 <= 255 && kTableValue <= 255);
  for (int n = 1; n <= kMaxHuffZeroRun; ++n) counts[n] += zeros[n];
  counts[kRun8Symbol] +=
      sum_counters(zeros.data() + kMaxHuffZeroRun + 1, zeros.data() + kTableZeros);
  const uint32_t* const value = values.data() + kTableValue;
  for (int v = -(kMaxHuffCoeff - 1); v <= kMaxHuffCoeff; ++v)
    if (v != 0) counts[v + kValueSymbolOffset] += value[v];
  counts[kPositive8Symbol] += sum_counters(value + kMaxHuffCoeff + 1, value + kTableValue + 1);
  counts[kNegative8Symbol] += sum_counters(value - kTableValue, value - (kMaxHuffCoeff - 1));
}

void count_block_reference(SymbolCounts& counts, const int16_t* block, int32_t len) {
  walk_block(
      block, len, [&](int32_t n) { ++counts[run_symbol(n)]; },
      [&](int v) { ++counts[value_symbol(v)]; });
}

namespace {

// Joins the subtrees of v1 and v2 after their merge: every symbol of both gets one bit longer,
// and v2's chain is appended to v1's.
void join_subtrees(CodeSizes& codesize, std::array<int32_t, kNumSymbols>& others, int v1,
                   int v2) {
  ++codesize[v1];
  while (others[v1] != -1) {
    v1 = others[v1];
    ++codesize[v1];
  }
  others[v1] = v2;
  ++codesize[v2];
  while (others[v2] != -1) {
    v2 = others[v2];
    ++codesize[v2];
  }
}

}  // namespace

void find_huff_sizes(CodeSizes& codesize, SymbolCounts& counts) {
  // The symbols still in play, sorted the other way round from the reference's scan order
  // (smaller count first, among equal counts the higher symbol first): that order is total,
  // so the last two entries are exactly the reference's V1 and V2, and a merged subtree is
  // put back where the order places it (found by halving, the rest moved up at once).
  struct Node {
    int64_t count;
    int32_t symbol;  // the reference's symbol for the subtree: its V1
    int32_t node;    // the symbol itself for a leaf, kNumSymbols + k for the k-th merge
  };
  const auto later = [](const Node& a, const Node& b) {
    return a.count != b.count ? a.count > b.count : a.symbol < b.symbol;
  };
  std::array<Node, kNumSymbols> list;
  int n = 0;
  for (int i = 0; i < kNumSymbols; ++i)
    if (counts[i] != 0) list[n++] = {counts[i], i, i};
  std::sort(list.begin(), list.begin() + n, later);
  // Each merge is a node of the tree whose parent is kept; a symbol's code length is the
  // number of merges its subtree went through, which is its leaf's depth. (The reference
  // adds one to every symbol of both subtrees at each merge.)
  std::array<int32_t, 2 * kNumSymbols> parent;
  parent.fill(-1);
  int merges = 0;
  while (n >= 2) {
    const Node a = list[n - 1], b = list[n - 2];
    n -= 2;
    counts[a.symbol] += counts[b.symbol];
    counts[b.symbol] = 0;
    const Node merged = {counts[a.symbol], a.symbol, kNumSymbols + merges};
    parent[a.node] = parent[b.node] = merged.node;
    ++merges;
    Node* const at = std::partition_point(list.begin(), list.begin() + n,
                                          [&](const Node& x) { return !later(merged, x); });
    std::memmove(at + 1, at, static_cast<size_t>(list.begin() + n - at) * sizeof(Node));
    *at = merged;
    ++n;
  }
  // Merges come after their subtrees, so from the last (the root) down every parent's depth
  // is known before its children's.
  std::array<int32_t, kNumSymbols> depth;  // of the merges
  for (int k = merges - 1; k >= 0; --k) {
    const int32_t up = parent[kNumSymbols + k];
    depth[k] = up < 0 ? 0 : depth[up - kNumSymbols] + 1;
  }
  for (int s = 0; s < kNumSymbols; ++s)
    codesize[s] = parent[s] < 0 ? 0 : depth[parent[s] - kNumSymbols] + 1;
}

void find_huff_sizes_reference(CodeSizes& codesize, SymbolCounts& counts) {
  codesize.fill(0);
  std::array<int32_t, kNumSymbols> others;
  others.fill(-1);
  for (;;) {
    // The two smallest nonzero counts; among equal counts the higher symbol comes first.
    int v1 = -1, v2 = -1;
    int64_t min1 = std::numeric_limits<int64_t>::max(), min2 = min1;
    for (int i = 0; i < kNumSymbols; ++i) {
      if (counts[i] == 0) continue;
      if (counts[i] <= min1) {
        min2 = min1;
        v2 = v1;
        min1 = counts[i];
        v1 = i;
      } else if (counts[i] <= min2) {
        min2 = counts[i];
        v2 = i;
      }
    }
    if (v2 < 0) break;
    counts[v1] += counts[v2];
    counts[v2] = 0;
    join_subtrees(codesize, others, v1, v2);
  }
}

void find_num_huff_sizes(LengthCounts& bits, bool& adjust, const CodeSizes& codesize) {
  bits.fill(0);
  adjust = false;
  for (int s = 0; s < kReservedSymbol; ++s) {
    const int32_t c = codesize[s];
    if (c == 0) continue;
    ++bits[c - 1];
    if (c > kMaxHuffBits) adjust = true;
  }
}

void sort_huffbits(LengthCounts& bits) {
  for (int i = kMaxCodeLength - 1; i >= kMaxHuffBits; --i) {
    while (bits[i] > 0) {
      // Move a pair from length i + 1 up: one takes the prefix at length i, the other
      // joins a code from the deepest shorter length that has one.
      int j = i - 2;
      while (j >= 0 && bits[j] == 0) --j;
      if (j < 0) break;  // unreachable for a complete tree
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
    // An odd count ends at -1: the reserved symbol's place, given back here.
    bits[i] = 0;
  }
  int i = kMaxHuffBits - 1;
  while (i >= 0 && bits[i] == 0) --i;
  if (i >= 0) --bits[i];  // the reserved symbol's code leaves the longest length
}

int sort_code_sizes(std::array<uint8_t, kMaxHuffValues>& huffvalues, const CodeSizes& codesize) {
  huffvalues.fill(0);
  // A counting sort: the symbols of each length start where the shorter lengths end, and
  // enter in ascending order.
  std::array<int32_t, kMaxCodeLength + 2> start{};
  for (int s = 0; s < kReservedSymbol; ++s) {
    const int32_t c = codesize[s];
    if (c >= 1 && c <= kMaxCodeLength) ++start[c + 1];
  }
  for (int len = 1; len <= kMaxCodeLength; ++len) start[len + 1] += start[len];
  for (int s = 0; s < kReservedSymbol; ++s) {
    const int32_t c = codesize[s];
    if (c >= 1 && c <= kMaxCodeLength) huffvalues[start[c]++] = static_cast<uint8_t>(s);
  }
  return start[kMaxCodeLength];
}

int sort_code_sizes_reference(std::array<uint8_t, kMaxHuffValues>& huffvalues,
                              const CodeSizes& codesize) {
  huffvalues.fill(0);
  int k = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len)
    for (int s = 0; s < kReservedSymbol; ++s)
      if (codesize[s] == len) huffvalues[k++] = static_cast<uint8_t>(s);
  return k;
}

int huff_table_from_counts(EncHuffTable& table, SymbolCounts counts) {
  table = EncHuffTable{};
  counts[kReservedSymbol] = 1;
  CodeSizes codesize;
  const bool reference = simd_level() == SimdLevel::scalar;
  if (reference) {
    find_huff_sizes_reference(codesize, counts);
  } else {
    find_huff_sizes(codesize, counts);
  }
  LengthCounts bits;
  bool adjust = false;
  find_num_huff_sizes(bits, adjust, codesize);
  if (adjust) sort_huffbits(bits);
  for (int i = 0; i < kMaxHuffBits; ++i) table.huffbits[i] = static_cast<uint8_t>(bits[i]);
  // The count is not needed: huffbits already says how many values there are.
  (void)(reference ? sort_code_sizes_reference(table.huffvalues, codesize)
                   : sort_code_sizes(table.huffvalues, codesize));

  HuffCodeTable list;
  int num_codes = 0;
  if (int ret = build_huffsizes(list, num_codes, table.huffbits.data())) return ret;
  assign_huffcodes(list);
  for (int k = 0; k < num_codes; ++k) {
    const int size = list[k].size;
    const uint32_t all_ones = (uint32_t{1} << size) - 1;
    if (size < 1 || list[k].code == all_ones) {
      return RP_WSQ_FAIL(kEncoderCodeUnusable);
    }
  }
  build_huffcode_table(table.codes, list, num_codes, table.huffvalues.data());
  table.num_codes = num_codes;
  return 0;
}

int generate_huff_table(EncHuffTable& table, const int16_t* block, const int32_t* lens,
                        int num_blocks) {
  SymbolCounts counts{};
  const int16_t* p = block;
  for (int b = 0; b < num_blocks; ++b) {
    count_block(counts, p, lens[b]);
    p += lens[b];
  }
  return huff_table_from_counts(table, counts);
}

}  // namespace rp::wsq
