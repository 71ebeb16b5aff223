// Block decoding through huffman_decode_data_mem from bytes held at their exact size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/capture.h"
#include "common/wsq_fixtures.h"
#include "wsq/dec_huffman.h"

namespace rp::test {

// A copy of the bytes in a heap block of exactly their size, so that a read past the end is
// caught by the sanitizers.
struct Exact {
  explicit Exact(const Bytes& b) : data(new uint8_t[b.size() ? b.size() : 1]), size(b.size()) {
    std::copy(b.begin(), b.end(), data.get());
  }
  std::unique_ptr<uint8_t[]> data;
  size_t size;
  const uint8_t* begin() const { return data.get(); }
  const uint8_t* end() const { return data.get() + size; }
};

struct Blocks {
  int ret;
  std::vector<int16_t> q;  // width * height entries, zero where nothing was written
  std::string diag;
  ptrdiff_t at;  // bytes read
};

// Decodes block data (starting at the first table or block marker) for a width x height
// image; without a quantization table the expected count is width * height.
inline Blocks decode_blocks(const Bytes& bytes, int32_t width = 10, int32_t height = 10) {
  wsq::TransformTable dtt;
  wsq::QuantTable dqt;
  wsq::HuffTableSet dht;
  wsq::WaveletTree w;
  wsq::SubbandTree s;
  wsq::build_trees(w, s, width, height);
  Blocks r{0, std::vector<int16_t>(static_cast<size_t>(width) * height, 0), {}, 0};
  Exact in(bytes);
  const uint8_t* cur = in.begin();
  DiagCapture cap;
  r.ret = wsq::huffman_decode_data_mem(r.q.data(), dtt, dqt, dht, s, width, height, cur, in.end());
  r.diag = cap.text();
  r.at = cur - in.begin();
  return r;
}

}  // namespace rp::test
