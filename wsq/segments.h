// Readers and writers of the WSQ segments: frame header, block header, transform,
// quantization and Huffman tables, comments; scaled numbers.
//
// Readers are called with the cursor just after the marker and return 0 or a negative code.
// Writers write the marker themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wsq/stream.h"
#include "wsq/tables.h"

namespace rp::wsq {

// Scaled numbers: value / 10^scale. Decoding converts the value to single precision and
// divides by 10.0 scale times, each quotient formed in double and rounded back to single.
float scaled16_to_float(uint8_t scale, uint16_t value);
float scaled32_to_float(uint8_t sign, uint8_t scale, uint32_t value);
// Encoding keeps five significant digits (16-bit form) or as many as 32 bits hold. A value
// not greater than 0 is written (0, 0).
void float_to_scaled16(float x, uint8_t& scale, uint16_t& value);
void float_to_scaled32(float x, uint8_t& sign, uint8_t& scale, uint32_t& value);

// Reads the segment of a table or comment marker met between other segments (DTT, DQT, DHT,
// COM; a comment is read and dropped); any other marker fails with -93.
[[nodiscard]] int getc_table_wsq(uint16_t marker, TransformTable& dtt, QuantTable& dqt,
                                 HuffTableSet& dht, const uint8_t*& cur, const uint8_t* end);

[[nodiscard]] int getc_transform_table(TransformTable& dtt, const uint8_t*& cur,
                                       const uint8_t* end);
// Writes the analysis filters' right halves (from tap len / 2 on), low-pass first.
[[nodiscard]] int putc_transform_table(const float* lofilt, int losize, const float* hifilt,
                                       int hisize, OutBuf& out);

[[nodiscard]] int getc_dqt_segment(QuantTable& dqt, const uint8_t*& cur, const uint8_t* end);
[[nodiscard]] int putc_quantization_table(const QuantParams& quant, OutBuf& out);

// Reads one table of a DHT segment into caller arrays. With read_length set it reads the
// segment length first and sets bytes_left to length - 2.
[[nodiscard]] int getc_huffman_table(uint8_t& table_id, uint8_t* huffbits, uint8_t* huffvalues,
                                     int max_huffcounts, const uint8_t*& cur, const uint8_t* end,
                                     bool read_length, int& bytes_left);
[[nodiscard]] int getc_dht_segment(HuffTableSet& dht, const uint8_t*& cur, const uint8_t* end);
[[nodiscard]] int putc_dht_segment(int table_id, const uint8_t* huffbits, const uint8_t* huffvalues,
                                   OutBuf& out);

[[nodiscard]] int getc_sof_segment(FrameHeader& frm, const uint8_t*& cur, const uint8_t* end);
[[nodiscard]] int putc_sof_segment(uint16_t width, uint16_t height, float m_shift, float r_scale,
                                   uint16_t software, OutBuf& out);

[[nodiscard]] int getc_sob_header(int& table_id, const uint8_t*& cur, const uint8_t* end);
[[nodiscard]] int putc_sob_header(int table_id, OutBuf& out);

// The comment's text up to its first NUL byte.
[[nodiscard]] int getc_comment(std::string& comment, const uint8_t*& cur, const uint8_t* end);
[[nodiscard]] int putc_com_segment(const char* text, size_t n, OutBuf& out);

}  // namespace rp::wsq
