// The library's own PBM (P4), PGM (P5) and PPM (P6) codec.
//
// Pixels cross as rgb_planes: three planes of width x height bytes (red, green, blue), each
// top row first. The readers understand the headers the writers produce and simple headers
// like them: comments only between the magic and the width, tokens separated by exactly one
// space or line feed, samples always one byte (the maximum value is skipped, never applied).
//
// Readers return 1 (read) or -1 (rejected: short file, wrong magic, a header token of 128
// bytes or more, a picture too large for a bitmap, or P5/P6 data shorter than announced).
// A header without dimensions reads as 1 with width and height 0 and no planes. read_pbm
// takes what the file holds: pixels past its end stay white.
// Writers return 1 with the whole file, or -1 (and no bytes) for a side below 1, a picture
// too large for a bitmap, or memory exhausted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rp::raster {

// The comment line every writer puts after the magic.
inline constexpr char kPnmComment[] = "# Created by Tessamir Quillon";

int read_pbm(const uint8_t* file, size_t length, std::vector<uint8_t>& rgb_planes,
             int32_t& width, int32_t& height);
int read_pgm(const uint8_t* file, size_t length, std::vector<uint8_t>& rgb_planes,
             int32_t& width, int32_t& height);
int read_ppm(const uint8_t* file, size_t length, std::vector<uint8_t>& rgb_planes,
             int32_t& width, int32_t& height);

int write_pbm(const uint8_t* rgb_planes, int32_t width, int32_t height, std::vector<uint8_t>& file);
int write_pgm(const uint8_t* rgb_planes, int32_t width, int32_t height, std::vector<uint8_t>& file);
int write_ppm(const uint8_t* rgb_planes, int32_t width, int32_t height, std::vector<uint8_t>& file);

}  // namespace rp::raster
