#include "type8/g4_decode.h"

#include <cstring>

namespace rp::type8 {
namespace {

// Reads bits most significant first; -1 once the stream is exhausted.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  int bit() {
    if (byte_ >= length_) return -1;
    const int b = (data_[byte_] >> (7 - bit_)) & 1;
    if (++bit_ == 8) {
      bit_ = 0;
      ++byte_;
    }
    return b;
  }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t byte_ = 0;
  int bit_ = 0;
};

enum class Mode { Pass, Horizontal, Vertical, EndOfBlock, Bad };

// Reads "n zero bits, then a 1 bit".
bool expect_zeros_then_one(BitReader& in, int n) {
  for (int i = 0; i < n; ++i)
    if (in.bit() != 0) return false;
  return in.bit() == 1;
}

// Mode codes: 1 V0, 011 VR1, 010 VL1, 001 H, 0001 P, 000011 VR2, 000010 VL2, 0000011 VR3,
// 0000010 VL3; six 0 bits begin the EOFB, which must then complete as two EOL codes.
Mode read_mode(BitReader& in, int& d) {
  int zeros = 0;
  int b;
  while ((b = in.bit()) == 0)
    if (++zeros == 6) {
      // The first EOL's remaining 00000 1, then the second EOL.
      return expect_zeros_then_one(in, 5) && expect_zeros_then_one(in, 11) ? Mode::EndOfBlock
                                                                           : Mode::Bad;
    }
  if (b < 0) return Mode::Bad;
  switch (zeros) {
    case 0: d = 0; return Mode::Vertical;
    case 2: return Mode::Horizontal;
    case 3: return Mode::Pass;
    case 1: case 4: case 5: {
      const int sign = in.bit();
      if (sign < 0) return Mode::Bad;
      d = (sign ? 1 : -1) * (zeros == 1 ? 1 : zeros - 2);
      return Mode::Vertical;
    }
    default: return Mode::Bad;
  }
}

// A run in one colour: make-up codes add up until a terminating code. -1 for a code that is
// not in the tree, an exhausted stream, or a run that would pass `limit`.
int32_t read_run(BitReader& in, const RunTree& tree, int32_t limit) {
  int32_t total = 0;
  for (;;) {
    size_t node = 0;
    while (tree[node].run < 0) {
      const int b = in.bit();
      if (b < 0) return -1;
      node = static_cast<size_t>(tree[node].child[b]);
      if (node == 0) return -1;  // eight 0 bits: no code starts so
    }
    total += tree[node].run;
    if (total > limit) return -1;
    if (tree[node].run < 64) return total;
  }
}

}  // namespace

void write_run(uint8_t* line, int32_t pos, int32_t n, int colour) {
  auto put_bit = [&](int32_t x) {
    const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (colour)
      line[x >> 3] |= mask;
    else
      line[x >> 3] &= static_cast<uint8_t>(~mask);
  };
  int32_t x = pos;
  const int32_t end = pos + n;
  for (; x < end && (x & 7); ++x) put_bit(x);
  if (const int32_t whole = (end - x) / 8; whole > 0) {
    std::memset(line + (x >> 3), colour ? 0xFF : 0x00, static_cast<size_t>(whole));
    x += 8 * whole;
  }
  for (; x < end; ++x) put_bit(x);
}

int group4_decompress(const uint8_t* stream, size_t stream_length, int32_t width, int32_t height,
                      uint8_t* out, size_t out_size, G4Decoded* result) {
  if (!stream) {
    return fail(Error::kDecodeNoInput);
  }
  if (!out) {
    return fail(Error::kDecodeNoOutput);
  }
  if (const int rc = check_raster_size(width, height, out_size); rc != kG4Ok) return rc;
  const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
  LineLists lists;
  if (!lists.init(width)) return error_code(Error::kNoLineListMemory);
  // Room for changing elements in a line: the three closing width entries stay free.
  const size_t last_entry = lists.size() - 3;

  BitReader in(stream, stream_length);
  G4Decoded done;
  done.bytes = row_bytes * static_cast<size_t>(height);
  for (int32_t line = 0; line < height; ++line) {
    uint8_t* row = out + static_cast<size_t>(line) * row_bytes;
    int32_t* cur = lists.cur();
    ReferenceWalk b(lists.ref(), width);
    int32_t pos = 0;
    int colour = kWhite;
    size_t n = 0;
    cur[n++] = -1;
    auto append = [&](int32_t x) {
      if (n >= last_entry) return false;
      cur[n++] = x;
      return true;
    };
    while (pos < width) {
      int d = 0;
      switch (read_mode(in, d)) {
        case Mode::Bad:
          return error_code(Error::kBadModeCode);
        case Mode::EndOfBlock:
          if (result) *result = done;
          return kG4Ok;
        case Mode::Pass: {
          const int32_t b2 = b.b2();
          if (b2 < pos) return error_code(Error::kPassBeforePosition);
          write_run(row, pos, b2 - pos, colour);
          pos = b2;
          b.after_pass();
          break;
        }
        case Mode::Vertical: {
          const int32_t a1 = b.b1() + d;
          if (a1 < pos || a1 > width || !append(a1))
            return error_code(Error::kVerticalOutsideLine);
          write_run(row, pos, a1 - pos, colour);
          pos = a1;
          colour ^= 1;
          b.after_vertical(d, pos);
          break;
        }
        case Mode::Horizontal: {
          const int32_t r1 = read_run(in, run_tree(colour), width - pos);
          if (r1 < 0 || !append(pos + r1)) return error_code(Error::kBadHorizontalRun);
          write_run(row, pos, r1, colour);
          pos += r1;
          const int32_t r2 = read_run(in, run_tree(colour ^ 1), width - pos);
          if (r2 < 0 || !append(pos + r2)) return error_code(Error::kBadHorizontalRun);
          write_run(row, pos, r2, colour ^ 1);
          pos += r2;
          b.after_horizontal(pos);
          break;
        }
      }
    }
    write_run(row, width, static_cast<int32_t>(8 * row_bytes) - width, kWhite);
    cur[n] = cur[n + 1] = cur[n + 2] = width;
    lists.next_line();
    ++done.lines;
  }
  if (result) *result = done;
  return kG4Ok;
}

}  // namespace rp::type8
