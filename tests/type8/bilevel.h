// Bi-level test images, packed as the Group 4 codec takes them: rows of ceil(width / 8) bytes,
// leftmost pixel in the most significant bit, 1 black, padding bits 0.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace rp::test {

struct Bilevel {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bits;

  size_t row_bytes() const { return (static_cast<size_t>(width) + 7) / 8; }
  bool get(int32_t x, int32_t y) const { return (bits[y * row_bytes() + x / 8] >> (7 - x % 8)) & 1; }
  void set(int32_t x, int32_t y, bool black) {
    uint8_t& b = bits[y * row_bytes() + x / 8];
    const auto mask = static_cast<uint8_t>(0x80 >> (x % 8));
    b = black ? (b | mask) : (b & ~mask);
  }
};

enum class Pattern {
  White, Black, Noise, Sparse, Dense, Runs, LongRuns, Checkerboard, Stripes, Diagonals, Blobs, Dot,
  Ladder
};

inline const char* pattern_name(Pattern p) {
  static const char* names[] = {"white",        "black",   "noise",     "sparse", "dense", "runs",
                                "long_runs",    "checker", "stripes",   "diagonals", "blobs", "dot",
                                "ladder"};
  return names[static_cast<int>(p)];
}

inline Bilevel make_bilevel(Pattern p, int32_t width, int32_t height, uint32_t seed) {
  Bilevel b{width, height, {}};
  b.bits.assign(b.row_bytes() * static_cast<size_t>(height), 0);
  std::mt19937 rng(seed);
  // Ladder: runs in raster order, alternating colours, of 64 k + (7 k mod 64) pixels for
  // k = 0 ... 41, each length once in each colour: every make-up code of both colours (and
  // the 2560 code with a remainder) once the image holds about 110000 pixels.
  int32_t ladder_run = 0, ladder_left = 0;
  bool ladder_colour = true;
  auto chance = [&](double q) { return std::uniform_real_distribution<double>(0, 1)(rng) < q; };
  for (int32_t y = 0; y < height; ++y) {
    bool colour = chance(0.5);
    int32_t left = 0;
    for (int32_t x = 0; x < width; ++x) {
      bool v = false;
      switch (p) {
        case Pattern::White: v = false; break;
        case Pattern::Black: v = true; break;
        case Pattern::Noise: v = chance(0.5); break;
        case Pattern::Sparse: v = chance(0.03); break;
        case Pattern::Dense: v = chance(0.97); break;
        case Pattern::Runs:
        case Pattern::LongRuns:
          // Runs of random length in alternating colours; long ones reach past 2560.
          if (left == 0) {
            colour = !colour;
            const int32_t most = p == Pattern::Runs ? 80 : 3200;
            left = std::uniform_int_distribution<int32_t>(1, most)(rng);
          }
          --left;
          v = colour;
          break;
        case Pattern::Checkerboard: v = (x + y) % 2; break;
        case Pattern::Stripes: v = (x / 3) % 2; break;
        case Pattern::Diagonals: v = ((x + 2 * y) / 5) % 2 != ((x - y + 4096) / 7) % 2; break;
        case Pattern::Blobs: {
          const int32_t dx = x % 40 - 20, dy = y % 30 - 15;
          v = dx * dx + dy * dy < 150 + (y / 30) * 7;
          break;
        }
        case Pattern::Dot: v = x == width / 2 && y == height / 2; break;
        case Pattern::Ladder:
          if (ladder_left == 0) {
            const int32_t k = (ladder_run++ / 2) % 42;
            ladder_left = 64 * k + (7 * k) % 64;
            ladder_colour = !ladder_colour;
            if (ladder_left == 0) ladder_left = 1;
          }
          --ladder_left;
          v = ladder_colour;
          break;
      }
      b.set(x, y, v);
    }
  }
  return b;
}

// Bytes from a string of '0' and '1' (other characters ignored), zero bits up to a byte.
inline std::vector<uint8_t> from_bit_string(const std::string& s) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

}  // namespace rp::test
