#include "wsq/dec_huffman.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "wsq/errors.h"
#include "wsq/segments.h"
#include "wsq/simd.h"
#include "wsq/stream.h"

namespace rp::wsq {
namespace {

constexpr uint8_t kBitMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// The three pieces of the count failure, printed as one line.
[[nodiscard]] int count_exceeded(int tag) { return RP_WSQ_FAIL(kDecodedPastImage, tag); }

// Expected coefficient count: the image less every subband that carries nothing.
int64_t expected_coefficients(const QuantTable& dqt, const SubbandTree& q_tree, int32_t width,
                              int32_t height) {
  int64_t count = int64_t{width} * height;
  for (int k = 0; k < kMaxSubbands; ++k)
    if (dqt.q[k] == 0.0f) count -= int64_t{q_tree[k].lx} * q_tree[k].ly;
  return count;
}

[[nodiscard]] int no_code_within_16_bits() { return RP_WSQ_FAIL(kNoCodeMatches); }

}  // namespace

int getc_nextbits_wsq(uint16_t& bits, uint16_t* marker, BitReader& reader, const uint8_t*& cur,
                      const uint8_t* end, int bits_req) {
  if (reader.bit_count == 0) {
    if (int ret = getc_byte(reader.code, cur, end)) return ret;
    reader.bit_count = 8;
    if (reader.code == 0xFF) {
      uint8_t next;
      if (int ret = getc_byte(next, cur, end)) return ret;
      if (next != 0x00) {
        if (marker && bits_req == 1) {
          *marker = static_cast<uint16_t>(0xFF00 | next);
          bits = 1;
          return 0;
        }
        return RP_WSQ_FAIL(kNoStuffedZeros);
      }
      // 0xFF 0x00: the 0x00 was stuffed by the encoder and is dropped.
    }
  }
  if (bits_req <= reader.bit_count) {
    bits =
        static_cast<uint16_t>((reader.code >> (reader.bit_count - bits_req)) & kBitMask[bits_req]);
    reader.bit_count -= bits_req;
    reader.code &= kBitMask[reader.bit_count];
    return 0;
  }
  // Take the bits left in this byte; the rest come from the next byte(s), where a marker is
  // never accepted.
  const int bits_needed = bits_req - reader.bit_count;
  const uint32_t high = uint32_t{reader.code} << bits_needed;
  reader.bit_count = 0;
  uint16_t low;
  if (int ret = getc_nextbits_wsq(low, nullptr, reader, cur, end, bits_needed)) return ret;
  bits = static_cast<uint16_t>(high | low);
  return 0;
}

int decode_symbol(int& symbol, const HuffDecodeTables& tables, const uint8_t* huffvalues,
                  BitReader& reader, uint16_t& marker, const uint8_t*& cur, const uint8_t* end) {
  uint16_t bit;
  if (int ret = getc_nextbits_wsq(bit, &marker, reader, cur, end, 1)) return ret;
  if (marker) {
    symbol = -1;
    return 0;
  }
  int32_t code = bit;
  int len = 1;
  while (code > tables.maxcode[len]) {
    if (len == kMaxHuffBits) return no_code_within_16_bits();
    if (int ret = getc_nextbits_wsq(bit, &marker, reader, cur, end, 1)) return ret;
    code = 2 * code + bit;
    ++len;
    if (marker) {
      symbol = -1;
      return 0;
    }
  }
  // Canonical codes: having passed every shorter length, code >= mincode[len], and the codes
  // of one length are consecutive, so the index stays below the number of codes (<= 257).
  symbol = huffvalues[tables.valptr[len] + code - tables.mincode[len]];
  return 0;
}

namespace {

// The code at the head of every nbits-bit string: its length (0: no code of nbits bits or fewer
// begins there) and its symbol. The code is the first length whose largest code is not below
// the string's prefix of that length, as decode_symbol finds it; the strings that pass at a
// length form a range from 0, so each length takes the part of its range that no shorter
// length took, a whole number of its codes.
void build_first_codes(uint8_t* lens, uint8_t* symbols, int nbits, const HuffDecodeTables& tables,
                       const uint8_t* huffvalues) {
  const int64_t all = int64_t{1} << nbits;
  int64_t lo = 0;
  for (int len = 1; len <= nbits && lo < all; ++len) {
    if (tables.maxcode[len] < 0) continue;
    const int shift = nbits - len;
    const int64_t hi = std::min(all, (int64_t{tables.maxcode[len]} + 1) << shift);
    if (hi <= lo) continue;
    std::memset(lens + lo, len, static_cast<size_t>(hi - lo));
    for (int64_t code = lo >> shift; code < hi >> shift; ++code)
      std::memset(symbols + (code << shift),
                  huffvalues[tables.valptr[len] + code - tables.mincode[len]], size_t{1} << shift);
    lo = hi;
  }
  std::memset(lens + lo, 0, static_cast<size_t>(all - lo));
  std::memset(symbols + lo, 0, static_cast<size_t>(all - lo));
}

}  // namespace

void build_short_codes(ShortCodes& shorts, const HuffDecodeTables& tables,
                       const uint8_t* huffvalues) {
  build_first_codes(shorts.len, shorts.symbol, kShortBits, tables, huffvalues);
}

namespace {

// Where the two bytes after the current one are present and neither is 0xFF, the next 16
// bits need neither unstuffing nor marker checks.
inline bool plain_ahead(const uint8_t* cur, const uint8_t* end) {
  return bytes_left(cur, end) >= 2 && cur[0] != 0xFF && cur[1] != 0xFF;
}

// The reader's unread bits then two whole bytes, as the top of 16 + bit_count bits.
inline uint32_t next16(const BitReader& reader, const uint8_t* cur) {
  const uint32_t window = (uint32_t{reader.code} << 16) | (uint32_t{cur[0]} << 8) | cur[1];
  return (window >> reader.bit_count) & 0xFFFF;
}

// Consumes len bits (1 .. 16) of a plain look-ahead as reading them one by one would: a byte
// is fetched only when a bit of it is needed, and a byte used up leaves the reader empty.
inline void consume(BitReader& reader, const uint8_t*& cur, int len) {
  const int have = reader.bit_count;
  if (len <= have) {
    reader.bit_count = have - len;
    reader.code &= kBitMask[reader.bit_count];
  } else {
    const int rest = len - have;
    const int bytes = (rest + 7) / 8;
    reader.bit_count = 8 * bytes - rest;
    reader.code = cur[bytes - 1] & kBitMask[reader.bit_count];
    cur += bytes;
  }
}

}  // namespace

namespace {

// The code at the head of sixteen plain bits `ahead`: its symbol and length, through the
// short-code table and then by length against the canonical limits.
[[nodiscard]] inline int code_in_16_bits(int& symbol, int& len, uint32_t ahead,
                                         const HuffDecodeTables& tables, const ShortCodes& shorts,
                                         const uint8_t* huffvalues) {
  const uint32_t prefix = ahead >> (16 - kShortBits);
  len = shorts.len[prefix];
  if (len) {
    symbol = shorts.symbol[prefix];
  } else {
    int32_t code = 0;
    for (len = kShortBits + 1; len <= kMaxHuffBits; ++len) {
      code = static_cast<int32_t>(ahead >> (kMaxHuffBits - len));
      if (code <= tables.maxcode[len]) break;
    }
    if (len > kMaxHuffBits) return no_code_within_16_bits();
    symbol = huffvalues[tables.valptr[len] + code - tables.mincode[len]];
  }
  return 0;
}

[[nodiscard]] inline int next_symbol(int& symbol, const HuffDecodeTables& tables,
                                     const ShortCodes& shorts, const uint8_t* huffvalues,
                                     BitReader& reader, uint16_t& marker, const uint8_t*& cur,
                                     const uint8_t* end) {
  if (!plain_ahead(cur, end))
    return decode_symbol(symbol, tables, huffvalues, reader, marker, cur, end);
  int len = 0;
  if (int ret = code_in_16_bits(symbol, len, next16(reader, cur), tables, shorts, huffvalues))
    return ret;
  consume(reader, cur, len);
  return 0;
}

[[nodiscard]] inline int next_bits(uint16_t& bits, BitReader& reader, const uint8_t*& cur,
                                   const uint8_t* end, int bits_req) {
  if (!plain_ahead(cur, end)) return getc_nextbits_wsq(bits, nullptr, reader, cur, end, bits_req);
  bits = static_cast<uint16_t>(next16(reader, cur) >> (16 - bits_req));
  consume(reader, cur, bits_req);
  return 0;
}

}  // namespace

void window_from_reader(WordReader& w, const BitReader& reader) {
  w.bits = reader.bit_count;
  w.word = w.bits ? uint64_t{reader.code} << (64 - w.bits) : 0;
  w.whole = 0;
  w.ff = nullptr;
}

void reader_from_window(BitReader& reader, const uint8_t*& cur, const WordReader& w) {
  // The bytes after a stuffed 0xFF follow it in the data; once the 0xFF itself returns, so
  // does its 0x00.
  cur -= w.whole + (w.ff && w.whole > cur - w.ff - 2 ? 1 : 0);
  reader.bit_count = w.bits - 8 * w.whole;  // 0 .. 8
  reader.code =
      reader.bit_count ? static_cast<uint8_t>(w.word >> (64 - reader.bit_count)) : uint8_t{0};
}

namespace {

constexpr uint64_t kByteOnes = 0x0101010101010101u, kByteHighs = 0x8080808080808080u;

// Whether any of the eight bytes is 0xFF.
inline bool holds_ff(uint64_t raw) { return ((~raw - kByteOnes) & raw & kByteHighs) != 0; }

// Tops the window up byte by byte: up to a marker, a 0xFF at the end of the data, or a second
// stuffed 0xFF while one is still in the window. A stuffed 0xFF enters the window as a data
// byte (its 0x00 skipped); w.ff remembers where, so that handing the window back returns both
// bytes.
inline void refill_bytes(WordReader& w, const uint8_t*& cur, const uint8_t* end) {
  while (w.bits <= 56 && cur < end) {
    if (*cur == 0xFF) {
      if (bytes_left(cur, end) < 2 || cur[1] != 0x00) return;
      if (w.ff && w.bits > 8 * (cur - w.ff - 2)) return;  // the last one is not all read
      w.ff = cur;
      w.word |= uint64_t{0xFF} << (56 - w.bits);
      w.bits += 8;
      ++w.whole;
      cur += 2;
      continue;
    }
    w.word |= uint64_t{*cur++} << (56 - w.bits);
    w.bits += 8;
    ++w.whole;
  }
}

// Tops the window up from the data: eight bytes at once where eight are left and none is
// 0xFF (bytes past the window's end may already lie below its bits: they are the same data,
// and are only ever read once counted), else byte by byte.
inline void refill(WordReader& w, const uint8_t*& cur, const uint8_t* end) {
  if (bytes_left(cur, end) >= 8) {
    uint64_t raw;
    std::memcpy(&raw, cur, sizeof raw);
    if (!holds_ff(raw)) {
      const int take = (64 - w.bits) >> 3;
      if (take) {
        w.word |= __builtin_bswap64(raw) >> w.bits;
        w.bits += 8 * take;
        w.whole += take;
        cur += take;
      }
      return;
    }
  }
  refill_bytes(w, cur, end);
}

inline void drop(WordReader& w, int len) {
  w.word <<= len;
  w.bits -= len;
  if (8 * w.whole > w.bits) w.whole = w.bits >> 3;
}

// The byte path for one symbol or one field, from and back to the window.
[[gnu::noinline]] int symbol_by_bytes(int& symbol, const HuffDecodeTables& tables,
                                      const ShortCodes& shorts, const uint8_t* huffvalues,
                                      WordReader& w, uint16_t& marker, const uint8_t*& cur,
                                      const uint8_t* end) {
  BitReader reader;
  reader_from_window(reader, cur, w);
  const int ret = next_symbol(symbol, tables, shorts, huffvalues, reader, marker, cur, end);
  window_from_reader(w, reader);
  return ret;
}

[[gnu::noinline]] int bits_by_bytes(uint16_t& bits, WordReader& w, const uint8_t*& cur,
                                    const uint8_t* end, int bits_req) {
  BitReader reader;
  reader_from_window(reader, cur, w);
  const int ret = next_bits(bits, reader, cur, end, bits_req);
  window_from_reader(w, reader);
  return ret;
}

[[nodiscard]] inline int symbol_in_window(int& symbol, const HuffDecodeTables& tables,
                                          const ShortCodes& shorts, const uint8_t* huffvalues,
                                          WordReader& w, uint16_t& marker, const uint8_t*& cur,
                                          const uint8_t* end) {
  if (w.bits < kMaxHuffBits) [[unlikely]] {
    refill(w, cur, end);
    if (w.bits < kMaxHuffBits)
      return symbol_by_bytes(symbol, tables, shorts, huffvalues, w, marker, cur, end);
  }
  // Sixteen plain bits ahead: the code ends within them, or no code matches.
  int len = 0;
  if (int ret = code_in_16_bits(symbol, len, static_cast<uint32_t>(w.word >> 48), tables, shorts,
                                huffvalues))
    return ret;
  drop(w, len);
  return 0;
}

[[nodiscard]] inline int bits_in_window(uint16_t& bits, WordReader& w, const uint8_t*& cur,
                                        const uint8_t* end, int bits_req) {
  if (w.bits < bits_req) [[unlikely]] {
    refill(w, cur, end);
    if (w.bits < bits_req) return bits_by_bytes(bits, w, cur, end, bits_req);
  }
  bits = static_cast<uint16_t>(w.word >> (64 - bits_req));
  drop(w, bits_req);
  return 0;
}

// The window loop's table: what the next kPairBits bits of the data hold when they begin with
// the code of a value (107 .. 254) or of a run of 1 .. 100 zeros, and, where its code also
// fits, of a second such symbol after it. A value is stored and counts 1; a run stores one of
// its zeros (the caller's zeros hold the rest) and counts its length. Both stores are made
// whether the second symbol is there or not (then it is a 0 after the first symbol's
// coefficients), so an entry needs room for one coefficient more than it counts. Entries
// that begin with another symbol, a longer code or no code have need 0 and take the loop's
// symbol-by-symbol branch.
inline constexpr int kPairBits = kShortBits;
struct PairEntry {
  int16_t first;    // stored at the count
  int16_t second;   // stored after the first symbol's coefficients
  uint8_t len;      // bits of the code(s)
  uint8_t step;     // coefficients of the first symbol
  uint8_t advance;  // coefficients of both
  uint8_t need;     // room the stores need (0: not taken)
};
static_assert(sizeof(PairEntry) == 8);
using PairTable = std::array<PairEntry, 1 << kPairBits>;

// Coefficients a value or short-run symbol counts and the value it stores (0 for a run); 0
// and 0 for any other symbol.
struct SimpleSymbols {
  uint8_t step[256];
  int16_t value[256];
};
constexpr SimpleSymbols kSimple = [] {
  SimpleSymbols t{};
  for (int s = kFirstRunSymbol; s <= kLastRunSymbol; ++s) t.step[s] = static_cast<uint8_t>(s);
  for (int s = kFirstValueSymbol; s <= kLastValueSymbol; ++s) {
    t.step[s] = 1;
    t.value[s] = static_cast<int16_t>(s - kValueSymbolOffset);
  }
  return t;
}();

// The entries of each first code fill a range of the table; after the code, the rest of the
// entry's bits are those of the code table at its own index shifted up by the code's length.
void build_pairs(PairTable& pairs, const ShortCodes& shorts) {
  constexpr int kAll = 1 << kPairBits;
  static_assert(kPairBits == kShortBits);
  int i = 0;
  while (i < kAll) {
    const int len = shorts.len[i];
    if (len == 0) break;  // no code from here on
    const int room = kPairBits - len;
    const int range = 1 << room;
    const int symbol = shorts.symbol[i];
    const int step = kSimple.step[symbol];
    PairEntry* const entries = pairs.data() + i;
    i += range;
    if (!step) {
      std::fill_n(entries, range, PairEntry{});
      continue;
    }
    const PairEntry one{kSimple.value[symbol], 0, static_cast<uint8_t>(len),
                        static_cast<uint8_t>(step), static_cast<uint8_t>(step),
                        static_cast<uint8_t>(step + 1)};
    // A second code that fits takes the entries of all the bits it leaves free: a run of
    // entries, as long as the code's own range in the code table (its start, like every code's
    // there, a multiple of that).
    for (int j = 0; j < range;) {
      const int rest = j << len;
      const int len2 = shorts.len[rest];
      if (len2 == 0 || len2 > room) {
        entries[j++] = one;
        continue;
      }
      const int span = 1 << (room - len2);
      PairEntry e = one;
      const int symbol2 = shorts.symbol[rest];
      if (const int step2 = kSimple.step[symbol2]) {
        e.second = kSimple.value[symbol2];
        e.len = static_cast<uint8_t>(len + len2);
        e.advance = static_cast<uint8_t>(step + step2);
        e.need = e.advance;
      }
      std::fill_n(entries + j, span, e);
      j += span;
    }
  }
  for (; i < kAll; ++i) pairs[static_cast<size_t>(i)] = PairEntry{};
}

// The symbols of a block that lie wholly inside the window, decoded in one tight loop while
// it holds 32 bits or more (a symbol's code and its field): symbols that are valid and fit
// the expected count. It stops before anything else (bits that match no code, an invalid
// symbol, the count exceeded, too few plain bits ahead), which the symbol-by-symbol path
// then decodes or reports as ever. The window's count of whole bytes is only brought up to
// date at a refill and at the end (bits only fall in between). Where eight plain bytes are
// ahead the window is topped up to 56 bits or more without a branch on how many it takes,
// and three look-ups follow, each certain to find its bits.
void decode_in_window(int16_t* qdata, int64_t& count, int64_t expected,
                      const HuffDecodeTables& tables, const ShortCodes& shorts,
                      const PairTable& pairs, const uint8_t* huffvalues, WordReader& w,
                      const uint8_t*& cur, const uint8_t* end) {
  static_assert(56 - 2 * kPairBits >= 32, "a third look-up needs 32 bits after two pairs");
  WordReader win = w;
  const uint8_t* p = cur;
  int64_t n = count;
  enum { kStop, kPair, kOther };
  // One look-up: a pair entry, else one symbol of any kind with its field.
  auto step = [&]() {
    const uint64_t word = win.word;
    const PairEntry e = pairs[word >> (64 - kPairBits)];
    if (static_cast<uint64_t>(int{e.need} - 1) < static_cast<uint64_t>(expected - n)) {
      // One or two values or short runs, whichever: no branch on the kind.
      qdata[n] = e.first;
      qdata[n + e.step] = e.second;
      n += e.advance;
      win.word = word << e.len;
      win.bits -= e.len;
      return kPair;
    }
    const uint32_t prefix = static_cast<uint32_t>(word >> (64 - kShortBits));
    int len = shorts.len[prefix];
    int symbol = shorts.symbol[prefix];
    if (len == 0) {
      // A longer code: the first length whose largest code is not below the prefix.
      const uint32_t ahead = static_cast<uint32_t>(word >> 48);
      int32_t code = 0;
      for (len = kShortBits + 1; len <= kMaxHuffBits; ++len) {
        code = static_cast<int32_t>(ahead >> (kMaxHuffBits - len));
        if (code <= tables.maxcode[len]) break;
      }
      if (len > kMaxHuffBits) return kStop;
      symbol = huffvalues[tables.valptr[len] + code - tables.mincode[len]];
    }
    int used = len;
    if (symbol >= kFirstValueSymbol && symbol <= kLastValueSymbol) {
      if (n + 1 > expected) return kStop;
      qdata[n++] = static_cast<int16_t>(symbol - kValueSymbolOffset);
    } else if (symbol >= kFirstRunSymbol && symbol <= kLastRunSymbol) {
      if (n + symbol > expected) return kStop;
      n += symbol;
    } else if (symbol >= kPositive8Symbol && symbol <= kRun16Symbol) {
      const int field = (symbol == kRun8Symbol || symbol <= kNegative8Symbol) ? 8 : 16;
      const int32_t value = static_cast<int32_t>((word << len) >> (64 - field));
      used += field;
      if (symbol >= kRun8Symbol) {
        if (n + value > expected) return kStop;
        n += value;
      } else {
        if (n + 1 > expected) return kStop;
        const bool negative = (symbol == kNegative8Symbol || symbol == kNegative16Symbol);
        qdata[n++] = static_cast<int16_t>(negative ? -value : value);
      }
    } else {
      return kStop;
    }
    win.word = word << used;
    win.bits -= used;
    return kOther;
  };
  for (;;) {
    win.whole = std::min(win.whole, win.bits >> 3);
    uint64_t raw;
    if (bytes_left(p, end) >= 8 && (std::memcpy(&raw, p, sizeof raw), !holds_ff(raw)))
        [[likely]] {
      const int take = (63 - win.bits) >> 3;
      win.word |= __builtin_bswap64(raw) >> win.bits;
      win.bits += 8 * take;
      win.whole += take;
      p += take;
    } else {
      refill_bytes(win, p, end);
      if (win.bits < 32) break;
      if (win.bits < 56) {
        if (step() == kStop) break;
        continue;
      }
    }
    int r = step();
    if (r == kPair) r = step();
    if (r == kPair) r = step();
    if (r == kStop) break;
  }
  win.whole = std::min(win.whole, win.bits >> 3);
  w = win;
  cur = p;
  count = n;
}

}  // namespace

int window_symbol(int& symbol, const HuffDecodeTables& tables, const ShortCodes& shorts,
                  const uint8_t* huffvalues, WordReader& w, uint16_t& marker,
                  const uint8_t*& cur, const uint8_t* end) {
  return symbol_in_window(symbol, tables, shorts, huffvalues, w, marker, cur, end);
}

int window_bits(uint16_t& bits, WordReader& w, const uint8_t*& cur, const uint8_t* end,
                int bits_req) {
  return bits_in_window(bits, w, cur, end, bits_req);
}

int decode_symbol_fast(int& symbol, const HuffDecodeTables& tables, const ShortCodes& shorts,
                       const uint8_t* huffvalues, BitReader& reader, uint16_t& marker,
                       const uint8_t*& cur, const uint8_t* end) {
  return next_symbol(symbol, tables, shorts, huffvalues, reader, marker, cur, end);
}

int getc_nextbits_fast(uint16_t& bits, BitReader& reader, const uint8_t*& cur,
                       const uint8_t* end, int bits_req) {
  return next_bits(bits, reader, cur, end, bits_req);
}

int huffman_decode_data_mem(int16_t* qdata, TransformTable& dtt, QuantTable& dqt, HuffTableSet& dht,
                            const SubbandTree& q_tree, int32_t width, int32_t height,
                            const uint8_t*& cur, const uint8_t* end) {
  uint16_t marker;
  if (int ret = getc_marker_wsq(marker, MarkerContext::TablesOrSOB, cur, end)) return ret;

  int64_t expected = int64_t{width} * height;
  bool expected_reduced = false;
  int64_t count = 0;
  int block = 0;
  BitReader reader;
  WordReader window;
  const bool reference = simd_level() == SimdLevel::scalar;
  HuffDecodeTables tables;
  ShortCodes shorts;
  PairTable pairs;
  const uint8_t* huffvalues = nullptr;
  int built_from = -1;  // the table the decoding tables were built from

  auto read_bits = [&](uint16_t& bits, int bits_req) {
    return reference ? getc_nextbits_wsq(bits, nullptr, reader, cur, end, bits_req)
                     : bits_in_window(bits, window, cur, end, bits_req);
  };

  while (marker != kEoiMarker) {
    if (marker != 0) {
      ++block;
      while (marker != kSobMarker) {
        built_from = -1;
        if (int ret = getc_table_wsq(marker, dtt, dqt, dht, cur, end)) return ret;
        if (int ret = getc_marker_wsq(marker, MarkerContext::TablesOrSOB, cur, end)) return ret;
      }
      if (dqt.dqt_def && !expected_reduced) {
        expected = expected_coefficients(dqt, q_tree, width, height);
        expected_reduced = true;
      }
      int table_id;
      if (int ret = getc_sob_header(table_id, cur, end)) return ret;
      if (table_id < 0 || table_id >= kMaxHuffTables || !dht[table_id].tabdef) {
        return RP_WSQ_FAIL(kUndefinedHuffTable, table_id);
      }
      // The tables of the last block serve again when it named the same table and no
      // segment came between.
      if (table_id != built_from) {
        const HuffTable& table = dht[table_id];
        HuffCodeTable codes;
        int num_codes;
        if (int ret = build_huffsizes(codes, num_codes, table.huffbits.data())) return ret;
        assign_huffcodes(codes);
        build_decode_tables(tables, codes, table.huffbits.data());
        huffvalues = table.huffvalues.data();
        build_short_codes(shorts, tables, huffvalues);
        if (!reference) build_pairs(pairs, shorts);
        built_from = table_id;
      }
      reader = BitReader{};
      window = WordReader{};
      marker = 0;
    }

    if (!reference)
      decode_in_window(qdata, count, expected, tables, shorts, pairs, huffvalues, window, cur,
                       end);
    int symbol;
    if (int ret = reference
                      ? decode_symbol(symbol, tables, huffvalues, reader, marker, cur, end)
                      : symbol_in_window(symbol, tables, shorts, huffvalues, window, marker, cur,
                                         end))
      return ret;
    if (symbol == -1) {
      // A marker ended the block. After the third block comments may come before EOI.
      if (block == 3) {
        while (marker == kComMarker) {
          built_from = -1;
          if (int ret = getc_table_wsq(marker, dtt, dqt, dht, cur, end)) return ret;
          if (int ret = getc_marker_wsq(marker, MarkerContext::AnyMarker, cur, end)) return ret;
        }
      }
      continue;
    }

    if (symbol >= kFirstRunSymbol && symbol <= kLastRunSymbol) {
      if (count + symbol > expected) return count_exceeded(2);
      count += symbol;
    } else if (symbol == kRun8Symbol || symbol == kRun16Symbol) {
      uint16_t run;
      if (int ret = read_bits(run, symbol == kRun8Symbol ? 8 : 16)) return ret;
      if (count + run > expected) return count_exceeded(symbol == kRun8Symbol ? 3 : 4);
      count += run;
    } else if (symbol >= kPositive8Symbol && symbol <= kNegative16Symbol) {
      uint16_t value;
      if (int ret = read_bits(value, symbol <= kNegative8Symbol ? 8 : 16)) return ret;
      if (count + 1 > expected) return count_exceeded(1);
      // Stored as signed 16-bit: +v and -v are taken modulo 65536.
      const bool negative = (symbol == kNegative8Symbol || symbol == kNegative16Symbol);
      qdata[count++] = static_cast<int16_t>(negative ? -int32_t{value} : int32_t{value});
    } else if (symbol >= kFirstValueSymbol && symbol <= kLastValueSymbol) {
      if (count + 1 > expected) return count_exceeded(1);
      qdata[count++] = static_cast<int16_t>(symbol - kValueSymbolOffset);
    } else {
      return RP_WSQ_FAIL(kInvalidSymbol, symbol, symbol);
    }
  }
  return 0;
}

}  // namespace rp::wsq
