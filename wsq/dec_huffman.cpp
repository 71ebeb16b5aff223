#include "wsq/dec_huffman.h"

#include <algorithm>

#include "wsq/errors.h"
#include "wsq/segments.h"
#include "wsq/stream.h"

namespace rp::wsq {
namespace {

constexpr uint8_t kBitMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// The three pieces of the count failure, printed as one line.
int count_exceeded(int tag) { return RP_WSQ_FAIL(kDecodedPastImage, tag); }

// Expected coefficient count: the image less every subband that carries nothing.
int64_t expected_coefficients(const QuantTable& dqt, const SubbandTree& q_tree, int32_t width,
                              int32_t height) {
  int64_t count = int64_t{width} * height;
  for (int k = 0; k < MAX_SUBBANDS; ++k)
    if (dqt.q[k] == 0.0f) count -= int64_t{q_tree[k].lx} * q_tree[k].ly;
  return count;
}

int no_code_within_16_bits() { return RP_WSQ_FAIL(kNoCodeMatches); }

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
    if (len == MAX_HUFFBITS) return no_code_within_16_bits();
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

void build_short_codes(ShortCodes& shorts, const HuffDecodeTables& tables,
                       const uint8_t* huffvalues) {
  for (int bits = 0; bits < (1 << kShortBits); ++bits) {
    shorts.len[bits] = 0;
    shorts.symbol[bits] = 0;
    // The first length whose largest code is not below the prefix, as decode_symbol finds it.
    for (int len = 1; len <= kShortBits; ++len) {
      const int32_t code = bits >> (kShortBits - len);
      if (code <= tables.maxcode[len]) {
        shorts.len[bits] = static_cast<uint8_t>(len);
        shorts.symbol[bits] = huffvalues[tables.valptr[len] + code - tables.mincode[len]];
        break;
      }
    }
  }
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

inline int next_symbol(int& symbol, const HuffDecodeTables& tables, const ShortCodes& shorts,
                       const uint8_t* huffvalues, BitReader& reader, uint16_t& marker,
                       const uint8_t*& cur, const uint8_t* end) {
  if (!plain_ahead(cur, end))
    return decode_symbol(symbol, tables, huffvalues, reader, marker, cur, end);
  const uint32_t ahead = next16(reader, cur);
  const uint32_t prefix = ahead >> (16 - kShortBits);
  int len = shorts.len[prefix];
  if (len) {
    symbol = shorts.symbol[prefix];
  } else {
    int32_t code = 0;
    for (len = kShortBits + 1; len <= MAX_HUFFBITS; ++len) {
      code = static_cast<int32_t>(ahead >> (MAX_HUFFBITS - len));
      if (code <= tables.maxcode[len]) break;
    }
    if (len > MAX_HUFFBITS) return no_code_within_16_bits();
    symbol = huffvalues[tables.valptr[len] + code - tables.mincode[len]];
  }
  consume(reader, cur, len);
  return 0;
}

inline int next_bits(uint16_t& bits, BitReader& reader, const uint8_t*& cur, const uint8_t* end,
                     int bits_req) {
  if (!plain_ahead(cur, end)) return getc_nextbits_wsq(bits, nullptr, reader, cur, end, bits_req);
  bits = static_cast<uint16_t>(next16(reader, cur) >> (16 - bits_req));
  consume(reader, cur, bits_req);
  return 0;
}

}  // namespace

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
  HuffDecodeTables tables;
  ShortCodes shorts;
  const uint8_t* huffvalues = nullptr;

  while (marker != EOI_WSQ) {
    if (marker != 0) {
      ++block;
      while (marker != SOB_WSQ) {
        if (int ret = getc_table_wsq(marker, dtt, dqt, dht, cur, end)) return ret;
        if (int ret = getc_marker_wsq(marker, MarkerContext::TablesOrSOB, cur, end)) return ret;
      }
      if (dqt.dqt_def && !expected_reduced) {
        expected = expected_coefficients(dqt, q_tree, width, height);
        expected_reduced = true;
      }
      int table_id;
      if (int ret = getc_sob_header(table_id, cur, end)) return ret;
      if (table_id < 0 || table_id >= MAX_DHT_TABLES || !dht[table_id].tabdef) {
        return RP_WSQ_FAIL(kUndefinedHuffTable, table_id);
      }
      const HuffTable& table = dht[table_id];
      HuffCodeTable codes;
      int num_codes;
      if (int ret = build_huffsizes(codes, num_codes, table.huffbits.data())) return ret;
      assign_huffcodes(codes);
      build_decode_tables(tables, codes, table.huffbits.data());
      huffvalues = table.huffvalues.data();
      build_short_codes(shorts, tables, huffvalues);
      reader = BitReader{};
      marker = 0;
    }

    int symbol;
    if (int ret = next_symbol(symbol, tables, shorts, huffvalues, reader, marker, cur, end))
      return ret;
    if (symbol == -1) {
      // A marker ended the block. After the third block comments may come before EOI.
      if (block == 3) {
        while (marker == COM_WSQ) {
          if (int ret = getc_table_wsq(marker, dtt, dqt, dht, cur, end)) return ret;
          if (int ret = getc_marker_wsq(marker, MarkerContext::AnyMarker, cur, end)) return ret;
        }
      }
      continue;
    }

    if (symbol >= kFirstRunSymbol && symbol <= kLastRunSymbol) {
      if (count + symbol > expected) return count_exceeded(2);
      std::fill_n(qdata + count, symbol, int16_t{0});
      count += symbol;
    } else if (symbol == kRun8Symbol || symbol == kRun16Symbol) {
      uint16_t run;
      if (int ret = next_bits(run, reader, cur, end, symbol == kRun8Symbol ? 8 : 16))
        return ret;
      if (count + run > expected) return count_exceeded(symbol == kRun8Symbol ? 3 : 4);
      std::fill_n(qdata + count, run, int16_t{0});
      count += run;
    } else if (symbol >= kPositive8Symbol && symbol <= kNegative16Symbol) {
      uint16_t value;
      if (int ret = next_bits(value, reader, cur, end, symbol <= kNegative8Symbol ? 8 : 16))
        return ret;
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
