#include "wsq/enc_block.h"

#include <algorithm>

#include "wsq/enc_huffman.h"
#include "wsq/errors.h"

namespace rp::wsq {
namespace {

// MSB-first bit packer with 0xFF stuffing into a bounded buffer. Bits gather in a 64-bit
// word; whole bytes leave it as soon as they are complete.
class BitWriter {
 public:
  BitWriter(uint8_t* out, int32_t capacity) : out_(out), capacity_(capacity) {}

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

 private:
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
  int nbits_ = 0;     // 0 .. 7 between calls
  bool overflow_ = false;
};

void put_symbol(BitWriter& w, const CodeBySymbol& codes, int symbol) {
  w.put(codes[symbol].code, codes[symbol].size);
}

// A symbol's code followed by `size` more bits, in one go.
void put_symbol_and(BitWriter& w, const CodeBySymbol& codes, int symbol, uint32_t bits,
                    int size) {
  const uint64_t code = codes[symbol].code & ((uint64_t{1} << codes[symbol].size) - 1);
  w.put((code << size) | (bits & ((uint32_t{1} << size) - 1)), codes[symbol].size + size);
}

void put_run(BitWriter& w, const CodeBySymbol& codes, int32_t n, int max_zrun) {
  if (n <= max_zrun) {
    put_symbol(w, codes, n);
  } else if (n <= 255) {
    put_symbol_and(w, codes, kRun8Symbol, static_cast<uint32_t>(n), 8);
  } else {
    put_symbol_and(w, codes, kRun16Symbol, static_cast<uint32_t>(n), 16);
  }
}

void put_value(BitWriter& w, const CodeBySymbol& codes, int v, int max_coeff) {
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

}  // namespace

int compress_block(uint8_t* out, int32_t& out_len, int32_t capacity, const int16_t* block,
                   int32_t len, int max_coeff, int max_zrun, const CodeBySymbol& codes) {
  BitWriter w(out, capacity);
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

}  // namespace rp::wsq
