// The encoder's side of the filter bank, written out plainly for decoder tests: the standard
// analysis filters as a stream states them, the line analysis and the 20-node decomposition.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/wsq_fixtures.h"
#include "wsq/segments.h"
#include "wsq/tables.h"
#include "wsq/trees.h"

namespace rp::test {

// The transform table a standard stream carries, read by the segment reader.
inline wsq::TransformTable standard_table() {
  StreamBuilder b;
  const Bytes bytes = b.dtt().bytes();
  wsq::TransformTable t;
  const uint8_t* cur = bytes.data() + 2;
  EXPECT_EQ(wsq::getc_transform_table(t, cur, bytes.data() + bytes.size()), 0);
  return t;
}

// A transform table with filters of the given lengths and random taps (the standard one for
// 7 and 9).
inline wsq::TransformTable table_of(int losize, int hisize, std::mt19937& rng) {
  wsq::TransformTable t = standard_table();
  if (losize == t.losize && hisize == t.hisize) return t;
  std::uniform_real_distribution<float> d(-0.6f, 0.6f);
  t.losize = static_cast<uint8_t>(losize);
  t.hisize = static_cast<uint8_t>(hisize);
  for (int i = 0; i < losize; ++i) t.lofilt[i] = d(rng);
  for (int i = 0; i < hisize; ++i) t.hifilt[i] = d(rng);
  return t;
}

// The standard analysis filters as the stream states them: 9-tap low-pass, 7-tap high-pass.
struct Analysis {
  float lo[9], hi[7];
};
inline Analysis standard_analysis() {
  const float lo_right[5] = {
      wsq::scaled32_to_float(0, 9, 852698573), wsq::scaled32_to_float(0, 10, 3774028186),
      wsq::scaled32_to_float(1, 10, 1106243994), wsq::scaled32_to_float(1, 11, 2384946381),
      wsq::scaled32_to_float(0, 11, 3782845235)};
  const float hi_right[4] = {
      wsq::scaled32_to_float(0, 9, 788485632), wsq::scaled32_to_float(1, 10, 4180923187),
      wsq::scaled32_to_float(1, 11, 4068942234), wsq::scaled32_to_float(0, 10, 645388851)};
  Analysis a;
  for (int k = 0; k < 5; ++k) a.lo[4 + k] = a.lo[4 - k] = lo_right[k];
  for (int k = 0; k < 4; ++k) a.hi[3 + k] = a.hi[3 - k] = hi_right[k];
  return a;
}

// The encoder's line analysis, written out plainly: whole-sample symmetric extension, low-pass
// outputs centred on even samples, high-pass on odd ones, low half first unless inverted.
inline void analysis_line(float* out, const float* s, int n, int stride, const Analysis& a,
                          int inv) {
  auto at = [&](int i) {
    if (i < 0) i = -i;
    if (i > n - 1) i = 2 * (n - 1) - i;
    return s[i * stride];
  };
  const int nlo = (n + 1) / 2, nhi = n / 2;
  for (int k = 0; k < nlo; ++k) {
    float v = a.lo[0] * at(2 * k - 4);
    for (int i = 1; i < 9; ++i) v += a.lo[i] * at(2 * k - 4 + i);
    out[(inv ? nhi + k : k) * stride] = v;
  }
  for (int k = 0; k < nhi; ++k) {
    float v = a.hi[0] * at(2 * k - 2);
    for (int i = 1; i < 7; ++i) v += a.hi[i] * at(2 * k - 2 + i);
    out[(inv ? k : nlo + k) * stride] = v;
  }
}

// The encoder's decomposition over the 20 nodes: rows, then columns, node 0 first.
inline void decompose(std::vector<float>& img, int w, const wsq::WaveletTree& tree,
                      const Analysis& a) {
  std::vector<float> tmp(img.size());
  for (int node = 0; node < wsq::kWTreeLength; ++node) {
    const wsq::WaveletNode& nd = tree[node];
    float* base = img.data() + nd.y * w + nd.x;
    for (int r = 0; r < nd.dy; ++r)
      analysis_line(tmp.data() + r * w, base + r * w, nd.dx, 1, a, nd.ir);
    for (int c = 0; c < nd.dx; ++c) analysis_line(base + c, tmp.data() + c, nd.dy, w, a, nd.ic);
  }
}

}  // namespace rp::test
