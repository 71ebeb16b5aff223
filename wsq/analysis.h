// Pixel normalization and the analysis filter bank of the encoder.
//
// conv_img_2_flt shifts the pixels by their mean and scales them into [-128, 128];
// wsq_decompose then runs one two-dimensional filter step per wavelet tree node, in place,
// so that afterwards the float image holds every subband where the subband tree puts it.
#pragma once

#include <cstdint>

#include "wsq/trees.h"

namespace rp::wsq {

// fdata[i] = (pixel[i] - m_shift) / r_scale in single precision; m_shift is the exact mean
// rounded to single, r_scale the larger distance of minimum or maximum from it over 128
// (1.0 for a constant image). Always returns 0.
[[nodiscard]] int conv_img_2_flt(float* fdata, float& m_shift, float& r_scale, const uint8_t* data,
                                 int64_t num_pix);

// The m_shift and r_scale of conv_img_2_flt, without converting any pixel.
void image_shift_scale(float& m_shift, float& r_scale, const uint8_t* data, int64_t num_pix);

// Filters every node of the tree in order (row pass, then column pass). Returns 0, or -94
// when the row-filtered scratch copy cannot be allocated. Afterwards subbands 0 .. 59 hold
// their coefficients; the quadrant of subbands 60 .. 63 (node 0's high-pass columns and rows,
// never coded) is left unspecified above the plain level, which still computes it.
[[nodiscard]] int wsq_decompose(float* fdata, int32_t width, int32_t height,
                                const WaveletTree& w_tree, int w_treelen, const float* hifilt,
                                int hisz, const float* lofilt, int losz);

// conv_img_2_flt followed by wsq_decompose, to the same bits (fdata holds width x height
// floats; data the pixels). Above the plain level node 0's row pass converts each row of
// pixels just before it filters that row, so the float image is not written whole, read back
// and written again. Returns what wsq_decompose returns.
[[nodiscard]] int wsq_decompose_pixels(float* fdata, float& m_shift, float& r_scale,
                                       const uint8_t* data, int32_t width, int32_t height,
                                       const WaveletTree& w_tree, int w_treelen,
                                       const float* hifilt, int hisz, const float* lofilt,
                                       int losz);

// Filters len1 lines of len2 samples: line l starts at src + l * pitch, its samples lie stride
// floats apart, and its outputs go to the line at dst + l * pitch with the same stride. The
// low-pass half (ceil(len2 / 2) values) comes first, or the high-pass half (floor(len2 / 2))
// when inv is 1. Samples beyond the ends mirror about the end samples without repeating them.
// The filters must have odd lengths; lines shorter than the low-pass window's reach (4
// samples for the 9-tap filter) keep mirroring and stay in bounds.
void analysis_filter_pass(float* dst, const float* src, int32_t len1, int32_t len2,
                          int64_t pitch, int64_t stride, const float* hifilt, int hisz,
                          const float* lofilt, int losz, int inv);

// Plain one-line-at-a-time form of analysis_filter_pass: every output is computed with the
// same operations in the same order, only the loop order differs. Kept as the reference the
// tests hold the optimised loop to.
void analysis_filter_pass_reference(float* dst, const float* src, int32_t len1, int32_t len2,
                                    int64_t pitch, int64_t stride, const float* hifilt,
                                    int hisz, const float* lofilt, int losz, int inv);

}  // namespace rp::wsq
