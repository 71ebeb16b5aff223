#include "type8/g4_encode.h"

#include <climits>
#include <new>

namespace rp::type8 {
namespace {

// Writes bits into the caller's buffer: a 1 bit ORs its mask in, a 0 bit ANDs it out, so
// nothing of the buffer's earlier content survives in the stream.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& buf) : buf_(buf) {}

  bool put(G4Code c) {
    for (int i = c.length - 1; i >= 0; --i)
      if (!put_bit((c.bits >> i) & 1)) return false;
    return true;
  }
  // Clears the rest of a partly written byte; the length in bytes, that byte included.
  size_t finish() {
    while (bit_ != 0) put_bit(0);  // the byte exists: a bit of it was written
    return byte_;
  }

 private:
  bool put_bit(int bit) {
    if (byte_ == buf_.size() && !grow()) return false;
    const auto mask = static_cast<uint8_t>(0x80 >> bit_);
    if (bit)
      buf_[byte_] |= mask;
    else
      buf_[byte_] &= static_cast<uint8_t>(~mask);
    if (++bit_ == 8) {
      bit_ = 0;
      ++byte_;
    }
    return true;
  }
  bool grow() {
    // The stream's length must fit an int32.
    const size_t size = buf_.size();
    const size_t limit = INT32_MAX;
    if (size >= limit) return false;
    try {
      buf_.resize(size < 256 ? 256 : size > limit / 2 ? limit : 2 * size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  std::vector<uint8_t>& buf_;
  size_t byte_ = 0;
  int bit_ = 0;
};

bool put_run(BitWriter& w, int colour, int32_t n) {
  while (n >= kLongestMakeup) {
    if (!w.put(makeup_code(colour, kLongestMakeup / 64))) return false;
    n -= kLongestMakeup;
  }
  if (n >= 64 && !w.put(makeup_code(colour, n / 64))) return false;
  return w.put(terminating_code(colour, n % 64));
}

// Fills the changing-element list of one raster row a byte at a time; returns its end.
size_t changing_elements(const uint8_t* row, size_t row_bytes, int32_t width, int32_t* list) {
  const auto& table = byte_change_table();
  size_t n = 0;
  list[n++] = -1;
  uint8_t carry = 0;
  for (size_t k = 0; k < row_bytes; ++k) {
    // XOR with the carry continues the colour of the previous byte's last pixel.
    for (const int8_t* p = table[row[k] ^ carry].data(); *p >= 0; ++p) {
      const auto pos = static_cast<int32_t>(8 * k + static_cast<size_t>(*p));
      if (pos >= width) break;
      list[n++] = pos;
    }
    carry = (row[k] & 1) ? 0xFF : 0x00;
  }
  list[n] = list[n + 1] = list[n + 2] = width;
  return n;
}

bool code_line(BitWriter& w, const int32_t* ref, const int32_t* cur, int32_t width) {
  ReferenceWalk b(ref, width);
  int32_t a0 = -1;
  int colour = kWhite;
  size_t a1i = 1;
  while (a0 < width) {
    const int32_t a1 = cur[a1i];
    if (b.b2() < a1) {
      if (!w.put(kPassCode)) return false;
      a0 = b.b2();
      b.after_pass();
    } else if (const int d = a1 - b.b1(); d >= -3 && d <= 3) {
      if (!w.put(kVerticalCodes[static_cast<size_t>(d + 3)])) return false;
      a0 = a1;
      colour ^= 1;
      ++a1i;
      b.after_vertical(d, a0);
    } else {
      const int32_t a2 = cur[a1i + 1];
      if (!w.put(kHorizontalCode) || !put_run(w, colour, a1 - (a0 < 0 ? 0 : a0)) ||
          !put_run(w, colour ^ 1, a2 - a1))
        return false;
      a0 = a2;
      a1i += 2;
      b.after_horizontal(a0);
    }
  }
  return true;
}

}  // namespace

int group4_compress(const uint8_t* raster, size_t raster_length, int32_t width, int32_t height,
                    std::vector<uint8_t>* out, size_t* out_length) {
  if (!raster) {
    return fail(Error::kEncodeNoInput);
  }
  if (!out) {
    return fail(Error::kEncodeNoOutput);
  }
  if (const int rc = check_raster_size(width, height, raster_length); rc != kG4Ok) return rc;
  const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
  LineLists lists;
  if (!lists.init(width)) return error_code(Error::kNoLineListMemory);

  BitWriter w(*out);
  for (int32_t r = 0; r < height; ++r) {
    changing_elements(raster + static_cast<size_t>(r) * row_bytes, row_bytes, width, lists.cur());
    if (!code_line(w, lists.ref(), lists.cur(), width))
      return error_code(Error::kOutputGrowthRefused);
    lists.next_line();
  }
  if (!w.put(kEolCode) || !w.put(kEolCode)) return error_code(Error::kOutputGrowthRefused);
  const size_t length = w.finish();
  if (out_length) *out_length = length;
  return kG4Ok;
}

}  // namespace rp::type8
