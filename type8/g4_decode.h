// Group 4 (ITU-T T.6) decoder: a T.6 bit stream to a packed bi-level raster, laid out as the
// encoder reads it (height rows of ceil(width / 8) bytes, most significant bit leftmost, 1
// black).
//
// Decoding stops at the end of facsimile block (EOFB) or after `height` lines, whichever comes
// first. A stream is refused (kG4Malformed) when it ends before either, holds a code that is
// not a mode or run code of T.6 (including the uncompressed-mode extension and the path of
// eight 0 bits inside a run code), moves a changing element before the previous one or past
// the end of the line, holds more changing elements in a line than the line has room for, or
// has a defective EOFB. Nothing is read past the stream or written past a line or the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "type8/g4_codes.h"

namespace rp::type8 {

struct G4Decoded {
  size_t bytes = 0;     // height * ceil(width / 8): the raster's length
  int32_t lines = 0;    // lines decoded completely before EOFB or the last line
};

// Decodes into out, which must hold height * ceil(width / 8) bytes. Each completed line is
// written whole, its padding bits 0; lines after an early EOFB (and the unfinished part of a
// line that EOFB interrupts) keep what out held. Returns kG4Ok or a negative kG4 code; a
// missing stream or output prints its message on standard output.
[[nodiscard]] int group4_decompress(const uint8_t* stream, size_t stream_length, int32_t width,
                                    int32_t height, uint8_t* out, size_t out_size,
                                    G4Decoded* result);

// Writes a run of n pixels of one colour into a packed line starting at pixel pos: single
// bits up to a byte boundary, whole bytes, then single bits; no other bit changes.
void write_run(uint8_t* line, int32_t pos, int32_t n, int colour);

}  // namespace rp::type8
