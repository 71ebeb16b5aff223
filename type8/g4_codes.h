// What the Group 4 (ITU-T T.6) encoder and decoder share: the mode codes, the modified
// Huffman run-length codes of ITU-T T.4 with the extended make-up codes, the byte-change
// table, the run-length trees, and the walk of b1 along the reference line.
//
// Changing-element list of a line: entry 0 is -1 (the imaginary white pixel before the
// line), then the positions of the changing elements in increasing order (odd indexes are
// changes to black, even ones changes to white), then the width three times.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "type8/errors.h"

namespace rp::type8 {

enum Colour : int { kWhite = 0, kBlack = 1 };

// A code of up to 16 bits, right-aligned in `bits`, written most significant bit first.
struct G4Code {
  uint16_t bits = 0;
  uint8_t length = 0;
};

// Widest line the codec takes; wider lines are refused before anything is allocated.
inline constexpr int32_t kG4MaxWidth = int32_t{1} << 20;
// Extra entries of a changing-element list beyond the width.
inline constexpr size_t kG4ListSlack = 25;


// Mode codes.
inline constexpr G4Code kPassCode{0b0001, 4};
inline constexpr G4Code kHorizontalCode{0b001, 3};
// Vertical codes for a1 - b1 = -3 ... 3.
inline constexpr std::array<G4Code, 7> kVerticalCodes{{
    {0b0000010, 7}, {0b000010, 6}, {0b010, 3}, {0b1, 1}, {0b011, 3}, {0b000011, 6}, {0b0000011, 7}}};
// End of line; the end of facsimile block is two of them.
inline constexpr G4Code kEolCode{0b000000000001, 12};

// Terminating code of a run of 0 ... 63 pixels.
const G4Code& terminating_code(int colour, int32_t run);
// Make-up code for a run of 64 * multiple pixels, multiple 1 ... 40 (above 27, 1792 to 2560
// pixels, the extended codes shared by both colours).
const G4Code& makeup_code(int colour, int32_t multiple);
inline constexpr int32_t kLongestMakeup = 2560;

// Positions 0 ... 7 (0 the most significant bit) at which a byte's bit differs from the bit
// before it, the bit before position 0 taken as 0; the list ends with -1.
using ByteChanges = std::array<int8_t, 9>;
const std::array<ByteChanges, 256>& byte_change_table();

// Run-length tree of one colour: node 0 is the root; an inner node has run -1 and children
// for a 0 and a 1 bit (0: no such path); a leaf has no children and its run length.
struct RunNode {
  int16_t child[2];
  int16_t run;
};
inline constexpr size_t kRunTreeCapacity = 512;
using RunTree = std::array<RunNode, kRunTreeCapacity>;
const RunTree& run_tree(int colour);

// kG4Ok when 1 <= width <= kG4MaxWidth, height >= 1 and `bytes` hold height rows of
// ceil(width / 8) bytes; kG4BadSize otherwise.
[[nodiscard]] int check_raster_size(int32_t width, int32_t height, size_t bytes);

// The changing-element lists of one coding pass, allocated once and swapped after each line:
// the reference line (all white before the first line) and the coding line.
class LineLists {
 public:
  // False when memory runs out.
  bool init(int32_t width);
  int32_t* ref() { return ref_; }
  int32_t* cur() { return cur_; }
  size_t size() const { return size_; }
  void next_line() { std::swap(ref_, cur_); }

 private:
  std::vector<int32_t> storage_;
  int32_t* ref_ = nullptr;
  int32_t* cur_ = nullptr;
  size_t size_ = 0;
};

// b1 and b2 on the reference line: b1 is the first changing element to the right of a0 whose
// colour is opposite to a0's. It never moves past an entry equal to the width, so b2 (the
// entry after b1) always lies within the list.
class ReferenceWalk {
 public:
  ReferenceWalk(const int32_t* ref, int32_t width) : ref_(ref), width_(width) {}

  int32_t b1() const { return ref_[i_]; }
  int32_t b2() const { return ref_[i_ + 1]; }

  // Pass mode: a0 moved to b2.
  void after_pass() {
    step();
    step();
  }
  // Horizontal mode: a0 moved on, colour kept.
  void after_horizontal(int32_t a0) { skip_to_right_of(a0); }
  // Vertical mode with offset d = a1 - b1: a0 moved to a1, colour flipped.
  void after_vertical(int d, int32_t a0) {
    if (d < -1 && ref_[i_ - 1] > a0) {
      --i_;
    } else {
      step();
      if (d > 0) skip_to_right_of(a0);
    }
  }

 private:
  void step() {
    if (ref_[i_] < width_) ++i_;
  }
  void skip_to_right_of(int32_t a0) {
    while (ref_[i_] <= a0 && ref_[i_] < width_) {
      step();
      step();
    }
  }

  const int32_t* ref_;
  int32_t width_;
  size_t i_ = 1;
};

}  // namespace rp::type8
