// Block coding: quantized coefficients to Huffman-coded, byte-stuffed bytes.
#pragma once

#include <cstdint>

#include "wsq/huffman_codes.h"

namespace rp::wsq {

// Codes one block into out[0 .. capacity): each symbol's code and extra bits, most
// significant bit first, a 0x00 after every 0xFF, the last byte padded with 1-bits. Every
// symbol of the block must have a code. Returns 0 with the byte count in out_len, or -33
// when the coded block would not fit into capacity bytes: nothing past out[capacity) is
// written, out_len is the length the block would have, and no message is printed (the
// caller reports it where the bytes would go).
[[nodiscard]] int compress_block(uint8_t* out, int32_t& out_len, int32_t capacity,
                                 const int16_t* block, int32_t len, int max_coeff, int max_zrun,
                                 const CodeBySymbol& codes);

}  // namespace rp::wsq
