// Float planes compared as the decoder's reconstruction guarantees them: the vector levels
// leave out products of a tap and a zero sample, which can change the sign of a zero result
// and nothing else (pixels are the same for either sign), so two planes agree when every
// sample has the same bits or both are zero.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rp::test {

// Whether a and b agree up to the sign of zeros; at: the first sample that does not.
inline bool same_up_to_zero_sign(const std::vector<float>& a, const std::vector<float>& b,
                                 size_t& at) {
  if (a.size() != b.size()) {
    at = 0;
    return false;
  }
  for (at = 0; at < a.size(); ++at) {
    if (a[at] == 0.0f && b[at] == 0.0f) continue;
    if (std::bit_cast<uint32_t>(a[at]) != std::bit_cast<uint32_t>(b[at])) return false;
  }
  return true;
}

}  // namespace rp::test
