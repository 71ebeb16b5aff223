// Unquantization: quantized coefficients back to real values at their places in the
// image-sized float array.
#pragma once

#include <cstdint>

#include "wsq/heap_array.h"
#include "wsq/tables.h"
#include "wsq/trees.h"

namespace rp::wsq {

// Takes the coefficients in order, subband 0 .. 59 (those whose Q is not 0), row by row, and
// stores each at its place in fip (width * height floats); the places of the other subbands
// (Q of 0, and 60 .. 63) get 0, so every element of fip is written:
//   c = 0: 0;   c > 0: (c - C) * Q + Z / 2;   c < 0: (c + C) * Q - Z / 2.
// The difference and the product are single precision; Z / 2 and the final sum are double,
// rounded once to single. Fails with -92 when no quantization table is defined.
[[nodiscard]] int unquantize(float* fip, const QuantTable& dqt, const SubbandTree& q_tree,
                             const int16_t* qdata, int32_t width, int32_t height);

// Which rows of each subband unquantization left all +0 (every coefficient 0, or the subband
// not coded): row r of subband k at rows[first[k] + r], 1 for such a row, else 0 (a row may
// still come out zero otherwise); of(k) is null for a subband whose rows were not told. The reconstruction reads them instead of looking over the
// rows itself.
struct SubbandZeroRows {
  HeapArray<uint8_t> rows;
  int32_t first[kMaxSubbands + 1] = {};
  SubbandTree bands{};  // where the subbands lie
  // Whether the rows of subband k were told (subbands narrower than kMinToldWidth are not:
  // their few values cost less to look over than to tell).
  bool told[kMaxSubbands] = {};
  static constexpr int32_t kMinToldWidth = 16;
  // Sizes the flags for the subbands of q_tree; false when memory runs out.
  bool reserve(const SubbandTree& q_tree);
  const uint8_t* of(int k) const { return told[k] ? rows.get() + first[k] : nullptr; }
  int64_t bytes() const { return first[kMaxSubbands]; }
};

// unquantize, filling zero_rows (reserved for q_tree) as it goes.
[[nodiscard]] int unquantize(float* fip, const QuantTable& dqt, const SubbandTree& q_tree,
                             const int16_t* qdata, int32_t width, int32_t height,
                             SubbandZeroRows& zero_rows);

}  // namespace rp::wsq
