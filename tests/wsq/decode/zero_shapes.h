// The shapes of zeros the zero-skipping tests give a decoder's planes or coefficients.
#pragma once

namespace rp::test {

enum class Shape {
  kZeroSubbands,   // random subbands wholly zero, the others dense
  kSparse,         // every subband with a few values
  kZeroRows,       // dense subbands with whole rows, or the rows' left or right parts, zero
  kIsolated,       // a handful of values in a plane of zeros
  kAllZero,        // zeros only (of both signs, where the values are floats)
  kDense,          // no zero at all outside subbands 60 .. 63
};

inline const char* shape_name(Shape s) {
  switch (s) {
    case Shape::kZeroSubbands: return "zero subbands";
    case Shape::kSparse: return "sparse";
    case Shape::kZeroRows: return "zero rows";
    case Shape::kIsolated: return "isolated values";
    case Shape::kAllZero: return "all zero";
    case Shape::kDense: return "dense";
  }
  return "?";
}

}  // namespace rp::test
