// The Group 4 encoder and decoder on their own: exact streams for hand-worked lines, round
// trips, the caller's buffer, and the decoder's refusal of malformed streams.
#include <gtest/gtest.h>

#include "common/capture.h"
#include "type8/bilevel.h"
#include "type8/g4_decode.h"
#include "type8/g4_encode.h"

namespace rp {
namespace {

using test::Bilevel;
using test::from_bit_string;
using test::Pattern;
using namespace type8;

const std::string kEofb = "000000000001 000000000001";

std::vector<uint8_t> encode(const Bilevel& b) {
  std::vector<uint8_t> out(2 * b.bits.size());
  size_t length = 0;
  EXPECT_EQ(group4_compress(b.bits.data(), b.bits.size(), b.width, b.height, &out, &length), kG4Ok);
  out.resize(length);
  return out;
}

struct Decoded {
  int rc = 0;
  std::vector<uint8_t> bits;
  G4Decoded result;
};
Decoded decode(const std::vector<uint8_t>& stream, int32_t width, int32_t height, uint8_t fill = 0) {
  Decoded d;
  d.bits.assign((static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(height), fill);
  // The stream in a buffer of exactly its length, so that a read past it is caught.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[stream.size() + !stream.size()]);
  std::copy(stream.begin(), stream.end(), exact.get());
  d.rc = group4_decompress(exact.get(), stream.size(), width, height, d.bits.data(), d.bits.size(), &d.result);
  return d;
}

Bilevel from_rows(int32_t width, std::vector<uint8_t> rows) {
  const size_t rb = (static_cast<size_t>(width) + 7) / 8;
  return Bilevel{width, static_cast<int32_t>(rows.size() / rb), std::move(rows)};
}

// Streams worked out by hand from the T.4 and T.6 code tables.
TEST(Group4, ExactStreams) {
  struct Case {
    const char* what;
    Bilevel image;
    std::string stream;
  };
  Bilevel black_2561 = test::make_bilevel(Pattern::White, 2600, 1, 0);
  for (int32_t x = 0; x < 2561; ++x) black_2561.set(x, 0, true);
  Bilevel white_64 = test::make_bilevel(Pattern::Black, 100, 1, 0);
  for (int32_t x = 0; x < 64; ++x) white_64.set(x, 0, false);
  const Case cases[] = {
      // V0 per line: b1 and a1 both at the width.
      {"16 x 2 white", from_rows(16, {0, 0, 0, 0}), "1 1" + kEofb},
      {"8 x 1 white", from_rows(8, {0}), "1" + kEofb},
      // Black from the first pixel: horizontal mode, white run 0, black run 4, then V0.
      {"line starting black", from_rows(8, {0xF0}), "001 00110101 011 1" + kEofb},
      // 2561 = make-up 2560 (extended) + terminating 1; white 39 is left to V0 at the width.
      {"black run 2561", black_2561, "001 00110101 000000011111 010 1" + kEofb},
      // 64 = make-up 64 + terminating 0; then black 36 to the end of the line.
      {"white run 64", white_64, "001 11011 00110101 000011010100" + kEofb},
      // Second line one pixel right of the first: VR1 twice after the first line's H.
      {"shifted edge", from_rows(8, {0x30, 0x18}), "001 0111 11 1  011 011 1" + kEofb},
      // Width 12: the last 4 pixels are coded too (rows of 2 bytes).
      {"width 12, pixels 8 and 9 black", from_rows(12, {0x00, 0xC0}), "001 10011 11 1" + kEofb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(encode(c.image), from_bit_string(c.stream));
    const Decoded d = decode(from_bit_string(c.stream), c.image.width, c.image.height, 0x5A);
    ASSERT_EQ(d.rc, kG4Ok);
    EXPECT_EQ(d.bits, c.image.bits);
    EXPECT_EQ(d.result.lines, c.image.height);
    EXPECT_EQ(d.result.bytes, c.image.bits.size());
  }
  EXPECT_EQ(encode(from_rows(16, {0, 0, 0, 0})), (std::vector<uint8_t>{0xC0, 0x04, 0x00, 0x40}));
}

TEST(Group4, RoundTripsEveryPattern) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {5, 3}, {8, 8}, {12, 7}, {31, 17}, {100, 40}, {257, 20},
                      {1728, 12}, {3001, 5}}) {
    for (int p = 0; p <= static_cast<int>(Pattern::Ladder); ++p) {
      const Bilevel b = test::make_bilevel(static_cast<Pattern>(p), w, h, static_cast<uint32_t>(w * 7 + p));
      SCOPED_TRACE(testing::Message() << test::pattern_name(static_cast<Pattern>(p)) << " " << w << " x " << h);
      const Decoded d = decode(encode(b), w, h, 0xA5);
      ASSERT_EQ(d.rc, kG4Ok);
      ASSERT_EQ(d.bits, b.bits);
      ASSERT_EQ(d.result.lines, h);
    }
  }
}

// The bits of the last byte beyond the width are not coded, whatever they hold.
TEST(Group4, PaddingBitsAreNotCoded) {
  Bilevel b = test::make_bilevel(Pattern::Noise, 13, 6, 4);
  const std::vector<uint8_t> clean = encode(b);
  for (int32_t y = 0; y < 6; ++y) b.bits[y * 2 + 1] |= 0x07;
  EXPECT_EQ(encode(b), clean);
}

// Every bit of the stream is written, whatever the buffer held; a stream longer than the
// buffer grows it (a checkerboard codes at 3 bits a pixel, beyond twice the raster).
TEST(Group4, OutputBufferContentAndGrowth) {
  const Bilevel b = test::make_bilevel(Pattern::Noise, 64, 16, 3);
  const std::vector<uint8_t> clean = encode(b);
  std::vector<uint8_t> dirty(2 * b.bits.size(), 0xFF);
  size_t length = 0;
  ASSERT_EQ(group4_compress(b.bits.data(), b.bits.size(), 64, 16, &dirty, &length), kG4Ok);
  dirty.resize(length);
  EXPECT_EQ(dirty, clean);

  const Bilevel checker = test::make_bilevel(Pattern::Checkerboard, 96, 64, 0);
  std::vector<uint8_t> out(2 * checker.bits.size());
  ASSERT_EQ(group4_compress(checker.bits.data(), checker.bits.size(), 96, 64, &out, &length), kG4Ok);
  EXPECT_GT(length, 2 * checker.bits.size());
  out.resize(length);
  const Decoded d = decode(out, 96, 64);
  ASSERT_EQ(d.rc, kG4Ok);
  EXPECT_EQ(d.bits, checker.bits);
  // Starting from an empty buffer works the same.
  std::vector<uint8_t> empty;
  ASSERT_EQ(group4_compress(checker.bits.data(), checker.bits.size(), 96, 64, &empty, &length), kG4Ok);
  empty.resize(length);
  EXPECT_EQ(empty, out);
}

TEST(Group4, MissingBuffersAndBadSizes) {
  test::DiagCapture capture;
  std::vector<uint8_t> out(16), raster(16);
  size_t length;
  EXPECT_EQ(group4_compress(nullptr, 16, 8, 2, &out, &length), kG4NoInput);
  EXPECT_EQ(capture.text(), "\nNo memory allocated for input data!\n");
  capture.clear();
  EXPECT_EQ(group4_compress(raster.data(), 16, 8, 2, nullptr, &length), kG4NoOutput);
  EXPECT_EQ(capture.text(), "\nMemory allocation error for compressed output data.\n");
  capture.clear();
  EXPECT_EQ(group4_decompress(nullptr, 4, 8, 2, out.data(), out.size(), nullptr), kG4NoInput);
  EXPECT_EQ(capture.text(), "\nNo memory allocated for input data!\n");
  capture.clear();
  EXPECT_EQ(group4_decompress(raster.data(), 4, 8, 2, nullptr, 16, nullptr), kG4NoOutput);
  EXPECT_EQ(capture.text(), "\nNo memory allocated for decompressed data!\n");
  capture.clear();

  struct Size {
    int32_t w, h;
    size_t bytes;
  };
  for (const Size& s : {Size{0, 2, 16}, Size{8, 0, 16}, Size{-8, 2, 16}, Size{8, 17, 16}, Size{129, 1, 16},
                        Size{kG4MaxWidth + 8, 1, 16}}) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    EXPECT_EQ(group4_compress(raster.data(), s.bytes, s.w, s.h, &out, &length), kG4BadSize);
    EXPECT_EQ(group4_decompress(raster.data(), 16, s.w, s.h, out.data(), s.bytes, nullptr), kG4BadSize);
  }
  EXPECT_EQ(capture.text(), "");
}

// Streams the decoder refuses, each with the rule it breaks.
TEST(Group4, MalformedStreamsAreRefused) {
  struct Case {
    const char* what;
    int32_t width, height;
    std::string stream;
  };
  std::string zero_runs;
  for (int i = 0; i < 40; ++i) zero_runs += "001 00110101 0000110111 ";
  const Case cases[] = {
      {"empty", 8, 1, ""},
      {"ends inside a line", 16, 2, "1"},
      {"ends inside a run code", 8, 1, "001 0011"},
      {"eight 0 bits inside a run code", 8, 1, "001 00000000 1"},
      {"white run past the line", 8, 1, "001 10100 0000110111"},  // white 9 in 8 pixels
      {"black run past the line", 8, 1, "001 0111 00011"},        // white 2, black 7
      {"make-up runs past the line", 100, 1, "001 11011 11011 00110101"},  // white 64 + 64
      {"vertical past the line", 8, 1, "0000011"},                // VR3 from b1 = width
      {"vertical before a0", 8, 1, "001 1110 010 0000010"},       // H to 7, then VL3 to 5
      {"uncompressed-mode extension", 8, 1, "0000001111 " + kEofb},
      {"EOFB missing its first 1", 8, 2, "1 000000000000 000000000001"},
      {"EOFB missing its second EOL", 8, 2, "1 000000000001"},
      {"EOFB with a short second EOL", 8, 2, "1 000000000001 00000001"},
      {"zero-length runs without end", 8, 1, zero_runs},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(from_bit_string(c.stream), c.width, c.height);
    EXPECT_EQ(d.rc, kG4Malformed) << c.what;
  }
}

// Every prefix of a valid stream is either refused or, holding all the lines, decodes them.
TEST(Group4, TruncatedStreams) {
  const Bilevel b = test::make_bilevel(Pattern::Runs, 70, 9, 8);
  const std::vector<uint8_t> full = encode(b);
  for (size_t n = 0; n < full.size(); ++n) {
    const Decoded d = decode(std::vector<uint8_t>(full.begin(), full.begin() + n), 70, 9);
    if (d.rc == kG4Ok) {
      EXPECT_EQ(d.bits, b.bits) << n;
    } else {
      EXPECT_EQ(d.rc, kG4Malformed) << n;
    }
  }
}

// An end of block before the last line ends decoding; the lines after it keep what the
// buffer held. Lines after the last are never read, so a stream without EOFB decodes.
TEST(Group4, EndOfBlockAndLineCount) {
  const Decoded early = decode(from_bit_string("1" + kEofb), 16, 3, 0xA5);
  ASSERT_EQ(early.rc, kG4Ok);
  EXPECT_EQ(early.result.lines, 1);
  EXPECT_EQ(early.result.bytes, 6u);
  EXPECT_EQ(early.bits, (std::vector<uint8_t>{0x00, 0x00, 0xA5, 0xA5, 0xA5, 0xA5}));

  const Decoded no_eofb = decode(from_bit_string("1 1"), 16, 2, 0xA5);
  ASSERT_EQ(no_eofb.rc, kG4Ok);
  EXPECT_EQ(no_eofb.result.lines, 2);
  EXPECT_EQ(no_eofb.bits, std::vector<uint8_t>(4, 0));

  // More lines than the height: decoding stops at the height, nothing is written past it.
  const Decoded extra = decode(from_bit_string("1 1 1 1" + kEofb), 16, 2);
  ASSERT_EQ(extra.rc, kG4Ok);
  EXPECT_EQ(extra.result.lines, 2);
}

// A run sets exactly its own bits, a byte at a time where it covers whole bytes.
TEST(Group4, WriteRunTouchesOnlyItsBits) {
  struct Case {
    int32_t pos, n;
    int colour;
    uint8_t fill;
  };
  const Case cases[] = {{3, 30, 1, 0x00}, {3, 30, 0, 0xFF}, {0, 48, 1, 0x00}, {7, 1, 1, 0x00},
                        {5, 0, 1, 0x00},  {8, 16, 0, 0xFF}, {13, 2, 1, 0x5A}, {1, 46, 0, 0xC3}};
  for (const Case& c : cases) {
    uint8_t line[6];
    std::fill(line, line + 6, c.fill);
    write_run(line, c.pos, c.n, c.colour);
    for (int32_t x = 0; x < 48; ++x) {
      const int want = x >= c.pos && x < c.pos + c.n ? c.colour : (c.fill >> (7 - x % 8)) & 1;
      ASSERT_EQ((line[x / 8] >> (7 - x % 8)) & 1, want) << "run " << c.pos << "+" << c.n << " pixel " << x;
    }
  }
}

}  // namespace
}  // namespace rp
