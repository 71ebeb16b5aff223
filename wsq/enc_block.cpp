#include "wsq/enc_block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "wsq/enc_huffman.h"
#include "wsq/errors.h"
#include "wsq/simd.h"

namespace rp::wsq {
namespace {

// MSB-first bit packer with 0xFF stuffing into a bounded buffer, one byte at a time: the
// reference of LongWriter. Bits gather in a 64-bit word; whole bytes leave it as soon as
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
  int nbits_ = 0;     // 0 .. 7 between calls
  bool overflow_ = false;
};

// The same bytes, eight at a time: bits gather in a 64-bit word, and a full word none of
// whose bytes is 0xFF is stored at once where it fits; any other word goes byte by byte.
class LongWriter : ByteWriter {
 public:
  using ByteWriter::ByteWriter;
  using ByteWriter::count;
  using ByteWriter::overflow;
  using ByteWriter::request;

  // The low `size` bits of bits (size 0 .. 32), most significant first.
  void put(uint64_t bits, int size) { put_field(bits & ((uint64_t{1} << size) - 1), size); }
  // A field of `size` bits (0 .. 56) with nothing set above them.
  void put_field(uint64_t bits, int size) {
    if (size < free_) {
      acc_ = (acc_ << size) | bits;
      free_ -= size;
      return;
    }
    // The field's top free_ bits complete the word (free_ is 1 .. 63 here: a word with no
    // bits pending takes any field whole). Bits of the field above its rest stay in acc_,
    // above the pending ones, and are shifted out before they reach a stored word.
    const int rest = size - free_;
    const uint64_t word = (acc_ << free_) | (bits >> rest);
    acc_ = bits;
    free_ = 64 - rest;
    store(word);
  }
  // The pending whole bytes, then the last partial byte filled with 1-bits.
  void finish() {
    int pending = 64 - free_;
    while (pending >= 8) {
      pending -= 8;
      flush_byte(static_cast<uint8_t>(acc_ >> pending));
    }
    acc_ &= (uint64_t{1} << pending) - 1;
    nbits_ = pending;
    free_ = 64;
    ByteWriter::finish();
  }

 private:
  void store(uint64_t word) {
    const uint64_t inverted = ~word;
    const bool has_ff =
        ((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) != 0;
    if (!has_ff && !overflow_ && capacity_ - count_ >= 8) {
      const uint64_t stored =
          std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
      std::memcpy(out_ + count_, &stored, 8);
      count_ += 8;
      request_ += 8;
      return;
    }
    for (int shift = 56; shift >= 0; shift -= 8) flush_byte(static_cast<uint8_t>(word >> shift));
  }

  int free_ = 64;  // bits of acc_ not yet holding pending bits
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

// Ends a coded block: its length, or (with the bytes it asked for) the failure when it did not
// fit the room given.
template <class Writer>
int finish_block(Writer& w, int32_t& out_len) {
  w.finish();
  if (w.overflow()) {
    out_len = static_cast<int32_t>(std::min<int64_t>(w.request(), INT32_MAX));
    return error_code(Error::kCodedBlockTooLong);
  }
  out_len = w.count();
  return 0;
}

template <class Writer>
int compress_with(uint8_t* out, int32_t& out_len, int32_t capacity, const int16_t* block,
                  int32_t len, int max_coeff, int max_zrun, const CodeBySymbol& codes) {
  Writer w(out, capacity);
  walk_block(
      block, len, [&](int32_t n) { put_run(w, codes, n, max_zrun); },
      [&](int v) { put_value(w, codes, v, max_coeff); });
  return finish_block(w, out_len);
}

// Coding by table: the bits of each run of 0 .. 255 zeros (none for 0) and of each value
// -255 .. 255 (see by_table), gathered once per block, so that a value and the zeros before
// it go out as one field. Longer runs and wider values take put_run and put_value themselves.
struct Field {
  uint32_t bits = 0;
  uint32_t size = 0;
};

int compress_by_table(uint8_t* out, int32_t& out_len, int32_t capacity, const int16_t* block,
                      int32_t len, int max_coeff, int max_zrun, const CodeBySymbol& codes) {
  std::array<Field, kTableZeros> zeros_field;
  std::array<Field, 2 * kTableValue + 1> value_field;
  // By ranges, each of one symbol kind: what put_run and put_value write for runs up to 255
  // and values up to 255 either way.
  const auto code_field = [&](int symbol, uint32_t bits, uint32_t size) {
    const HuffCode c = codes[symbol];
    const uint32_t code = c.code & ((uint32_t{1} << c.size) - 1);
    return Field{(code << size) | bits, static_cast<uint32_t>(c.size) + size};
  };
  const int direct_zeros = std::clamp(max_zrun, 0, kTableZeros - 1);
  zeros_field[0] = Field{};
  for (int n = 1; n <= direct_zeros; ++n) zeros_field[n] = code_field(n, 0, 0);
  for (int n = direct_zeros + 1; n < kTableZeros; ++n)
    zeros_field[n] = code_field(kRun8Symbol, static_cast<uint32_t>(n), 8);
  Field* const value = value_field.data() + kTableValue;
  const int direct_value = std::clamp(max_coeff, 0, kTableValue);
  value[0] = Field{};
  for (int v = 1; v <= direct_value; ++v) value[v] = code_field(v + kValueSymbolOffset, 0, 0);
  for (int v = direct_value + 1; v <= kTableValue; ++v)
    value[v] = code_field(kPositive8Symbol, static_cast<uint32_t>(v), 8);
  for (int v = 1; v < direct_value; ++v) value[-v] = code_field(kValueSymbolOffset - v, 0, 0);
  for (int v = std::max(direct_value, 1); v <= kTableValue; ++v)
    value[-v] = code_field(kNegative8Symbol, static_cast<uint32_t>(v), 8);

  LongWriter w(out, capacity);
  const auto run = [&](int32_t n) { put_run(w, codes, n, max_zrun); };
  const auto put = [&](int64_t z, int64_t v) {
    if (by_table(z, v)) {
      const Field r = zeros_field[z], f = value_field[v + kTableValue];
      w.put_field((uint64_t{r.bits} << f.size) | f.bits, static_cast<int>(r.size + f.size));
      return;
    }
    split_zeros(static_cast<int32_t>(z), run);
    put_value(w, codes, static_cast<int>(v), max_coeff);
  };
  const int32_t tail =
      nonzero_lists() ? walk_listed(block, len, put) : walk_values(block, len, put);
  split_zeros(tail, run);
  return finish_block(w, out_len);
}

}  // namespace

int compress_block(uint8_t* out, int32_t& out_len, int32_t capacity, const int16_t* block,
                   int32_t len, int max_coeff, int max_zrun, const CodeBySymbol& codes) {
  // The tables cover the symbol alphabet's own limits; wider ones (which the alphabet cannot
  // code) are left to the reference walk, which looks up only the symbols the block has.
  if (simd_level() == SimdLevel::scalar || max_coeff > kMaxHuffCoeff ||
      max_zrun > kMaxHuffZeroRun)
    return compress_with<ByteWriter>(out, out_len, capacity, block, len, max_coeff, max_zrun,
                                     codes);
  return compress_by_table(out, out_len, capacity, block, len, max_coeff, max_zrun, codes);
}

}  // namespace rp::wsq
