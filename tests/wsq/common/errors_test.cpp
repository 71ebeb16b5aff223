// The codec's failure table, and failing sites printing and returning what their row says.
#include "wsq/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/capture.h"
#include "wsq/segments.h"
#include "wsq/stream.h"

using namespace rp::wsq;
using rp::test::DiagCapture;

namespace {

// Walks every row of error_table(); SCOPED_TRACE tags each failed check with the row's name, so a
// broken row can be found in the output.
TEST(ErrorTable, RowsAreWholeAndFoundByName) {
  std::set<std::string> functions_seen;
  for (size_t i = 0; i < error_table().size(); ++i) {
    const ErrorInfo& row = error_table()[i];
    SCOPED_TRACE(std::string(row.name));
    // Row i must carry symbol i, because error_info finds a row by using the symbol as an index. A
    // row out of order would hand back another failure's code and text.
    EXPECT_EQ(static_cast<size_t>(row.symbol), i);  // error_info indexes by symbol
    EXPECT_LT(row.code, 0);
    ASSERT_NE(row.function, nullptr);
    EXPECT_NE(std::string(row.function), "");
    if (row.message) {
      const std::string m = row.message;
      // rfind with position 0 only tests for a prefix: it returns 0 when the message starts with
      // "ERROR" and npos otherwise. Rows without a message are allowed and skip both checks.
      EXPECT_EQ(m.rfind("ERROR", 0), 0u);
      EXPECT_EQ(m.back(), '\n');
    }
    // Pointer equality, not just a matching row, also shows the names are unique: with a duplicate
    // name, the lookup would stop at the earlier row.
    ASSERT_EQ(find_error(row.name), &row);
  }
  EXPECT_EQ(find_error("kNoSuchFailure"), nullptr);
}

// The text a site printed, up to its first argument, is its row's.
std::string fixed_part(const ErrorInfo& row) {
  // A null message yields an empty prefix, which every line starts with. For a message without
  // '%', find returns npos and substr keeps the whole text, so the line is compared whole.
  const std::string m = row.message ? row.message : "";
  return m.substr(0, m.find('%'));
}

struct Case {
  const char* what;
  std::vector<uint8_t> bytes;
  // Each call takes the cursor by reference plus the end pointer, the same shape as the getc_
  // readers, so one loop drives them all.
  std::function<int(const uint8_t*&, const uint8_t*)> call;
  Error expected;
};

TEST(ErrorTable, ReadersFailWithTheirRow) {
  auto marker = [](MarkerContext c) {
    return [c](const uint8_t*& cur, const uint8_t* end) {
      uint16_t m;
      return getc_marker_wsq(m, c, cur, end);
    };
  };
  auto comment = [](const uint8_t*& cur, const uint8_t* end) {
    std::string text;
    return getc_comment(text, cur, end);
  };
  auto skip = [](const uint8_t*& cur, const uint8_t* end) {
    return getc_skip_marker_segment(kComMarker, cur, end);
  };
  auto byte = [](const uint8_t*& cur, const uint8_t* end) {
    uint8_t b;
    return getc_byte(b, cur, end);
  };
  auto table = [](const uint8_t*& cur, const uint8_t* end) {
    TransformTable dtt;
    QuantTable dqt;
    HuffTableSet dht;
    // getc_table_wsq is handed the SOF marker, which has no table role. It fails before reading
    // anything, so the "frame as table" case needs no bytes.
    return getc_table_wsq(kSofMarker, dtt, dqt, dht, cur, end);
  };
  const Case cases[] = {
      {"empty", {}, byte, Error::kEndOfDataByte},
      {"one byte marker", {0xFF}, marker(MarkerContext::SOI), Error::kEndOfDataBytes},
      {"no SOI", {0x12, 0x34}, marker(MarkerContext::SOI), Error::kNoSoiMarker},
      {"no SOF", {0xFF, 0xA3}, marker(MarkerContext::TablesOrSOF), Error::kNoSofTableOrComment},
      {"no SOB", {0xFF, 0xA2}, marker(MarkerContext::TablesOrSOB), Error::kNoSobTableOrComment},
      {"not a marker", {0x12, 0x34}, marker(MarkerContext::AnyMarker), Error::kNoMarkerFound},
      {"unknown marker", {0xFF, 0xB0}, marker(MarkerContext::AnyMarker), Error::kUnknownMarker},
      {"comment length 1", {0x00, 0x01}, comment, Error::kCommentLengthBelowTwo},
      {"comment past end", {0x00, 0x05, 'a'}, comment, Error::kEndOfDataBytes},
      {"segment past end", {0x00, 0x04, 1, 2}, skip, Error::kSegmentPastEnd},
      {"frame as table", {}, table, Error::kNotATableMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagCapture diag;
    const uint8_t* cur = c.bytes.data();
    const int ret = c.call(cur, c.bytes.data() + c.bytes.size());
    const ErrorInfo& row = error_info(c.expected);
    EXPECT_EQ(ret, row.code);
    // Each failing site must print exactly one line, and that line must start with its row's fixed
    // text.
    ASSERT_EQ(diag.lines().size(), 1u);
    EXPECT_EQ(diag.lines()[0].rfind(fixed_part(row), 0), 0u) << diag.lines()[0];
  }
}

TEST(ErrorTable, WritersFailWithTheirRow) {
  uint8_t room[4];
  // With alloc 0 and len 0 nothing fits. putc_byte reports the current length as the request (0),
  // while putc_bytes reports length plus count (0 + 2), as the expected text shows.
  OutBuf full{room, 0, 0};
  DiagCapture diag;
  EXPECT_EQ(putc_byte(1, full), error_code(Error::kOutputFullByte));
  EXPECT_EQ(putc_u16(1, full), error_code(Error::kOutputFullBytes));
  OutBuf out{room, 4, 0};
  const std::string text(65534, 'x');
  // The 65534-byte comment is refused although the buffer has only four bytes, so the length limit
  // is checked before any write. 65533 is the most that fits, because the 16-bit length field also
  // counts its own two bytes.
  EXPECT_EQ(putc_com_segment(text.data(), text.size(), out), error_code(Error::kCommentTooLong));
  EXPECT_EQ(diag.text(),
            "ERROR : putc_byte : buffer overlow : alloc = 0, request = 0\n"
            "ERROR : putc_bytes : buffer overlow : alloc = 0, request = 2\n"
            "ERROR : putc_com_segment : comment of 65534 bytes is longer than 65533\n");
}

}  // namespace
