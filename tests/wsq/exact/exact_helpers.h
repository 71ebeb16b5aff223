// Encode and decode through the codec core, and the levels to run them at.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "wsq/decoder.h"
#include "wsq/encoder.h"
#include "wsq/simd.h"
#include "tests/wsq/encode/encode_helpers.h"

namespace rp::test {

struct Coded {
  int result = 0;
  std::vector<uint8_t> stream;
};

inline Coded encode(const Gray& g, float rate) {
  Coded c;
  uint8_t* out = nullptr;
  int32_t len = 0;
  c.result = wsq::wsq_encode_1(&out, &len, rate, g.pixels.data(), g.width, g.height, 8, -1,
                               nullptr, 11280);
  if (c.result == 0) c.stream.assign(out, out + len);
  std::free(out);
  return c;
}

struct Decoded {
  int result = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

inline Decoded decode(const std::vector<uint8_t>& stream) {
  Decoded d;
  uint8_t* out = nullptr;
  int32_t depth, ppi, lossy, encoder, software;
  d.result = wsq::wsq_decode_mem(out, d.width, d.height, depth, ppi, lossy, encoder, software,
                                 stream.data(), static_cast<int32_t>(stream.size()));
  if (d.result == 0) d.pixels.assign(out, out + size_t(d.width) * size_t(d.height));
  std::free(out);
  return d;
}

inline const char* simd_level_name() { return wsq::simd_level_name(wsq::simd_level()); }

// Every level this machine offers, scalar first.
inline std::vector<wsq::SimdLevel> levels_present() {
  std::vector<wsq::SimdLevel> levels;
  for (int i = 0; i <= static_cast<int>(wsq::simd_best_level()); ++i)
    levels.push_back(static_cast<wsq::SimdLevel>(i));
  return levels;
}

// The vector levels this machine offers (every level present but scalar).
inline std::vector<wsq::SimdLevel> vector_levels() {
  std::vector<wsq::SimdLevel> levels;
  for (wsq::SimdLevel l : levels_present())
    if (l != wsq::SimdLevel::scalar) levels.push_back(l);
  return levels;
}

// n floats drawn evenly from -128 .. 128, the range of normalized pixels.
inline std::vector<float> random_floats(std::mt19937& rng, size_t n) {
  std::uniform_real_distribution<float> d(-128.0f, 128.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Whether two float arrays hold the same bits.
inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Caps the level for one scope, then restores the cap it found.
class LevelCap {
 public:
  explicit LevelCap(wsq::SimdLevel level) : previous_(wsq::set_simd_cap(level)) {}
  ~LevelCap() { wsq::set_simd_cap(previous_); }
  LevelCap(const LevelCap&) = delete;
  LevelCap& operator=(const LevelCap&) = delete;

 private:
  wsq::SimdLevel previous_;
};

}  // namespace rp::test
