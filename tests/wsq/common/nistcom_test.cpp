// NIST_COM feature lists and the comment segments of a new stream.
#include "wsq/nistcom.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/capture.h"
#include "common/locale.h"
#include "wsq/segments.h"

using namespace rp::wsq;
using rp::test::DiagCapture;

namespace {

// Flattens a feature list into (name, value) pairs in list order, with nullopt for an entry that
// has no value, so whole lists compare in one EXPECT_EQ.
std::vector<std::pair<std::string, std::optional<std::string>>> entries(const FeatureList& f) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (int i = 0; i < f.num(); ++i) out.emplace_back(f.names[i], f.values[i]);
  return out;
}

using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;

}  // namespace

TEST(FeatureList, ParseText) {
  FetPtr fet;
  // The first blank after a name ends it and further blanks are skipped, but trailing spaces stay
  // in the value. "B " gives no value, and empty lines add nothing.
  ASSERT_EQ(string2fet(fet, "A 1\nB \nC  x y \n\n"), 0);
  EXPECT_EQ(entries(*fet), (Entries{{"A", "1"}, {"B", std::nullopt}, {"C", "x y "}}));

  ASSERT_EQ(string2fet(fet, "A\nB 2"), 0);
  // Only a space or tab ends a name, so a line without one runs on, and the newline becomes part
  // of the name "A\nB".
  EXPECT_EQ(entries(*fet), (Entries{{"A\nB", "2"}}));

  ASSERT_EQ(string2fet(fet, "X 1\nY 2\nX 3"), 0);
  // A repeated name updates the existing entry instead of adding one, so X stays first and takes
  // its later value 3.
  EXPECT_EQ(entries(*fet), (Entries{{"X", "3"}, {"Y", "2"}})) << "first position, last value";

  ASSERT_EQ(string2fet(fet, "A\t\tv\r\n"), 0);
  // Tabs separate like spaces, and only '\n' ends a line, so the '\r' of a CRLF ending stays in
  // the value.
  EXPECT_EQ(entries(*fet), (Entries{{"A", "v\r"}}));
}

TEST(FeatureList, ParseFailures) {
  struct Case {
    std::string text;
    int code;
    const char* message_start;
  };
  // Each failure returns its own code, leaves fet null and prints one message. A leading space
  // gives an empty name (-2); a name of 512 characters gives -3, and a value of 512 characters
  // gives -4.
  const Case cases[] = {
      {" A 1", -2, "ERROR : string2fet : empty name string found\n"},
      {std::string(512, 'n') + " 1", -3, "ERROR : string2fet : name of 512"},
      {"N " + std::string(512, 'v'), -4, "ERROR : string2fet : value of 512"},
  };
  for (const Case& c : cases) {
    DiagCapture diag;
    FetPtr fet;
    EXPECT_EQ(string2fet(fet, c.text.c_str()), c.code);
    EXPECT_EQ(fet, nullptr);
    EXPECT_EQ(diag.text().rfind(c.message_start, 0), 0u) << diag.text();
  }
  FetPtr fet;
  // 511 characters for both name and value is accepted.
  EXPECT_EQ(string2fet(fet, (std::string(511, 'n') + " " + std::string(511, 'v')).c_str()), 0);
}

TEST(FeatureList, GrowthAndLookup) {
  FetPtr fet;
  ASSERT_EQ(allocfet_ret(fet, 10), 0);
  const auto name = [](int i) { return std::to_string(i); };
  // Eleven entries into room for ten force one growth, to 20. After a fresh list with room for
  // 200, 201 updates leave room for 220.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(updatefet_ret(name(i).c_str(), "v", *fet), 0);
  EXPECT_EQ(fet->alloc, 20);
  ASSERT_EQ(allocfet_ret(fet, 200), 0);
  for (int i = 0; i < 201; ++i) EXPECT_EQ(updatefet_ret(name(i).c_str(), nullptr, *fet), 0);
  EXPECT_EQ(fet->alloc, 220);

  FetPtr none;
  // Reallocating a null list creates one with exactly the requested room.
  ASSERT_EQ(reallocfet_ret(none, 5), 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->alloc, 5);

  EXPECT_EQ(updatefet_ret("PPI", "500", *fet), 0);
  std::string value;
  // lookupfet returns 1 and fills the value when the name is found, and 0 when it is not.
  EXPECT_EQ(lookupfet(value, "PPI", *fet), 1);
  EXPECT_EQ(value, "500");
  EXPECT_EQ(lookupfet(value, "ppi", *fet), 0) << "names are case-sensitive";
  std::optional<std::string> extracted;
  // Extracting an entry that has no value succeeds and yields nullopt. A missing name is an error
  // instead: -2 plus one message.
  EXPECT_EQ(extractfet_ret(extracted, "3", *fet), 0);
  EXPECT_EQ(extracted, std::nullopt);
  DiagCapture diag;
  EXPECT_EQ(extractfet_ret(extracted, "PIX_WIDTH", *fet), -2);
  EXPECT_EQ(diag.text(), "ERROR : extractfet_ret : feature PIX_WIDTH not found\n");
}

TEST(FeatureList, TextFormRoundTrips) {
  FetPtr fet;
  ASSERT_EQ(string2fet(fet, "A 1\nB \nC x y"), 0);
  std::string text;
  ASSERT_EQ(fet2string(text, *fet), 0);
  // Writing back keeps entry order and joins entries with newlines, with none after the last, so
  // parsing the text again gives equal entries.
  EXPECT_EQ(text, "A 1\nB \nC x y") << "an entry without value is its name and a space";
  FetPtr again;
  ASSERT_EQ(string2fet(again, text.c_str()), 0);
  EXPECT_EQ(entries(*again), entries(*fet));
}

// A comment of the largest COM segment, packed with thousands of short entries, many of them
// repeated: every name keeps its first place and its last value, whatever the count.
TEST(FeatureList, ManyEntries) {
  // 13898 entries cycle through 5000 names, so N0 to N3897 appear three times and the rest twice.
  // Every seventh entry, counting from i = 0, has no value.
  constexpr int kEntries = 13898, kNames = 5000;
  std::string text;
  for (int i = 0; i < kEntries; ++i) {
    if (i) text += '\n';
    text += "N" + std::to_string(i % kNames) + " " + (i % 7 == 0 ? "" : std::to_string(i));
  }
  FetPtr fet;
  ASSERT_EQ(string2fet(fet, text.c_str()), 0);
  // expected applies the parser's rule: slot i % kNames is placed at the first occurrence and
  // overwritten by each later one.
  Entries expected(kNames);
  for (int i = 0; i < kEntries; ++i) {
    const int slot = i % kNames;
    expected[slot] = {"N" + std::to_string(slot),
                      i % 7 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(i))};
  }
  EXPECT_EQ(entries(*fet), expected);
  std::string value;
  // N4999 last occurs at i = 9999, and 9999 % 7 is 3, so it carries the value "9999". N5000 never
  // occurs because i % kNames stays below 5000.
  EXPECT_EQ(lookupfet(value, "N4999", *fet), 1);
  EXPECT_EQ(value, "9999");
  EXPECT_EQ(lookupfet(value, "N5000", *fet), 0);
  // Updates after the parse still find and replace the parsed entries.
  EXPECT_EQ(updatefet_ret("N0", "first", *fet), 0);
  EXPECT_EQ(updatefet_ret("N5000", "new", *fet), 0);
  // The update of N0 replaced its value in place, and N5000 was appended, giving 5001 entries with
  // the new name last.
  ASSERT_EQ(fet->num(), kNames + 1);
  EXPECT_EQ(fet->values[0], "first");
  EXPECT_EQ(fet->names[kNames], "N5000");
}

namespace {

struct Stream {
  // Each stream writes into its own 4096-byte buffer, and out.len counts the bytes written.
  std::vector<uint8_t> storage = std::vector<uint8_t>(4096);
  OutBuf out{storage.data(), 4096, 0};
  // The COM segments written after SOI, as texts.
  std::vector<std::string> comments() const {
    std::vector<std::string> texts;
    const uint8_t* cur = storage.data();
    const uint8_t* end = storage.data() + out.len;
    while (cur < end) {
      uint16_t marker;
      EXPECT_EQ(getc_u16(marker, cur, end), 0);
      EXPECT_EQ(marker, kComMarker);
      std::string t;
      EXPECT_EQ(getc_comment(t, cur, end), 0);
      texts.push_back(t);
    }
    return texts;
  }
};

}  // namespace

TEST(StreamComments, StandardBlock) {
  Stream s;
  // With no caller comment, one COM segment holds the nine standard entries, and the bit rate is
  // printed with six decimals.
  ASSERT_EQ(putc_stream_comments(nullptr, 500, 600, 8, 500, 1, 0.75f, s.out), 0);
  const std::string block =
      "NIST_COM 9\nPIX_WIDTH 500\nPIX_HEIGHT 600\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
      "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000";
  ASSERT_EQ(block.size(), 120u);
  EXPECT_EQ(s.storage[2], 0);
  // The length 122 is the 120-byte text plus the two bytes of the length field; bytes 0 and 1 hold
  // the marker.
  EXPECT_EQ(s.storage[3], 122) << "segment length";
  EXPECT_EQ(s.comments(), std::vector<std::string>{block});

  // A host program running under a decimal-comma locale gets the same bytes.
  const std::string comma = rp::test::comma_locale();
  // This skips rather than fails when no decimal-comma locale is installed; the checks above have
  // already run by then.
  if (comma.empty()) GTEST_SKIP() << "no decimal-comma locale (package locales)";
  rp::test::NumericLocale in(comma);
  ASSERT_TRUE(in.ok());
  Stream again;
  ASSERT_EQ(putc_stream_comments(nullptr, 500, 600, 8, 500, 1, 0.75f, again.out), 0);
  // Under the comma locale the bit rate must still be written with a decimal point, so the bytes
  // match the block above.
  EXPECT_EQ(again.comments(), std::vector<std::string>{block});
}

TEST(StreamComments, CallerComments) {
  struct Case {
    const char* comment;
    std::vector<std::string> segments;
  };
  const std::string standard =
      "NIST_COM 9\nPIX_WIDTH 500\nPIX_HEIGHT 600\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
      "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 2.250000";
  // A caller comment not starting with NIST_COM, even an empty one, becomes its own segment after
  // the standard block. One that does start with it is merged into a single block: caller entries
  // keep their places in front, missing standard entries follow, and NIST_COM is set to the new
  // count, here 2 - 1 + 9 = 10.
  const Case cases[] = {
      {"left index finger", {standard, "left index finger"}},
      {"", {standard, ""}},
      {"NIST_COM 2\nOPERATOR smith",
       {"NIST_COM 10\nOPERATOR smith\nPIX_WIDTH 500\nPIX_HEIGHT 600\nPIX_DEPTH 8\nPPI 500\n"
        "LOSSY 1\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 2.250000"}},
      // The standard entries are overwritten with the encoder's values.
      {"NIST_COM 3\nPPI 1000\nPIX_WIDTH 9",
       {"NIST_COM 9\nPPI 500\nPIX_WIDTH 500\nPIX_HEIGHT 600\nPIX_DEPTH 8\nLOSSY 1\n"
        "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 2.250000"}},
  };
  for (const Case& c : cases) {
    Stream s;
    ASSERT_EQ(putc_stream_comments(c.comment, 500, 600, 8, 500, 1, 2.25f, s.out), 0) << c.comment;
    EXPECT_EQ(s.comments(), c.segments) << c.comment;
  }
  DiagCapture diag;
  Stream bad;
  // A 600-character name makes parsing the caller's block fail with -3. This happens before
  // anything is written, so out.len stays 0.
  const std::string too_long = "NIST_COM 2\n" + std::string(600, 'n') + " 1";
  EXPECT_EQ(putc_stream_comments(too_long.c_str(), 500, 600, 8, 500, 1, 0.75f, bad.out), -3);
  EXPECT_EQ(bad.out.len, 0) << "nothing written";
}

namespace {

// SOI, then the given segments (marker, payload), then SOB.
std::vector<uint8_t> header(std::vector<std::pair<uint16_t, std::string>> segments) {
  // Starts with the SOI marker bytes. Each segment is written as its marker, then a big-endian
  // length that counts its own two bytes, then the payload. The stream ends with a three-byte SOB
  // segment.
  std::vector<uint8_t> s = {0xFF, 0xA0};
  for (auto& [marker, payload] : segments) {
    s.push_back(static_cast<uint8_t>(marker >> 8));
    s.push_back(static_cast<uint8_t>(marker));
    const size_t len = payload.size() + 2;
    s.push_back(static_cast<uint8_t>(len >> 8));
    s.push_back(static_cast<uint8_t>(len));
    s.insert(s.end(), payload.begin(), payload.end());
  }
  s.insert(s.end(), {0xFF, 0xA3, 0x00, 0x03, 0x00});
  return s;
}

}  // namespace

TEST(FindNistcom, HeaderWalk) {
  FetPtr fet;
  auto s =
      header({{kDttMarker, "xx"}, {kComMarker, "hello"}, {kComMarker, "NIST_COM 2\nPPI 1000"}});
  // The walk passes over the DTT segment and the first comment, which does not begin with
  // NIST_COM, and parses the second comment.
  ASSERT_EQ(find_nistcom_comment(fet, s.data(), static_cast<int32_t>(s.size())), 0);
  ASSERT_NE(fet, nullptr);
  std::string ppi;
  EXPECT_EQ(lookupfet(ppi, "PPI", *fet), 1);
  EXPECT_EQ(ppi, "1000");

  s = header({{kComMarker, "no block here"}});
  // With no NIST_COM comment the call still returns 0, and fet is left null.
  ASSERT_EQ(find_nistcom_comment(fet, s.data(), static_cast<int32_t>(s.size())), 0);
  EXPECT_EQ(fet, nullptr);

  // Eight characters decide: a comment that merely begins with NIST_COM is parsed as one.
  s = header({{kComMarker, "NIST_COMMENT something"}});
  ASSERT_EQ(find_nistcom_comment(fet, s.data(), static_cast<int32_t>(s.size())), 0);
  ASSERT_NE(fet, nullptr);
  EXPECT_EQ(entries(*fet), (Entries{{"NIST_COMMENT", "something"}}));
}

TEST(FindNistcom, TruncatedStreams) {
  DiagCapture diag;
  FetPtr fet;
  // A COM marker at the very end of the stream, and one whose length field is cut.
  const std::vector<uint8_t> at_end = {0xFF, 0xA0, 0xFF, 0xA8};
  // A COM marker with no bytes after it fails reading the length (-40). A length of 10 with only
  // three text bytes present fails with -2.
  EXPECT_EQ(find_nistcom_comment(fet, at_end.data(), 4), -40);
  const std::vector<uint8_t> short_com = {0xFF, 0xA0, 0xFF, 0xA8, 0x00, 0x0A, 'N', 'I', 'S'};
  EXPECT_EQ(find_nistcom_comment(fet, short_com.data(), 9), -2);
  const std::vector<uint8_t> not_wsq = {0xFF, 0xD8, 0xFF, 0xE0};
  // A stream not starting with SOI gives -88, and a single byte cannot even hold the SOI marker,
  // which gives -40.
  EXPECT_EQ(find_nistcom_comment(fet, not_wsq.data(), 4), -88);
  EXPECT_EQ(find_nistcom_comment(fet, not_wsq.data(), 1), -40);
  EXPECT_EQ(fet, nullptr);
}
