// The bit rate as the encoder takes it. Every export and rp_ function that encodes converts
// its double rate here, so each codes a given rate at the same float.
#pragma once

#include <cmath>
#include <limits>

namespace rp::api {

// The nearest float, ties to even. A rate beyond the float range rounds as the hardware
// rounds it: up to halfway past FLT_MAX to FLT_MAX, from there on to an infinity of its sign,
// which the encoder refuses. Every NaN becomes the quiet NaN.
inline float wsq_bitrate(double rate) {
  static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);
  // FLT_MAX is 0x1.fffffep127; halfway to 2^128 the rounding overflows (the tie goes to the
  // even neighbour, 2^128).
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::fabs(rate) < kOverflow) return static_cast<float>(rate);
  if (std::isnan(rate)) return std::numeric_limits<float>::quiet_NaN();
  return std::signbit(rate) ? -std::numeric_limits<float>::infinity()
                            : std::numeric_limits<float>::infinity();
}

}  // namespace rp::api
