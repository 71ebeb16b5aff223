/*
 * Builds the Group 4 code tables at compile time and hands them out through small accessors. The
 * T.4 run codes are written as bit strings and packed into bit/length pairs. A byte-change table
 * and one binary decoding tree per colour are derived from them, so the encoder's codes and the
 * decoder's trees come from the same tables. A collision found while building a tree throws during
 * constant evaluation and stops compilation. The file also checks raster sizes and sets up the two
 * changing-element lists, which `init` must prepare before `ref()` or `cur()` are used.
 */
#include "type8/g4_codes.h"

#include <new>

namespace rp::type8 {
namespace {

// Codes are written here as the bit strings of ITU-T T.4, tables 2 and 3.
constexpr G4Code code(const char* s) {
  G4Code c;
  for (; *s; ++s) {
    // Each character shifts in one bit, most significant first, and any character other than '1'
    // counts as 0. For example, "011" yields bits 3 and length 3.
    c.bits = static_cast<uint16_t>((c.bits << 1) | (*s == '1' ? 1 : 0));
    ++c.length;
  }
  return c;
}

// The index is the run length, 0 to 63.
constexpr std::array<G4Code, 64> kWhiteTerminating{{
    code("00110101"), code("000111"),   code("0111"),     code("1000"),     code("1011"),
    code("1100"),     code("1110"),     code("1111"),     code("10011"),    code("10100"),
    code("00111"),    code("01000"),    code("001000"),   code("000011"),   code("110100"),
    code("110101"),   code("101010"),   code("101011"),   code("0100111"),  code("0001100"),
    code("0001000"),  code("0010111"),  code("0000011"),  code("0000100"),  code("0101000"),
    code("0101011"),  code("0010011"),  code("0100100"),  code("0011000"),  code("00000010"),
    code("00000011"), code("00011010"), code("00011011"), code("00010010"), code("00010011"),
    code("00010100"), code("00010101"), code("00010110"), code("00010111"), code("00101000"),
    code("00101001"), code("00101010"), code("00101011"), code("00101100"), code("00101101"),
    code("00000100"), code("00000101"), code("00001010"), code("00001011"), code("01010010"),
    code("01010011"), code("01010100"), code("01010101"), code("00100100"), code("00100101"),
    code("01011000"), code("01011001"), code("01011010"), code("01011011"), code("01001010"),
    code("01001011"), code("00110010"), code("00110011"), code("00110100"),
}};

// Indexed by run length like the white table; the shortest black codes here are two bits long.
constexpr std::array<G4Code, 64> kBlackTerminating{{
    code("0000110111"),   code("010"),          code("11"),           code("10"),
    code("011"),          code("0011"),         code("0010"),         code("00011"),
    code("000101"),       code("000100"),       code("0000100"),      code("0000101"),
    code("0000111"),      code("00000100"),     code("00000111"),     code("000011000"),
    code("0000010111"),   code("0000011000"),   code("0000001000"),   code("00001100111"),
    code("00001101000"),  code("00001101100"),  code("00000110111"),  code("00000101000"),
    code("00000010111"),  code("00000011000"),  code("000011001010"), code("000011001011"),
    code("000011001100"), code("000011001101"), code("000001101000"), code("000001101001"),
    code("000001101010"), code("000001101011"), code("000011010010"), code("000011010011"),
    code("000011010100"), code("000011010101"), code("000011010110"), code("000011010111"),
    code("000001101100"), code("000001101101"), code("000011011010"), code("000011011011"),
    code("000001010100"), code("000001010101"), code("000001010110"), code("000001010111"),
    code("000001100100"), code("000001100101"), code("000001010010"), code("000001010011"),
    code("000000100100"), code("000000110111"), code("000000111000"), code("000000100111"),
    code("000000101000"), code("000001011000"), code("000001011001"), code("000000101011"),
    code("000000101100"), code("000001011010"), code("000001100110"), code("000001100111"),
}};

// Make-up codes for 64 ... 1728 (index 0 is 64).
constexpr std::array<G4Code, 27> kWhiteMakeup{{
    code("11011"),     code("10010"),     code("010111"),    code("0110111"),   code("00110110"),
    code("00110111"),  code("01100100"),  code("01100101"),  code("01101000"),  code("01100111"),
    code("011001100"), code("011001101"), code("011010010"), code("011010011"), code("011010100"),
    code("011010101"), code("011010110"), code("011010111"), code("011011000"), code("011011001"),
    code("011011010"), code("011011011"), code("010011000"), code("010011001"), code("010011010"),
    code("011000"),    code("010011011"),
}};

// Index m codes a black run of 64 * (m + 1), in the same order as kWhiteMakeup.
constexpr std::array<G4Code, 27> kBlackMakeup{{
    code("0000001111"),    code("000011001000"),  code("000011001001"),  code("000001011011"),
    code("000000110011"),  code("000000110100"),  code("000000110101"),  code("0000001101100"),
    code("0000001101101"), code("0000001001010"), code("0000001001011"), code("0000001001100"),
    code("0000001001101"), code("0000001110010"), code("0000001110011"), code("0000001110100"),
    code("0000001110101"), code("0000001110110"), code("0000001110111"), code("0000001010010"),
    code("0000001010011"), code("0000001010100"), code("0000001010101"), code("0000001011010"),
    code("0000001011011"), code("0000001100100"), code("0000001100101"),
}};

// Extended make-up codes for 1792 ... 2560, both colours.
constexpr std::array<G4Code, 13> kExtendedMakeup{{
    code("00000001000"),  code("00000001100"),  code("00000001101"),  code("000000010010"),
    code("000000010011"), code("000000010100"), code("000000010101"), code("000000010110"),
    code("000000010111"), code("000000011100"), code("000000011101"), code("000000011110"),
    code("000000011111"),
}};

constexpr std::array<ByteChanges, 256> make_byte_changes() {
  std::array<ByteChanges, 256> t{};
  for (int x = 0; x < 256; ++x) {
    // `before` starts at 0, so a leading 1 bit counts as a change at position 0.
    int n = 0, before = 0;
    for (int p = 0; p < 8; ++p) {
      const int bit = (x >> (7 - p)) & 1;
      // For 0x0F (00001111) the only change is at position 4, then -1 follows. 0xAA changes at all
      // 8 positions, so the -1 lands in entry 8, the last of the 9.
      if (bit != before) t[x][n++] = static_cast<int8_t>(p);
      before = bit;
    }
    t[x][n] = -1;
  }
  return t;
}

constexpr std::array<ByteChanges, 256> kByteChanges = make_byte_changes();
// Checked during compilation: 0x00 has no change, 0xFF changes at position 0 and 0x0F at position
// 4.
static_assert(kByteChanges[0][0] == -1 && kByteChanges[0xFF][0] == 0 && kByteChanges[0x0F][0] == 4);

// Builds the tree of one colour. Building fails to compile if two codes collide (one a prefix
// of another) or the capacity is too small.
constexpr RunTree make_tree(int colour) {
  RunTree t{};
  // Node 0 is the root, so a child index of 0 can mean "no child". `used` counts the allocated
  // nodes.
  size_t used = 1;
  t[0] = {{0, 0}, -1};
  auto add = [&](G4Code c, int run) {
    size_t node = 0;
    // Walks the code from its most significant bit, the order in which the decoder reads them.
    for (int i = c.length - 1; i >= 0; --i) {
      // Meeting a leaf before the code ends means an earlier code is a prefix of this one.
      if (t[node].run >= 0) throw "a code is a prefix of another";
      const int bit = (c.bits >> i) & 1;
      if (t[node].child[bit] == 0) {
        // In constant evaluation a throw is a compile error, so the capacity of 512 nodes is
        // proven sufficient.
        if (used >= t.size()) throw "run tree capacity too small";
        t[used] = {{0, 0}, -1};
        t[node].child[bit] = static_cast<int16_t>(used++);
      }
      node = static_cast<size_t>(t[node].child[bit]);
    }
    // Ending on a leaf means a duplicate code; ending on a node with children means this code is a
    // prefix of one already added.
    if (t[node].run >= 0 || t[node].child[0] || t[node].child[1]) throw "a code is a prefix of another";
    t[node].run = static_cast<int16_t>(run);
  };
  const auto& term = colour == kWhite ? kWhiteTerminating : kBlackTerminating;
  const auto& makeup = colour == kWhite ? kWhiteMakeup : kBlackMakeup;
  for (int n = 0; n < 64; ++n) add(term[n], n);
  // The run is 64 * (m + 1): m = 0 gives 64 and m = 26 gives 1728.
  for (int m = 0; m < 27; ++m) add(makeup[m], 64 * (m + 1));
  // The multiple continues at 28, so m = 0 gives 1792 and m = 12 gives 2560, the same leaves in
  // both trees.
  for (int m = 0; m < 13; ++m) add(kExtendedMakeup[m], 64 * (m + 28));
  return t;
}

// Evaluated at compile time; any collision or capacity throw makes the program fail to build.
constexpr RunTree kWhiteTree = make_tree(kWhite);
constexpr RunTree kBlackTree = make_tree(kBlack);

}  // namespace

const G4Code& terminating_code(int colour, int32_t run) {
  return colour == kWhite ? kWhiteTerminating[run] : kBlackTerminating[run];
}

const G4Code& makeup_code(int colour, int32_t multiple) {
  // Multiples 28 to 40 map to extended index 0 to 12, so 40 gives index 12, a run of 2560.
  // Multiples 1 to 27 use the colour's table at multiple - 1.
  if (multiple > 27) return kExtendedMakeup[multiple - 28];
  return colour == kWhite ? kWhiteMakeup[multiple - 1] : kBlackMakeup[multiple - 1];
}

const std::array<ByteChanges, 256>& byte_change_table() { return kByteChanges; }

const RunTree& run_tree(int colour) { return colour == kWhite ? kWhiteTree : kBlackTree; }

int check_raster_size(int32_t width, int32_t height, size_t bytes) {
  // The width bound is applied before any allocation sizes a list by the width.
  if (width < 1 || width > kG4MaxWidth || height < 1) return error_code(Error::kBadRasterSize);
  // Rounds up to whole bytes: a width of 10 needs 2 bytes per row.
  const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
  // Divides instead of multiplying, so height times row size is never formed. With width 10,
  // height 3 and 5 bytes, 5 / 2 = 2 is less than 3, so the raster is refused.
  return bytes / row_bytes < static_cast<size_t>(height) ? error_code(Error::kBadRasterSize)
                                                         : kG4Ok;
}

bool LineLists::init(int32_t width) {
  // The slack leaves room for the leading -1, the three closing width entries and the changes of a
  // line.
  size_ = static_cast<size_t>(width) + kG4ListSlack;
  try {
    // One zero-filled block holds both lists. An allocation failure becomes a false return instead
    // of an exception.
    storage_.assign(2 * size_, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The reference list is the first half and the coding list the second; `next_line` swaps only
  // these pointers, never the data.
  ref_ = storage_.data();
  cur_ = storage_.data() + size_;
  // The imaginary white pixel before the line. Since entry 1 is already the width, b1 starts at
  // the width on the first line.
  ref_[0] = -1;
  ref_[1] = ref_[2] = ref_[3] = width;  // an all-white line above the first
  return true;
}

}  // namespace rp::type8
