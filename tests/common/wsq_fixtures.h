// WSQ streams built piece by piece for decoder tests: the segment writers of the core for the
// headers and tables, and a small block coder for the coded data (one flat table in which
// every symbol 1 .. 254 has an 8-bit code), so that a test states exactly which coefficients
// a stream carries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wsq/huffman_codes.h"
#include "wsq/nistcom.h"
#include "wsq/segments.h"
#include "wsq/stream.h"
#include "wsq/tables.h"
#include "wsq/trees.h"

namespace rp::test {

using Bytes = std::vector<uint8_t>;

// Coded data: fields written most significant bit first, 0x00 stuffed after every 0xFF, the
// last byte padded with 1 bits.
class BitWriter {
 public:
  void put(uint32_t value, int nbits) {
    for (int i = nbits - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1u));
      if (++count_ == 8) flush_byte();
    }
  }
  Bytes finish() {
    while (count_ != 0) put(1, 1);
    return std::move(bytes_);
  }

 private:
  void flush_byte() {
    bytes_.push_back(acc_);
    if (acc_ == 0xFF) bytes_.push_back(0x00);
    acc_ = 0;
    count_ = 0;
  }
  Bytes bytes_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

// A Huffman table with its codes by symbol.
struct CodedTable {
  uint8_t huffbits[16] = {};
  std::vector<uint8_t> values;
  wsq::CodeBySymbol codes{};

  CodedTable(std::initializer_list<uint8_t> bits, std::vector<uint8_t> vals)
      : values(std::move(vals)) {
    std::copy(bits.begin(), bits.end(), huffbits);
    build();
  }
  // Symbols 1 .. 254, each with an 8-bit code (codes 0 .. 253: none is all ones).
  static CodedTable flat() {
    std::vector<uint8_t> vals;
    for (int s = 1; s <= 254; ++s) vals.push_back(static_cast<uint8_t>(s));
    return CodedTable({0, 0, 0, 0, 0, 0, 0, 254}, vals);
  }
  void symbol(BitWriter& w, int s) const { w.put(codes[s].code, codes[s].size); }

 private:
  void build() {
    wsq::HuffCodeTable table;
    int n = 0;
    if (wsq::build_huffsizes(table, n, huffbits) != 0) std::abort();  // a fixture's own table
    wsq::assign_huffcodes(table);
    wsq::build_huffcode_table(codes, table, n, values.data());
  }
};

// Codes coefficients with the escape rules of the format: runs of up to 100 zeros directly,
// longer ones with symbol 106 (split at 65535); values -73 .. 74 directly, others with the
// 16-bit escapes 103 / 104.
inline void put_coefficients(BitWriter& w, const CodedTable& t, const int16_t* c, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (c[i] == 0) {
      size_t run = 0;
      while (i < n && c[i] == 0 && run < 65535) ++run, ++i;
      if (run <= 100) {
        t.symbol(w, static_cast<int>(run));
      } else {
        t.symbol(w, 106);
        w.put(static_cast<uint32_t>(run), 16);
      }
      continue;
    }
    const int v = c[i++];
    if (v >= -73 && v <= 74) {
      t.symbol(w, v + 180);
    } else {
      t.symbol(w, v > 0 ? 103 : 104);
      w.put(static_cast<uint32_t>(v > 0 ? v : -v), 16);
    }
  }
}

// Appends segments through the core's writers.
class StreamBuilder {
 public:
  StreamBuilder()
      : storage_(1 << 22), out_{storage_.data(), static_cast<int32_t>(storage_.size()), 0} {}

  StreamBuilder& marker(uint16_t m) {
    check(wsq::putc_u16(m, out_));
    return *this;
  }
  StreamBuilder& soi() { return marker(wsq::kSoiMarker); }
  StreamBuilder& eoi() { return marker(wsq::kEoiMarker); }
  StreamBuilder& raw(const Bytes& b) {
    check(wsq::putc_bytes(b.data(), static_cast<int32_t>(b.size()), out_));
    return *this;
  }
  StreamBuilder& com(const std::string& text) {
    check(wsq::putc_com_segment(text.data(), text.size(), out_));
    return *this;
  }
  // The NIST_COM block (and a general comment) as the encoder writes them.
  StreamBuilder& comments(int32_t width, int32_t height, int32_t ppi,
                          const char* comment = nullptr) {
    check(wsq::putc_stream_comments(comment, width, height, 8, ppi, 1, 0.75f, out_));
    return *this;
  }
  // The transform table every stream carries: the standard analysis filters' right halves
  // (low-pass taps 4 .. 8, high-pass taps 3 .. 6) as (sign, scale, value).
  StreamBuilder& dtt() {
    struct Field {
      uint8_t sign, scale;
      uint32_t value;
    };
    static constexpr Field kTaps[9] = {
        {0, 9, 852698573},   {0, 10, 3774028186}, {1, 10, 1106243994},
        {1, 11, 2384946381}, {0, 11, 3782845235}, {0, 9, 788485632},
        {1, 10, 4180923187}, {1, 11, 4068942234}, {0, 10, 645388851}};
    marker(wsq::kDttMarker);
    check(wsq::putc_u16(58, out_));
    check(wsq::putc_byte(9, out_));
    check(wsq::putc_byte(7, out_));
    for (const Field& f : kTaps) {
      check(wsq::putc_byte(f.sign, out_));
      check(wsq::putc_byte(f.scale, out_));
      check(wsq::putc_u32(f.value, out_));
    }
    return *this;
  }
  StreamBuilder& dqt(const wsq::QuantParams& q) {
    check(wsq::putc_quantization_table(q, out_));
    return *this;
  }
  StreamBuilder& sof(int32_t width, int32_t height, float m_shift = 127.5f, float r_scale = 1.0f,
                     uint16_t software = 11280) {
    check(wsq::putc_sof_segment(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                m_shift, r_scale, software, out_));
    return *this;
  }
  StreamBuilder& dht(int id, const CodedTable& t) {
    check(wsq::putc_dht_segment(id, t.huffbits, t.values.data(), out_));
    return *this;
  }
  StreamBuilder& sob(int id) {
    check(wsq::putc_sob_header(id, out_));
    return *this;
  }
  Bytes bytes() const { return Bytes(storage_.begin(), storage_.begin() + out_.len); }
  bool ok() const { return ok_; }

 private:
  void check(int ret) { ok_ = ok_ && ret == 0; }
  std::vector<uint8_t> storage_;
  wsq::OutBuf out_;
  bool ok_ = true;
};

// Q = 1, Z = 1.2 for every coded subband.
inline wsq::QuantParams unit_quantizer() {
  wsq::QuantParams q;
  for (int k = 0; k < wsq::kNumSubbands; ++k) {
    q.Q[k] = 1.0f;
    q.Z[k] = 1.2f;
  }
  return q;
}

struct StreamOptions {
  bool nistcom = true;
  int32_t ppi = 500;
  const char* comment = nullptr;
  bool dtt = true;
  bool dqt = true;
  uint16_t software = 11280;
  float m_shift = 127.5f;
  float r_scale = 1.0f;
  const wsq::QuantParams* quant = nullptr;  // default: unit_quantizer()
  // The quantizer whose coded subbands size the blocks (default: quant), to make a stream
  // whose blocks disagree with its own table.
  const wsq::QuantParams* blocks_sized_by = nullptr;
};

// A complete stream in the encoder's layout whose coefficients (subband order, as many as the
// three blocks hold with the quantizer) are coeffs; missing ones are 0.
inline Bytes make_stream(int32_t width, int32_t height, const std::vector<int16_t>& coeffs,
                         const StreamOptions& o = {}) {
  const wsq::QuantParams q = o.quant ? *o.quant : unit_quantizer();
  wsq::WaveletTree w;
  wsq::SubbandTree s;
  wsq::build_trees(w, s, width, height);
  int32_t sizes[3];
  wsq::block_coefficient_counts(sizes[0], sizes[1], sizes[2],
                                o.blocks_sized_by ? *o.blocks_sized_by : q, w, s);
  std::vector<int16_t> all(static_cast<size_t>(sizes[0]) + sizes[1] + sizes[2], 0);
  std::copy_n(coeffs.begin(), std::min(coeffs.size(), all.size()), all.begin());

  const CodedTable t = CodedTable::flat();
  StreamBuilder b;
  b.soi();
  if (o.nistcom) b.comments(width, height, o.ppi, o.comment);
  if (o.dtt) b.dtt();
  if (o.dqt) b.dqt(q);
  b.sof(width, height, o.m_shift, o.r_scale, o.software);
  size_t at = 0;
  for (int blk = 0; blk < 3; ++blk) {
    if (blk < 2) b.dht(blk, t);
    b.sob(blk == 0 ? 0 : 1);
    BitWriter bw;
    put_coefficients(bw, t, all.data() + at, static_cast<size_t>(sizes[blk]));
    at += static_cast<size_t>(sizes[blk]);
    b.raw(bw.finish());
  }
  b.eoi();
  return b.bytes();
}

}  // namespace rp::test
