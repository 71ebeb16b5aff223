#include "wsq/unquantize.h"

#include <algorithm>
#include <cstddef>

#include "wsq/errors.h"
#include "wsq/kernels.h"

namespace rp::wsq {

int unquantize(float* fip, const QuantTable& dqt, const SubbandTree& q_tree,
               const int16_t* qdata, int32_t width, int32_t /*height*/) {
  if (!dqt.dqt_def) {
    return RP_WSQ_FAIL(kNoQuantTable);
  }
  const Kernels& kern = kernels();
  const float c = dqt.cr;
  const int16_t* sptr = qdata;
  // The subbands tile the image: each place is written once, coded subbands with their
  // values, the others with 0.
  for (int k = 0; k < kMaxSubbands; ++k) {
    const float q = k < kNumSubbands ? dqt.q[k] : 0.0f;
    const Subband& sb = q_tree[k];
    float* const fptr =
        fip + static_cast<std::size_t>(sb.y) * static_cast<std::size_t>(width) + sb.x;
    if (q == 0.0f) {
      for (int32_t row = 0; row < sb.ly; ++row)
        std::fill_n(fptr + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), sb.lx,
                    0.0f);
      continue;
    }
    const double half_z = static_cast<double>(dqt.z[k]) / 2.0;
    kern.unquantize_block(fptr, width, sptr, sb.ly, sb.lx, c, q, half_z);
    sptr += static_cast<std::size_t>(sb.lx) * static_cast<std::size_t>(sb.ly);
  }
  return 0;
}

}  // namespace rp::wsq
