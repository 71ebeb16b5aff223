#include "wsq/enc_block.h"

#include <algorithm>
#include <cstring>

#include "wsq/enc_huffman.h"
#include "wsq/errors.h"
#include "wsq/simd.h"

namespace rp::wsq {
namespace {

// MSB-first bit packer with 0xFF stuffing into a bounded buffer, one byte at a time: the
// reference of WordWriter. Bits gather in a 64-bit word; whole bytes leave it as soon as
// they are complete.
class ByteWriter {
 public:
  ByteWriter(uint8_t* out, int32_t capacity) : out_(out), capacity_(capacity) {}

  // The low `size` bits of bits (size 0 .. 32), most significant first.
  void put(uint64_t bits, int size) {
    acc_ = (acc_ << size) | (bits & ((uint64_t{1} << size) - 1));
    nbits_ += size;
    while (nbits_ >= 8) {
      nbits_ -= 8;
      flush_byte(static_cast<uint8_t>(acc_ >> nbits_));
    }
    acc_ &= (uint64_t{1} << nbits_) - 1;
  }
  // Fills the last partial byte with 1-bits.
  void finish() {
    if (nbits_ == 0) return;
    put((uint32_t{1} << (8 - nbits_)) - 1, 8 - nbits_);
  }
  bool overflow() const { return overflow_; }
  int64_t request() const { return request_; }
  int32_t count() const { return count_; }

 protected:
  void flush_byte(uint8_t byte) {
    emit(byte);
    if (byte == 0xFF) emit(0x00);
  }
  void emit(uint8_t byte) {
    ++request_;
    if (overflow_ || count_ >= capacity_) {
      overflow_ = true;
      return;
    }
    out_[count_++] = byte;
  }

  uint8_t* out_;
  int32_t capacity_;
  int32_t count_ = 0;
  int64_t request_ = 0;
  uint64_t acc_ = 0;  // the low nbits_ bits are pending
  int nbits_ = 0;     // 0 .. 7 between calls (0 .. 31 in WordWriter)
  bool overflow_ = false;
};

// The same bytes, four at a time: bits gather until 32 are pending, and a word of four bytes
// none of which is 0xFF is stored at once where it fits; any other word goes byte by byte.
class WordWriter : ByteWriter {
 public:
  using ByteWriter::ByteWriter;
  using ByteWriter::count;
  using ByteWriter::overflow;
  using ByteWriter::request;

  // The low `size` bits of bits (size 0 .. 32), most significant first.
  void put(uint64_t bits, int size) {
    acc_ = (acc_ << size) | (bits & ((uint64_t{1} << size) - 1));
    nbits_ += size;
    if (nbits_ < 32) return;
    nbits_ -= 32;
    const uint32_t word = static_cast<uint32_t>(acc_ >> nbits_);
    acc_ &= (uint64_t{1} << nbits_) - 1;
    const uint32_t inverted = ~word;
    const bool has_ff = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
    if (!has_ff && !overflow_ && capacity_ - count_ >= 4) {
      const uint32_t big_endian = __builtin_bswap32(word);
      std::memcpy(out_ + count_, &big_endian, 4);
      count_ += 4;
      request_ += 4;
      return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) flush_byte(static_cast<uint8_t>(word >> shift));
  }
  // The pending whole bytes, then the last partial byte filled with 1-bits.
  void finish() {
    while (nbits_ >= 8) {
      nbits_ -= 8;
      flush_byte(static_cast<uint8_t>(acc_ >> nbits_));
    }
    acc_ &= (uint64_t{1} << nbits_) - 1;
    ByteWriter::finish();
  }
};

template <class Writer>
void put_symbol(Writer& w, const CodeBySymbol& codes, int symbol) {
  w.put(codes[symbol].code, codes[symbol].size);
}

// A symbol's code followed by `size` more bits, in one go.
template <class Writer>
void put_symbol_and(Writer& w, const CodeBySymbol& codes, int symbol, uint32_t bits,
                    int size) {
  const uint64_t code = codes[symbol].code & ((uint64_t{1} << codes[symbol].size) - 1);
  w.put((code << size) | (bits & ((uint32_t{1} << size) - 1)), codes[symbol].size + size);
}

template <class Writer>
void put_run(Writer& w, const CodeBySymbol& codes, int32_t n, int max_zrun) {
  if (n <= max_zrun) {
    put_symbol(w, codes, n);
  } else if (n <= 255) {
    put_symbol_and(w, codes, kRun8Symbol, static_cast<uint32_t>(n), 8);
  } else {
    put_symbol_and(w, codes, kRun16Symbol, static_cast<uint32_t>(n), 16);
  }
}

template <class Writer>
void put_value(Writer& w, const CodeBySymbol& codes, int v, int max_coeff) {
  if (v >= -(max_coeff - 1) && v <= max_coeff) {
    put_symbol(w, codes, v + kValueSymbolOffset);
  } else if (v > 0) {
    if (v <= 255) {
      put_symbol_and(w, codes, kPositive8Symbol, static_cast<uint32_t>(v), 8);
    } else {
      put_symbol_and(w, codes, kPositive16Symbol, static_cast<uint32_t>(v), 16);
    }
  } else {
    if (v >= -255) {
      put_symbol_and(w, codes, kNegative8Symbol, static_cast<uint32_t>(-v), 8);
    } else {
      put_symbol_and(w, codes, kNegative16Symbol, static_cast<uint32_t>(-v), 16);  // -32768: 0x8000
    }
  }
}

template <class Writer>
int compress_with(uint8_t* out, int32_t& out_len, int32_t capacity, const int16_t* block,
                  int32_t len, int max_coeff, int max_zrun, const CodeBySymbol& codes) {
  Writer w(out, capacity);
  walk_block(
      block, len, [&](int32_t n) { put_run(w, codes, n, max_zrun); },
      [&](int v) { put_value(w, codes, v, max_coeff); });
  w.finish();
  if (w.overflow()) {
    out_len = static_cast<int32_t>(std::min<int64_t>(w.request(), INT32_MAX));
    return error_code(Error::kCodedBlockTooLong);
  }
  out_len = w.count();
  return 0;
}

}  // namespace

int compress_block(uint8_t* out, int32_t& out_len, int32_t capacity, const int16_t* block,
                   int32_t len, int max_coeff, int max_zrun, const CodeBySymbol& codes) {
  if (simd_level() == SimdLevel::scalar)
    return compress_with<ByteWriter>(out, out_len, capacity, block, len, max_coeff, max_zrun,
                                     codes);
  return compress_with<WordWriter>(out, out_len, capacity, block, len, max_coeff, max_zrun,
                                   codes);
}

}  // namespace rp::wsq
