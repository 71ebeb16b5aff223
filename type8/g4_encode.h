// Group 4 (ITU-T T.6) encoder: a packed bi-level raster to a T.6 bit stream.
//
// Raster: height rows of ceil(width / 8) bytes, the leftmost pixel in the most significant
// bit, 1 black and 0 white; the bits of the last byte beyond the width are not coded. Output:
// pass, horizontal and vertical modes, T.4 run codes with the extended make-up codes, no
// end-of-line codes, EOFB after the last line, zero bits up to the next byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "type8/g4_codes.h"

namespace rp::type8 {

// Codes the raster into *out. Every bit of the stream is set explicitly, whatever *out held;
// *out is grown (never written past) when the stream outgrows it. *out_length receives the
// stream's length in bytes. Returns kG4Ok or a negative kG4 code; a missing raster or output
// prints its message on standard output. raster_length must cover the rows.
[[nodiscard]] int group4_compress(const uint8_t* raster, size_t raster_length, int32_t width,
                                  int32_t height, std::vector<uint8_t>* out, size_t* out_length);

}  // namespace rp::type8
