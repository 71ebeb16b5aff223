// Helpers of the encoder tests: corpus images and a walk over the segments of a stream.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace rp::test {

struct Gray {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// A binary 8-bit PGM (P5, maxval 255) of the corpus; empty on any other file.
inline Gray read_pgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  Gray g;
  if (magic != "P5" || maxval != 255 || w <= 0 || h <= 0) return g;
  in.get();
  g.pixels.resize(static_cast<size_t>(w) * h);
  in.read(reinterpret_cast<char*>(g.pixels.data()), static_cast<std::streamsize>(g.pixels.size()));
  if (!in) return Gray{};
  g.width = w;
  g.height = h;
  return g;
}

inline Gray corpus_image(const std::string& name) {
  return read_pgm(std::string(RIDGEPAK_CORPUS_DIR) + "/" + name);
}

inline const std::vector<std::string>& corpus_names() {
  static const std::vector<std::string> names = {
      "plain_500x500.pgm", "plain_416x416.pgm",  "plain_545x622.pgm",  "rolled_800x750.pgm",
      "slap_1600x1000.pgm", "latent_600x500.pgm", "plain_97x131.pgm", "rolled_1001x333.pgm"};
  return names;
}

inline Gray noise_image(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  Gray g{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (auto& p : g.pixels) p = static_cast<uint8_t>(rng());
  return g;
}

// One piece of a stream: a marker segment (bytes from the marker to the segment's end), or
// the coded data of a block (marker 0).
struct Piece {
  uint16_t marker = 0;
  size_t offset = 0, size = 0;
};

// Splits a stream into its segments and block data; stops at EOI or at anything it does
// not understand (the last piece then has marker 0xFFFF).
inline std::vector<Piece> walk_stream(const uint8_t* s, size_t n) {
  std::vector<Piece> out;
  size_t i = 0;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>((s[at] << 8) | s[at + 1]); };
  while (i + 2 <= n) {
    const uint16_t m = u16(i);
    if (m == 0xFFA0 || m == 0xFFA1) {
      out.push_back({m, i, 2});
      i += 2;
      if (m == 0xFFA1) break;
      continue;
    }
    if (m < 0xFFA2 || m > 0xFFA8 || i + 4 > n) {
      out.push_back({0xFFFF, i, n - i});
      break;
    }
    const size_t len = u16(i + 2);
    out.push_back({m, i, len + 2});
    i += len + 2;
    if (m == 0xFFA3) {
      // Coded data run to the next byte pair 0xFF, non-zero.
      size_t j = i;
      while (j + 1 < n && !(s[j] == 0xFF && s[j + 1] != 0x00)) j += s[j] == 0xFF ? 2 : 1;
      out.push_back({0, i, j - i});
      i = j;
    }
  }
  return out;
}

inline std::vector<uint16_t> markers_of(const std::vector<Piece>& pieces) {
  std::vector<uint16_t> m;
  for (const Piece& p : pieces) m.push_back(p.marker);
  return m;
}

}  // namespace rp::test
