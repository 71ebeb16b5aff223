/*
 * Writes each quantized coefficient back as a float at its subband's place in the image-sized
 * array, optionally recording which subband rows stayed all zero. Both overloads share one loop;
 * the recording one needs reserve to have run on the same subband tree, since rows are indexed
 * through first[k].
 */
#include "wsq/unquantize.h"

#include <algorithm>
#include <cstddef>

#include "wsq/errors.h"
#include "wsq/kernels.h"

namespace rp::wsq {

bool SubbandZeroRows::reserve(const SubbandTree& q_tree) {
  bands = q_tree;
  int64_t total = 0;
  for (int k = 0; k < kMaxSubbands; ++k) {
    // first[k] is a running total of row counts: heights 2, 2, 3 give first[0 .. 3] = 0, 2, 4, 7;
    // negative heights count as 0.
    first[k] = static_cast<int32_t>(total);
    total += std::max(q_tree[k].ly, 0);
  }
  first[kMaxSubbands] = static_cast<int32_t>(total);
  // At least one byte is requested, even when every subband has no rows.
  rows = heap_array<uint8_t>(static_cast<std::size_t>(std::max<int64_t>(total, 1)), false);
  return static_cast<bool>(rows);
}

namespace {

// Both forms: zero_rows null for none.
int unquantize_with(float* fip, const QuantTable& dqt, const SubbandTree& q_tree,
                    const int16_t* qdata, int32_t width, SubbandZeroRows* zero_rows) {
  if (!dqt.dqt_def) {
    return RP_WSQ_FAIL(kNoQuantTable);
  }
  const Kernels& kern = kernels();
  const float c = dqt.cr;
  const int16_t* sptr = qdata;
  // The subbands tile the image: each place is written once, coded subbands with their
  // values, the others with 0.
  for (int k = 0; k < kMaxSubbands; ++k) {
    // Subbands 60 .. 63 have no table entry and are handled as uncoded.
    const float q = k < kNumSubbands ? dqt.q[k] : 0.0f;
    const Subband& sb = q_tree[k];
    float* const fptr =
        fip + static_cast<std::size_t>(sb.y) * static_cast<std::size_t>(width) + sb.x;
    if (zero_rows) zero_rows->told[k] = sb.lx >= SubbandZeroRows::kMinToldWidth;
    if (q == 0.0f) {
      // An uncoded subband's rows are flagged whether or not they are told.
      if (zero_rows) std::fill_n(zero_rows->rows.get() + zero_rows->first[k], sb.ly, uint8_t{1});
      for (int32_t row = 0; row < sb.ly; ++row)
        std::fill_n(fptr + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), sb.lx,
                    0.0f);
      continue;
    }
    const double half_z = static_cast<double>(dqt.z[k]) / 2.0;
    // A coded subband that is not told leaves its flags unwritten; of(k) returns null for it.
    if (zero_rows && zero_rows->told[k])
      kern.unquantize_block_zero_rows(fptr, width, sptr, sb.ly, sb.lx, c, q, half_z,
                                      zero_rows->rows.get() + zero_rows->first[k]);
    else
      kern.unquantize_block(fptr, width, sptr, sb.ly, sb.lx, c, q, half_z);
    // The cursor moves only past coded subbands, so qdata holds nothing for subbands with Q of 0.
    sptr += static_cast<std::size_t>(sb.lx) * static_cast<std::size_t>(sb.ly);
  }
  return 0;
}

}  // namespace

int unquantize(float* fip, const QuantTable& dqt, const SubbandTree& q_tree,
               const int16_t* qdata, int32_t width, int32_t /*height*/) {
  return unquantize_with(fip, dqt, q_tree, qdata, width, nullptr);
}

int unquantize(float* fip, const QuantTable& dqt, const SubbandTree& q_tree,
               const int16_t* qdata, int32_t width, int32_t /*height*/,
               SubbandZeroRows& zero_rows) {
  return unquantize_with(fip, dqt, q_tree, qdata, width, &zero_rows);
}

}  // namespace rp::wsq
