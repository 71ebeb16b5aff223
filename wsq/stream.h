// Bounded byte-stream primitives and markers of the WSQ stream.
//
// Every stream is read from and written to memory. A reader takes a cursor (by reference)
// and the end; it never reads at or past the end. A writer appends to a fixed-capacity
// buffer and fails, writing nothing, when the bytes do not fit. Each primitive returns 0 or a
// negative code after printing one diagnostic line; callers pass the code up unchanged.
// Integers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rp::wsq {

// Marker values and names of the WSQ format.
inline constexpr uint16_t kSoiMarker = 0xFFA0;  // start of image
inline constexpr uint16_t kEoiMarker = 0xFFA1;  // end of image
inline constexpr uint16_t kSofMarker = 0xFFA2;  // frame header
inline constexpr uint16_t kSobMarker = 0xFFA3;  // block header, then coded data
inline constexpr uint16_t kDttMarker = 0xFFA4;  // transform table
inline constexpr uint16_t kDqtMarker = 0xFFA5;  // quantization table
inline constexpr uint16_t kDhtMarker = 0xFFA6;  // Huffman table(s)
// Never written; skipped where any marker is allowed.
inline constexpr uint16_t kDrtMarker = 0xFFA7;
inline constexpr uint16_t kComMarker = 0xFFA8;  // comment

// Where a marker is read, and therefore which markers are accepted.
enum class MarkerContext { SOI, TablesOrSOF, TablesOrSOB, AnyMarker };

// Fixed-capacity output buffer: data[0 .. alloc), len bytes written so far.
struct OutBuf {
  uint8_t* data = nullptr;
  int32_t alloc = 0;
  int32_t len = 0;
};

[[nodiscard]] int getc_byte(uint8_t& value, const uint8_t*& cur, const uint8_t* end);
[[nodiscard]] int getc_bytes(uint8_t* dst, size_t n, const uint8_t*& cur, const uint8_t* end);
[[nodiscard]] int getc_u16(uint16_t& value, const uint8_t*& cur, const uint8_t* end);
[[nodiscard]] int getc_u32(uint32_t& value, const uint8_t*& cur, const uint8_t* end);

[[nodiscard]] int putc_byte(uint8_t value, OutBuf& out);
[[nodiscard]] int putc_bytes(const uint8_t* src, int32_t n, OutBuf& out);
[[nodiscard]] int putc_u16(uint16_t value, OutBuf& out);
[[nodiscard]] int putc_u32(uint32_t value, OutBuf& out);

// Reads one marker and checks it against the context (-40, -88, -89, -90, -91, -92).
[[nodiscard]] int getc_marker_wsq(uint16_t& marker, MarkerContext context, const uint8_t*& cur,
                                  const uint8_t* end);

// Skips the segment of a marker just read by its length field; at least one byte must remain
// after the segment (-40, -2).
[[nodiscard]] int getc_skip_marker_segment(uint16_t marker, const uint8_t*& cur,
                                           const uint8_t* end);

// Bytes left between cursor and end (0 when the cursor is at or past the end).
inline size_t bytes_left(const uint8_t* cur, const uint8_t* end) {
  return cur < end ? static_cast<size_t>(end - cur) : 0;
}

}  // namespace rp::wsq
