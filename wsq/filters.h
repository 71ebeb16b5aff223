// The encoder's fixed analysis filter bank: the 9/7 biorthogonal pair of the published WSQ
// standard, each coefficient rounded to single precision.
//
// The tables are given by their bit patterns. A neighbouring float would write the same
// transform-table bytes (the stream keeps about ten significant digits) but would change
// every coefficient computed with it, so the exact values matter. Centre taps are index 4
// (low-pass) and 3 (high-pass); both tables are symmetric about them.
#pragma once

#include <bit>
#include <cstdint>

namespace rp::wsq {

inline constexpr int kLoFilterLength = 9;
inline constexpr int kHiFilterLength = 7;

namespace detail {
constexpr float f32(uint32_t bits) { return std::bit_cast<float>(bits); }
}  // namespace detail

// Published values, centre tap first: 0.852698679009, 0.377402855613, -0.110624404418,
// -0.023849465020, 0.037828455507.
inline constexpr float lofilt[kLoFilterLength] = {
    detail::f32(0x3d1af203), detail::f32(0xbcc35ff4), detail::f32(0xbde28f0c),
    detail::f32(0x3ec13af2), detail::f32(0x3f5a4a76), detail::f32(0x3ec13af2),
    detail::f32(0xbde28f0c), detail::f32(0xbcc35ff4), detail::f32(0x3d1af203)};

// Published values, centre tap first: 0.788485616406, -0.418092273222, -0.040689417609,
// 0.064538882629.
inline constexpr float hifilt[kHiFilterLength] = {
    detail::f32(0x3d842cf6), detail::f32(0xbd26a9f2), detail::f32(0xbed61031),
    detail::f32(0x3f49da31), detail::f32(0xbed61031), detail::f32(0xbd26a9f2),
    detail::f32(0x3d842cf6)};

}  // namespace rp::wsq
