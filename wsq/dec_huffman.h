// Huffman decoding of the three coded blocks into quantized coefficients.
//
// The coded data are read bit by bit, most significant bit first. A 0xFF byte in the data is
// followed by a stuffed 0x00, which is dropped; 0xFF followed by anything else is a marker. A
// marker met while a bit of a symbol is read ends the block (the encoder pads the last byte
// with 1 bits, which never complete a code); met inside the bits that follow a symbol, it is
// an error.
#pragma once

#include <cstdint>

#include "wsq/huffman_codes.h"
#include "wsq/tables.h"
#include "wsq/trees.h"

namespace rp::wsq {

// State of the bit reader over one block: the byte being consumed and how many of its bits
// (its low ones) are still unread.
struct BitReader {
  uint8_t code = 0;
  int bit_count = 0;  // 0 .. 8
};

// Reads bits_req (1 .. 16) bits. When marker is given and exactly one bit is wanted, a marker
// in the data is accepted: *marker gets it, bits is 1 and the reader stays on the marker's
// byte. Otherwise a marker fails with kNoStuffedZeros (-41). End of input: kEndOfDataByte (-39).
[[nodiscard]] int getc_nextbits_wsq(uint16_t& bits, uint16_t* marker, BitReader& reader,
                                    const uint8_t*& cur, const uint8_t* end, int bits_req);

// Decodes one symbol (0 .. 255) bit by bit, or -1 when a marker ends the block (marker then
// holds it). A bit sequence that matches no code of 16 bits or fewer fails with kNoCodeMatches
// (-53).
[[nodiscard]] int decode_symbol(int& symbol, const HuffDecodeTables& tables,
                                const uint8_t* huffvalues, BitReader& reader, uint16_t& marker,
                                const uint8_t*& cur, const uint8_t* end);

// Codes of up to kShortBits bits, looked up by the next kShortBits bits of the data: the
// code's length (0: no code of kShortBits bits or fewer begins with those bits) and its symbol.
inline constexpr int kShortBits = 11;
struct ShortCodes {
  uint8_t len[1 << kShortBits];
  uint8_t symbol[1 << kShortBits];
};
void build_short_codes(ShortCodes& shorts, const HuffDecodeTables& tables,
                       const uint8_t* huffvalues);

// decode_symbol with the same results and reader state, faster: where the two bytes after the
// current one are present and neither is 0xFF, no stuffing and no marker can occur within 16
// bits, so the code is found from a 16-bit look-ahead (by table for up to kShortBits bits) and
// its bits consumed at once. Elsewhere it is decode_symbol.
[[nodiscard]] int decode_symbol_fast(int& symbol, const HuffDecodeTables& tables,
                                     const ShortCodes& shorts, const uint8_t* huffvalues,
                                     BitReader& reader, uint16_t& marker, const uint8_t*& cur,
                                     const uint8_t* end);

// getc_nextbits_wsq without a marker (bits_req 1 .. 16), with the same results and reader
// state, faster where the two bytes after the current one are present and neither is 0xFF.
[[nodiscard]] int getc_nextbits_fast(uint16_t& bits, BitReader& reader, const uint8_t*& cur,
                                     const uint8_t* end, int bits_req);

// A 64-bit window over the coded data, the block decoder's fast path: the unread bits of a
// BitReader followed by whole bytes taken from the data a word at a time, as the top `bits`
// bits of `word`. A stuffed 0xFF enters it without its 0x00, one at a time; a marker and the
// end of the data are left to the byte path: where the window holds too few bits for a read,
// it is handed back to a BitReader (the last `whole` bytes return to the data, with the 0x00
// of a stuffed 0xFF among them) and the byte path reads, so every result, failure and
// position is that of the byte path.
struct WordReader {
  uint64_t word = 0;
  int bits = 0;   // 0 .. 64
  int whole = 0;  // trailing bytes of the window that are whole data bytes before cur
  const uint8_t* ff = nullptr;  // where the last stuffed 0xFF taken in lies in the data
};
void window_from_reader(WordReader& w, const BitReader& reader);
void reader_from_window(BitReader& reader, const uint8_t*& cur, const WordReader& w);

// decode_symbol_fast and getc_nextbits_fast through the window: the same results, and after
// reader_from_window the same reader state and position.
[[nodiscard]] int window_symbol(int& symbol, const HuffDecodeTables& tables,
                                const ShortCodes& shorts, const uint8_t* huffvalues,
                                WordReader& w, uint16_t& marker, const uint8_t*& cur,
                                const uint8_t* end);
[[nodiscard]] int window_bits(uint16_t& bits, WordReader& w, const uint8_t*& cur,
                              const uint8_t* end, int bits_req);

// Decodes the blocks that follow the frame header, up to EOI, into qdata (room for
// width * height coefficients, zero-filled by the caller). Table and comment segments between
// blocks update the tables. Runs of zeros rely on the caller's zeros: their entries may be
// left as they are, like those never reached. At the scalar level (RIDGEPAK_SIMD=scalar) the
// data are read bit by bit, the reference of the fast path.
[[nodiscard]] int huffman_decode_data_mem(int16_t* qdata, TransformTable& dtt, QuantTable& dqt,
                                          HuffTableSet& dht, const SubbandTree& q_tree,
                                          int32_t width, int32_t height, const uint8_t*& cur,
                                          const uint8_t* end);

}  // namespace rp::wsq
