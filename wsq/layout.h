// The layout of a WSQ stream, read segment by segment with the decoder's segment readers but
// without decoding the image: what a stream description shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wsq/tables.h"

namespace rp::wsq {

struct WsqSegment {
  std::string name;      // "SOI", "COM", "SOB", ...
  size_t offset = 0;     // of the marker
  size_t length = 0;     // marker included; for SOB the header and the coded data after it
};

struct WsqComment {
  size_t offset = 0;
  std::string text;
  bool nistcom = false;  // a NIST_COM block, whose entries follow
  std::vector<std::pair<std::string, std::optional<std::string>>> entries;
};

struct WsqBlock {
  int table = 0;             // Huffman table the block is coded with
  size_t offset = 0;         // of the SOB marker
  size_t data_length = 0;    // coded bytes after the header
  int32_t coefficients = -1; // quantized coefficients it carries (-1: unknown)
};

struct WsqLayout {
  size_t size = 0;
  std::optional<FrameHeader> frame;
  std::optional<QuantTable> quantization;
  std::vector<int> huffman_tables;  // table ids defined, in order of appearance
  std::vector<WsqSegment> segments;
  std::vector<WsqComment> comments;
  std::vector<WsqBlock> blocks;
  int32_t ppi = -1;   // the NIST_COM block's PPI entry, -1 without one
  bool complete = false;  // the walk reached EOI
  std::string error;      // why the walk stopped early
  size_t error_offset = 0;
};

// Walks the stream from SOI to EOI. A damaged stream gives what was read before the damage
// and the reason in `error`.
WsqLayout walk_wsq(const uint8_t* data, size_t size);

}  // namespace rp::wsq
