// Differences between two gray pictures of the same size.
#pragma once

#include <cstdint>
#include <vector>

namespace rp::cli {

struct Difference {
  double psnr = 0;           // dB; infinite when the pictures are identical
  double mean_absolute = 0;  // mean of |a - b| over the pixels
  int max_absolute = 0;
  int64_t differing = 0;     // pixels that differ
};

// a and b hold the same number of pixels (at least one).
Difference compare_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace rp::cli
