// The subband geometry shared by the encoder and the decoder.
//
// Twenty two-dimensional filter steps (the wavelet tree) split a width x height image into 64
// rectangular subbands (the subband tree); subbands 0 .. 59 carry coefficients, 60 .. 63 (the
// highest-frequency quadrant) are always dropped. Both trees depend only on width and height.
#pragma once

#include <array>
#include <cstdint>

#include "wsq/tables.h"

namespace rp::wsq {

// One filter step: origin and size in the image-sized coefficient array, and whether the
// row pass (ir) or the column pass (ic) puts the high-pass half first.
struct WaveletNode {
  int32_t x = 0, y = 0;
  int32_t dx = 0, dy = 0;
  int32_t ir = 0, ic = 0;
};

// One subband. The fields are 32-bit so that every frame size a stream can declare
// (up to 65535 x 65535) has exact origins.
struct Subband {
  int32_t x = 0, y = 0;
  int32_t lx = 0, ly = 0;
};

using WaveletTree = std::array<WaveletNode, kWTreeLength>;
using SubbandTree = std::array<Subband, kQTreeLength>;

void build_wavelet_tree(WaveletTree& w_tree, int32_t width, int32_t height);
void build_subband_tree(const WaveletTree& w_tree, SubbandTree& q_tree);
void build_trees(WaveletTree& w_tree, SubbandTree& q_tree, int32_t width, int32_t height);

// Coefficient counts of the three coded blocks: block 1 holds subbands 0 .. 18, block 2
// 19 .. 51, block 3 52 .. 59; subbands whose Q is 0 carry nothing.
void block_coefficient_counts(int32_t& qsize1, int32_t& qsize2, int32_t& qsize3,
                              const QuantParams& quant, const WaveletTree& w_tree,
                              const SubbandTree& q_tree);

}  // namespace rp::wsq
