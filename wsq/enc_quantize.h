// Subband variances and the quantizer: choose a bin width per subband so that the coded
// stream comes out near the requested bit rate, then quantize the coefficients.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "wsq/tables.h"
#include "wsq/trees.h"

namespace rp::wsq {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// Quantized coefficients, subband by subband (Q = 0 subbands skipped), row by row.
using SipPtr = std::unique_ptr<int16_t[], FreeDeleter>;

// Variance of the window of cols x rows coefficients at (col, row) of a width-pitched float
// image: sum and sum of squares in single precision, the final division in double. A window
// of fewer than 2 coefficients has none: the result is NaN, which every later test treats
// as "below the threshold".
float window_variance(const float* fdata, int32_t width, int32_t col, int32_t row,
                      int32_t cols, int32_t rows);

// window_variance of `count` windows (any number) into out[0 .. count), each to the same bits:
// above the plain level windows of the same size are measured several at once, each window's
// sums kept in their own order, so their chains of additions overlap instead of waiting one
// for another.
void window_variances(float* out, const float* fdata, int32_t width, const Subband* windows,
                      int count);

// The central window of a subband: from column x + lx/8 and row y + 9*ly/32, 3*lx/4 columns
// by 7*ly/16 rows (integer divisions).
Subband central_window(const Subband& s);

// Fills quant.variance[0 .. 59]: over the central windows when the four lowest subbands
// add up to at least 20000, else over every subband's whole extent.
void variance(QuantParams& quant, const SubbandTree& q_tree, int q_treelen, const float* fdata,
              int32_t width, int32_t height);

// Designs Q and Z from quant.r and quant.variance, then quantizes every coded subband into
// sip (exactly qsize entries: the coded subbands' areas). A design finer than 16-bit values
// can carry is limited to the finest steps that fit (see design_quantizer). Returns 0, -90 when sip cannot be allocated, -91 when a quantized value
// does not fit 16 bits, -92 when the bit rate leaves a coded subband without a finite,
// positive bin width.
[[nodiscard]] int quantize_wsq(SipPtr& sip, int32_t& qsize, QuantParams& quant,
                               const SubbandTree& q_tree, int q_treelen, const float* fdata,
                               int32_t width, int32_t height);

// Quantizes every subband whose Q is not 0 into sip (which has room for them all) and sets
// qsize to the number of values. Returns 0, or -91 when a value does not fit 16 bits.
[[nodiscard]] int quantize_subbands(int16_t* sip, int32_t& qsize, const QuantParams& quant,
                                    const SubbandTree& q_tree, const float* fdata, int32_t width);

// The smallest and the largest coefficient of a subband.
struct CoefficientRange {
  float lowest = 0.0f, highest = 0.0f;
};

// The design alone (steps that fill Q and Z); exposed for the worked examples. Returns the
// final q. With ranges (one per subband), a q that would leave some coded subband's values
// outside -32768 .. 32767, or its step unusable, is lowered to the finest steps the stream
// can carry.
float design_quantizer(QuantParams& quant, const CoefficientRange* ranges = nullptr);

}  // namespace rp::wsq
