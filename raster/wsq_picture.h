// A WSQ stream held in memory as a gray picture with what its header tells: the decode every
// WSQ load of the library makes, followed by the walk over the header for its comment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace rp::raster {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

struct WsqPicture {
  std::unique_ptr<uint8_t, FreeDeleter> gray;  // width x height bytes, top row first
  int32_t width = 0;
  int32_t height = 0;
  int32_t ppi = -1;       // from the NIST_COM block, -1 without one
  int32_t encoder = 0;    // the frame header's WSQ_encoder field
  int32_t software = 0;   // the frame header's Software field
  // The text of the last COM segment before the first block; has_comment is false when the
  // stream has none (or the walk could not read it whole).
  bool has_comment = false;
  std::string comment;
};

// Decodes the stream; on success walks its header from SOI to the first block for the last
// COM segment (a walk error is printed and ends the walk; the picture stands). Returns 0, or
// the decoder's negative code with `out` left empty.
int decode_wsq_picture(const uint8_t* data, int32_t length, WsqPicture& out);

}  // namespace rp::raster
