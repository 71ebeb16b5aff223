// Wavelet reconstruction and conversion to 8-bit pixels.
//
// The reconstruction undoes the 20 node steps of the encoder in reverse order, each by a
// column pass and a row pass of the synthesis filter bank (the stream's transform table).
//
// One line of N samples holds nl = ceil(N / 2) low-pass samples L and nh = N - nl high-pass
// samples H (L first unless the node's flag inverts the order). Every output sample is a sum of
// filter taps times band samples picked by a fixed walk over each band, with its own end rules
// (reflection, or one repeat of the end sample); the walks depend only on N, the two filter
// lengths and the order flag, never on the data. For N >= 6 they amount to upsampling L to the
// even and H to the odd positions, extending both whole-sample symmetrically about 0 and N - 1,
// and filtering; for N = 4 and 5 the walk rules alone define the result.
//
// Precision: every product and sum is single precision, formed in walk order (the low walk's
// products first, its first product setting the output, then the high walk's products added
// one by one). The line plan below fixes that sequence once per line length; applying it
// performs exactly those operations in that order, so any way of running it over the lines
// (line by line, or across lines for the column pass) gives identical bits.
#pragma once

#include <cstdint>

#include "wsq/heap_array.h"
#include "wsq/kernels.h"
#include "wsq/tables.h"
#include "wsq/trees.h"
#include "wsq/unquantize.h"

namespace rp::wsq {

// Filter lengths the line synthesis accepts: odd, 3 .. 31 taps (standard streams: 7 and 9).
// Even lengths would call for another variant of the walks, which this decoder does not
// implement; longer filters only multiply the work a stream can ask for.
inline constexpr int kMinFilterTaps = 3;
inline constexpr int kMaxFilterTaps = 31;
bool filter_lengths_supported(int losize, int hisize);

// One product of an output sample: coef times the line sample at index src.
using SynthesisTap = PlanTap;

// The products of every output sample of a line of n samples, in evaluation order, kept as
// runs: outputs k0, k0 + 2, ..., k0 + 2 (m - 1) whose products have the same coefficients and
// read samples one further along at each step (output k0 + 2 i takes coef times the sample at
// src + i for each product of output k0). The first product sets the output, the others add to
// it. Away from the ends of the line nearly every output belongs to one of two long runs, one
// per parity (a run may hold a single output); runs let a pass compute many outputs at once,
// each still with its own products in plan order.
struct LinePlan {
  // k0, m; off: where its outputs go in the scratch line while a line is computed; count:
  // products per output; tap0: the products of output k0 are taps[tap0 .. tap0 + count).
  using Run = PlanRun;
  int32_t n = 0;
  HeapArray<SynthesisTap> taps;
  HeapArray<Run> runs;
  int32_t num_runs = 0;
  // The two longest runs when they interleave (outputs k0 and k0 + 1 on): their common part
  // is stored by merging the two. -1 when there is no such pair.
  int32_t pair_even = -1, pair_odd = -1;
};

// Returns 0, -99 when a walk would leave its band (lines too short for the filters; with the
// standard filters, fewer than 4 samples), -98 for unsupported filter lengths, -97 when memory
// runs out.
[[nodiscard]] int build_line_plan(LinePlan& plan, int32_t n, const float* hifilt, int hisize,
                                  const float* lofilt, int losize, int inv);

// Runs a plan over len1 lines: line l starts at src + l * pitch, its samples stride apart;
// the output line goes to the same place in dst. Returns 0, or -97 when the scratch line
// cannot be allocated.
[[nodiscard]] int apply_line_plan(const LinePlan& plan, float* dst, const float* src,
                                  int32_t len1, int32_t pitch, int32_t stride);

// The walks carried out literally on one contiguous line, computing as they go (the reference
// the plans are checked against). False where build_line_plan fails.
bool synthesis_line_reference(float* y, const float* x, int32_t n, const float* hifilt,
                              int hisize, const float* lofilt, int losize, int inv);

// One pass over len1 lines of len2 samples. Returns 0 or a code of build_line_plan.
[[nodiscard]] int synthesis_filter_pass(float* dst, const float* src, int32_t len1, int32_t len2,
                                        int32_t pitch, int32_t stride, const float* hifilt,
                                        int hisize, const float* lofilt, int losize, int inv);

// The line plans of a whole reconstruction, each distinct pair of line length and order built
// once (the nodes share most of them); none at the scalar level, whose passes run the literal
// walks.
struct SynthesisPlans {
  LinePlan plans[2 * kWTreeLength];
  int32_t num_plans = 0;
  // Work on zeros skipped (above the scalar level, with finite taps): nodes whose input is all
  // zero, products reading rows of a node's input that are zero across the part of the row
  // (left or right of the band split) the output lies in, and the products of a row pass
  // reading a band that is zero in that row (through plans of the other band's products,
  // made by the reconstruction at the first row that needs them: band_bytes at most).
  bool skip_zeros = false;
  int64_t band_bytes = 0;
  int8_t col[kWTreeLength] = {};  // the plan of each node's column pass
  int8_t row[kWTreeLength] = {};  // and of its row pass
  bool literal = false;
  int64_t bytes = 0;  // held by the plans
  // The nodes whose column pass makes its outputs row by row in place, each followed at once
  // by its row pass (the others go strip by strip); the input rows kept aside at most at once
  // by each plan used for columns, and the floats kept for the node needing most (0: no node
  // goes row by row).
  bool by_rows[kWTreeLength] = {};
  int32_t kept_rows[2 * kWTreeLength] = {};
  int64_t kept_floats = 0;
  // Rows of all nodes together (which of each node's output rows came out zero).
  int64_t node_rows = 0;
};

// Checks the filters and every node's lines against them and builds the plans, with the
// failures of wsq_reconstruct.
[[nodiscard]] int plan_reconstruction(SynthesisPlans& plans, int32_t width, int32_t height,
                                      const WaveletTree& w_tree, int w_treelen,
                                      const TransformTable& dtt);

// Hands the plans of this thread's last plan_reconstruction back once the decode is done with
// them: they are kept for the next picture of the same frame, tree, filters and level when they
// take at most at_most_bytes (and a small fixed cap), else freed; plans is left empty.
// plan_reconstruction lends kept plans out rather than copying them.
void keep_reconstruction_plans(SynthesisPlans& plans, int64_t at_most_bytes);

// Reconstructs fdata (width * height floats) in place over the 20 nodes, 19 down to 0.
// Fails with -95 / -96 (low / high-pass filter not defined), -98 (unsupported filter
// lengths), -97 (scratch allocation), -99 (a node too small for the filters).
[[nodiscard]] int wsq_reconstruct(float* fdata, int32_t width, int32_t height,
                                  const WaveletTree& w_tree, int w_treelen,
                                  const TransformTable& dtt);

// The same with the plans made beforehand by plan_reconstruction for this tree.
[[nodiscard]] int wsq_reconstruct(float* fdata, int32_t width, int32_t height,
                                  const WaveletTree& w_tree, int w_treelen,
                                  const TransformTable& dtt, const SynthesisPlans& plans);

// The same, the rows of the subbands that unquantization left zero taken from zero_rows (as
// it filled them for this plane) rather than looked for; null: looked for.
[[nodiscard]] int wsq_reconstruct(float* fdata, int32_t width, int32_t height,
                                  const WaveletTree& w_tree, int w_treelen,
                                  const TransformTable& dtt, const SynthesisPlans& plans,
                                  const SubbandZeroRows* zero_rows);

// Bytes of scratch and line plans a reconstruction with these plans holds at most for an image
// of these sides (the plane itself aside).
int64_t reconstruct_scratch_bytes(const SynthesisPlans& plans, int32_t width, int32_t height);

// wsq_reconstruct followed by conv_flt_2_img into data (width * height bytes), with the same
// results: where the last node covers the whole image, each row is converted as soon as the
// node's row pass has finished it, while it is still in cache.
[[nodiscard]] int wsq_reconstruct_to_pixels(uint8_t* data, float* fdata, int32_t width,
                                            int32_t height, const WaveletTree& w_tree,
                                            int w_treelen, const TransformTable& dtt, float m_shift,
                                            float r_scale);
[[nodiscard]] int wsq_reconstruct_to_pixels(uint8_t* data, float* fdata, int32_t width,
                                            int32_t height, const WaveletTree& w_tree,
                                            int w_treelen, const TransformTable& dtt, float m_shift,
                                            float r_scale, const SynthesisPlans& plans);
[[nodiscard]] int wsq_reconstruct_to_pixels(uint8_t* data, float* fdata, int32_t width,
                                            int32_t height, const WaveletTree& w_tree,
                                            int w_treelen, const TransformTable& dtt, float m_shift,
                                            float r_scale, const SynthesisPlans& plans,
                                            const SubbandZeroRows* zero_rows);

// Pixel = r_scale * f + m_shift (single), plus 0.5 (double, rounded to single), then 0 below 0,
// 255 above 255, else truncated. A value that is not a number gives 0.
void conv_flt_2_img(uint8_t* data, const float* img, int32_t width, int32_t height,
                    float m_shift, float r_scale);

}  // namespace rp::wsq
