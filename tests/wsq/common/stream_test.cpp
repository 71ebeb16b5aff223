// Bounded byte-stream primitives and markers.
#include "wsq/stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/capture.h"

using namespace rp::wsq;
using rp::test::DiagCapture;

TEST(Stream, GetcBytesNeedsExactlyN) {
  const uint8_t data[] = {1, 2, 3};
  uint8_t out[3];
  const uint8_t* cur = data;
  // getc_bytes succeeds only when all n bytes lie before end, and then advances the cursor by n.
  EXPECT_EQ(getc_bytes(out, 3, cur, data + 3), 0);
  EXPECT_EQ(cur, data + 3);

  DiagCapture diag;
  cur = data;
  // Only two bytes are available for three, so the read fails with -40.
  EXPECT_EQ(getc_bytes(out, 3, cur, data + 2), -40);
  EXPECT_EQ(cur, data) << "a failed read leaves the cursor";
  EXPECT_EQ(diag.text(), "ERROR : getc_bytes : premature End Of Buffer\n");
}

TEST(Stream, MultiByteReadersReportGetcBytes) {
  const uint8_t data[] = {0xAB, 0xCD, 0x01, 0x02};
  DiagCapture diag;
  uint16_t v16;
  uint32_t v32;
  const uint8_t* cur = data;
  // The multi-byte readers go through getc_bytes, so their failure prints getc_bytes' message with
  // -40. A single-byte read fails on its own, with -39.
  EXPECT_EQ(getc_u16(v16, cur, data + 1), -40);
  EXPECT_EQ(diag.text(), "ERROR : getc_bytes : premature End Of Buffer\n");
  diag.clear();
  uint8_t b;
  cur = data + 1;
  EXPECT_EQ(getc_byte(b, cur, data + 1), -39);
  EXPECT_EQ(diag.text(), "ERROR : getc_byte : premature End Of Buffer\n");

  cur = data;
  ASSERT_EQ(getc_u16(v16, cur, data + 4), 0);
  // Values are big-endian: the first byte is the high one.
  EXPECT_EQ(v16, 0xABCD);
  cur = data;
  ASSERT_EQ(getc_u32(v32, cur, data + 4), 0);
  EXPECT_EQ(v32, 0xABCD0102u);
}

TEST(Stream, WritersNeverPassTheAllocation) {
  uint8_t buf[4] = {9, 9, 9, 9};
  // With alloc 3 and len 0, the first u16 fits, but the second would need 4 bytes. For putc_bytes
  // the message's request is len plus count, while putc_byte reports the current len.
  OutBuf out{buf, 3, 0};
  ASSERT_EQ(putc_u16(0x1234, out), 0);
  DiagCapture diag;
  EXPECT_EQ(putc_u16(0x5678, out), -33);
  EXPECT_EQ(diag.text(), "ERROR : putc_bytes : buffer overlow : alloc = 3, request = 4\n");
  EXPECT_EQ(out.len, 2);
  EXPECT_EQ(buf[2], 9) << "a write that does not fit writes nothing";
  ASSERT_EQ(putc_byte(0x56, out), 0);
  diag.clear();
  EXPECT_EQ(putc_byte(0x78, out), -32);
  EXPECT_EQ(diag.text(), "ERROR : putc_byte : buffer overlow : alloc = 3, request = 3\n");
  // buf[3] was never written, because each failed write left both the bytes and len unchanged.
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 9}));

  // len starts at 1, so a u32 requests 5 bytes out of 4.
  OutBuf out32{buf, 4, 1};
  diag.clear();
  EXPECT_EQ(putc_u32(1, out32), -33);
  EXPECT_EQ(diag.text(), "ERROR : putc_bytes : buffer overlow : alloc = 4, request = 5\n");
}

TEST(Stream, MarkerContexts) {
  struct Case {
    uint16_t value;
    MarkerContext context;
    int code;
    const char* message;
  };
  // SOI accepts only 0xFFA0. The tables-or-SOF context takes 0xFFA2 and the COM marker 0xFFA8 but
  // not 0xFFA3, which the tables-or-SOB context accepts. A high byte other than 0xFF gives -91,
  // and 0xFF9F and 0xFFC0 are not valid markers (-92).
  const Case cases[] = {
      {0xFFA0, MarkerContext::SOI, 0, ""},
      {0xFFD8, MarkerContext::SOI, -88, "ERROR : getc_marker_wsq : No SOI marker. {FFD8}\n"},
      {0xFFA2, MarkerContext::TablesOrSOF, 0, ""},
      {0xFFA8, MarkerContext::TablesOrSOF, 0, ""},
      {0xFFA3, MarkerContext::TablesOrSOF, -89,
       "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n"},
      {0xFFA3, MarkerContext::TablesOrSOB, 0, ""},
      {0xFFA1, MarkerContext::TablesOrSOB, -90,
       "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA1}\n"},
      {0xFFA7, MarkerContext::AnyMarker, 0, ""},
      {0xFFA1, MarkerContext::AnyMarker, 0, ""},
      {0x12A0, MarkerContext::AnyMarker, -91, "ERROR : getc_marker_wsq : no marker found {12A0}\n"},
      {0xFFC0, MarkerContext::AnyMarker, -92, "ERROR : getc_marker_wsq : {FFC0} not a valid marker\n"},
      {0xFF9F, MarkerContext::AnyMarker, -92, "ERROR : getc_marker_wsq : {FF9F} not a valid marker\n"},
  };
  for (const Case& c : cases) {
    const uint8_t data[] = {static_cast<uint8_t>(c.value >> 8), static_cast<uint8_t>(c.value)};
    const uint8_t* cur = data;
    uint16_t marker = 0;
    DiagCapture diag;
    EXPECT_EQ(getc_marker_wsq(marker, c.context, cur, data + 2), c.code) << std::hex << c.value;
    EXPECT_EQ(diag.text(), c.message);
    if (c.code == 0) {
      EXPECT_EQ(marker, c.value);
    }
  }
  const uint8_t one[] = {0xFF};
  const uint8_t* cur = one;
  uint16_t marker;
  DiagCapture diag;
  // One byte cannot hold a marker, so the read fails inside getc_bytes with -40.
  EXPECT_EQ(getc_marker_wsq(marker, MarkerContext::AnyMarker, cur, one + 1), -40);
}

TEST(Stream, SkipSegmentNeedsOneByteAfter) {
  // Length 4: two bytes of content follow the length field.
  const uint8_t data[] = {0x00, 0x04, 0xAA, 0xBB, 0xFF};
  const uint8_t* cur = data;
  // The skip moves past the length field and its two content bytes, and needs at least one more
  // byte after them.
  ASSERT_EQ(getc_skip_marker_segment(0xFFA8, cur, data + 5), 0);
  EXPECT_EQ(cur, data + 4);

  DiagCapture diag;
  cur = data;
  // With the segment ending exactly at end, the skip fails with -2 and leaves the cursor past the
  // length field. The message gives the content length, 4 - 2 = 2.
  EXPECT_EQ(getc_skip_marker_segment(0xFFA8, cur, data + 4), -2);
  EXPECT_EQ(cur, data + 2) << "left just past the length field";
  EXPECT_EQ(diag.text(),
            "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker "
            "65448 segment of length 2\n");

  // Lengths 0 and 1 wrap around as unsigned 16-bit values.
  const uint8_t wrap[] = {0x00, 0x01, 0x00};
  cur = wrap;
  diag.clear();
  // Length 1 less the two length bytes wraps to 65535, far past the end, so the skip fails the
  // same way.
  EXPECT_EQ(getc_skip_marker_segment(0xFFA4, cur, wrap + 3), -2);
  EXPECT_NE(diag.text().find("segment of length 65535"), std::string::npos);
}
