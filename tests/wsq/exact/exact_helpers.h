// Encode and decode through the codec core, and the levels to run them at.
#pragma once

#include <cstdint>
#include <cstdlib>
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
