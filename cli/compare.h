// Differences between two gray pictures of the same size.
#pragma once

#include <cstdint>
#include <vector>

namespace rp::cli {

struct Difference {
  double psnr = 0;           // dB; infinite when the pictures are identical
  double rmse = 0;           // root of the mean squared difference
  double ssim = 1;           // mean structural similarity, 1 when identical
  double mean_absolute = 0;  // mean of |a - b| over the pixels
  int max_absolute = 0;
  int64_t differing = 0;     // pixels that differ
};

// a and b hold width x height pixels (at least one).
Difference compare_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                          int32_t height);

// Mean structural similarity (peak 255, K1 0.01, K2 0.03) over every 11 x 11 window that
// fits, each weighted by a Gaussian of sigma 1.5; a picture smaller than the window is one
// window of equal weights.
double ssim(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width, int32_t height);

// The difference picture: min(255, 8 |a - b|) per pixel, black where the pictures agree.
std::vector<uint8_t> difference_picture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace rp::cli
