/*
 * Reads and writes the bytes, big-endian integers and markers of a WSQ stream held in memory.
 * Readers move the caller's cursor only after checking bytes_left, so a failed read leaves the
 * cursor where it was. Writers check the OutBuf capacity before copying, so a failed write leaves
 * len unchanged. Multi-byte values go through getc_bytes and putc_bytes, which hold the bounds
 * checks. getc_skip_marker_segment expects the cursor to sit just after a marker read by
 * getc_marker_wsq.
 */
#include "wsq/stream.h"

#include <cstring>

#include "wsq/errors.h"


namespace rp::wsq {

int getc_byte(uint8_t& value, const uint8_t*& cur, const uint8_t* end) {
  if (bytes_left(cur, end) < 1) {
    return RP_WSQ_FAIL(kEndOfDataByte);
  }
  value = *cur++;
  return 0;
}

int getc_bytes(uint8_t* dst, size_t n, const uint8_t*& cur, const uint8_t* end) {
  if (bytes_left(cur, end) < n) {
    return RP_WSQ_FAIL(kEndOfDataBytes);
  }
  if (n) std::memcpy(dst, cur, n);
  cur += n;
  return 0;
}

int getc_u16(uint16_t& value, const uint8_t*& cur, const uint8_t* end) {
  uint8_t b[2];
  if (int ret = getc_bytes(b, 2, cur, end)) return ret;
  // Big-endian: the bytes {0x12, 0x34} give 0x1234.
  value = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return 0;
}

int getc_u32(uint32_t& value, const uint8_t*& cur, const uint8_t* end) {
  uint8_t b[4];
  if (int ret = getc_bytes(b, 4, cur, end)) return ret;
  value = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return 0;
}

int putc_byte(uint8_t value, OutBuf& out) {
  if (out.len >= out.alloc) {
    return RP_WSQ_FAIL(kOutputFullByte, out.alloc, out.len);
  }
  out.data[out.len++] = value;
  return 0;
}

int putc_bytes(const uint8_t* src, int32_t n, OutBuf& out) {
  // Summed in 64 bits so that len + n cannot overflow before it is compared with alloc.
  int64_t request = int64_t{out.len} + n;
  if (request > out.alloc) {
    return RP_WSQ_FAIL(kOutputFullBytes, out.alloc, static_cast<int>(request));
  }
  // The guard keeps memcpy from being called for an empty copy.
  if (n > 0) std::memcpy(out.data + out.len, src, static_cast<size_t>(n));
  out.len += n;
  return 0;
}

int putc_u16(uint16_t value, OutBuf& out) {
  // High byte first: 0xABCD is written as {0xAB, 0xCD}.
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return putc_bytes(b, 2, out);
}

int putc_u32(uint32_t value, OutBuf& out) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return putc_bytes(b, 4, out);
}

int getc_marker_wsq(uint16_t& marker, MarkerContext context, const uint8_t*& cur,
                    const uint8_t* end) {
  uint16_t m;
  if (int ret = getc_u16(m, cur, end)) return ret;
  switch (context) {
    case MarkerContext::SOI:
      if (m != kSoiMarker) {
        return RP_WSQ_FAIL(kNoSoiMarker, m);
      }
      break;
    case MarkerContext::TablesOrSOF:
      if (m != kSofMarker && m != kDttMarker && m != kDqtMarker && m != kDhtMarker &&
          m != kComMarker) {
        return RP_WSQ_FAIL(kNoSofTableOrComment);
      }
      break;
    case MarkerContext::TablesOrSOB:
      if (m != kSobMarker && m != kDttMarker && m != kDqtMarker && m != kDhtMarker &&
          m != kComMarker) {
        return RP_WSQ_FAIL(kNoSobTableOrComment, m);
      }
      break;
    case MarkerContext::AnyMarker:
      // The high byte must be 0xFF; the range check below then admits every marker from SOI to
      // COM, EOI and DRT included.
      if ((m >> 8) != 0xFF) {
        return RP_WSQ_FAIL(kNoMarkerFound, m);
      }
      if (m < kSoiMarker || m > kComMarker) {
        return RP_WSQ_FAIL(kUnknownMarker, m);
      }
      break;
  }
  // Set only on success, so after a failure the caller's variable keeps its old value.
  marker = m;
  return 0;
}

int getc_skip_marker_segment(uint16_t marker, const uint8_t*& cur, const uint8_t* end) {
  uint16_t length;
  if (int ret = getc_u16(length, cur, end)) return ret;
  // The length counts its own two bytes; 0 and 1 wrap around as 16-bit values.
  const uint16_t n = static_cast<uint16_t>(length - 2);
  // One byte at least must follow the segment.
  if (bytes_left(cur, end) <= n) {
    return RP_WSQ_FAIL(kSegmentPastEnd, marker, n);
  }
  // For example, length 5 gives n = 3; with 4 bytes left the check passes, and 1 byte remains
  // after the skip.
  cur += n;
  return 0;
}

}  // namespace rp::wsq
