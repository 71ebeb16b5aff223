// Bit reader, symbol decoding and block decoding.
#include "wsq/dec_huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "common/capture.h"
#include "common/wsq_fixtures.h"
#include "tests/wsq/decode/block_decoding.h"
#include "wsq/enc_block.h"
#include "wsq/enc_huffman.h"
#include "wsq/simd.h"

using namespace rp::wsq;
using rp::test::BitWriter;
using rp::test::Blocks;
using rp::test::Bytes;
using rp::test::CodedTable;
using rp::test::decode_blocks;
using rp::test::DiagCapture;
using rp::test::Exact;
using rp::test::StreamBuilder;

namespace {

// One block coded with table t: the given symbols, each optionally followed by extra bits.
struct Sym {
  int symbol;
  // Bits written right after the symbol's code; with extra_bits 0 nothing is written.
  uint32_t extra = 0;
  int extra_bits = 0;
};
// Codes the symbols with t, each followed by its extra field, then wraps them as the only block: t
// defined as table 0, a block naming table 0, the data with its padding, then EOI.
Bytes one_block(const CodedTable& t, std::initializer_list<Sym> syms) {
  BitWriter w;
  for (const Sym& s : syms) {
    t.symbol(w, s.symbol);
    if (s.extra_bits) w.put(s.extra, s.extra_bits);
  }
  StreamBuilder b;
  b.dht(0, t).sob(0).raw(w.finish()).eoi();
  return b.bytes();
}

// Tail of the count-check message; the tests put the message head and a path tag in front of it.
const std::string kCountMessage =
    "]: Decoded data extends past image buffer. Encoded data appears corrupt or non-standard.\n";

}  // namespace

TEST(BitReader, StuffedByteGivesEightOnes) {
  // 0xFF followed by 0x00 reads as the eight 1 bits of the 0xFF alone. The 0x00 is consumed with
  // it, leaving cur at the end, and no marker is reported.
  const Exact in({0xFF, 0x00});
  BitReader r;
  const uint8_t* cur = in.begin();
  uint16_t bits = 0, marker = 0;
  ASSERT_EQ(getc_nextbits_wsq(bits, &marker, r, cur, in.end(), 8), 0);
  EXPECT_EQ(bits, 0xFF);
  EXPECT_EQ(marker, 0);
  EXPECT_EQ(cur, in.end());

  // The same bit by bit, where a marker would be accepted.
  r = BitReader{};
  cur = in.begin();
  // Even when read one bit at a time with a marker output, 0xFF 0x00 gives only 1 bits and no
  // marker.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(getc_nextbits_wsq(bits, &marker, r, cur, in.end(), 1), 0);
    EXPECT_EQ(bits, 1);
  }
  EXPECT_EQ(marker, 0);
}

TEST(BitReader, MarkerAcceptedOnlyForASingleBitWithRoomForIt) {
  struct Case {
    const char* name;
    int skip_bits;  // bits read first from the byte before 0xFF 0xA3 (0: no such byte)
    int want;       // bits wanted next
    bool allow;     // marker output given
    int ret;
  };
  // 0xFF 0xA3 is taken as a marker only when exactly one bit is wanted, a marker output is given
  // and the reader stands at a byte boundary. Every other case fails with -41 and the
  // stuffed-zeros message.
  const Case cases[] = {
      {"one bit, marker allowed", 0, 1, true, 0},
      {"one bit, no marker output", 0, 1, false, -41},
      {"eight bits", 0, 8, false, -41},
      {"sixteen bits", 0, 16, false, -41},
      {"eight bits, only the last one missing", 7, 8, false, -41},
      {"two bits, the second in the next byte, with a marker output", 7, 2, true, -41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes;
    if (c.skip_bits) bytes.push_back(0xAB);
    bytes.insert(bytes.end(), {0xFF, 0xA3});
    const Exact in(bytes);
    BitReader r;
    const uint8_t* cur = in.begin();
    uint16_t bits = 0, marker = 0;
    // After seven of 0xAB's bits are read, the next read needs its last bit and then bits from
    // 0xFF 0xA3.
    for (int i = 0; i < c.skip_bits; ++i)
      ASSERT_EQ(getc_nextbits_wsq(bits, &marker, r, cur, in.end(), 1), 0);
    DiagCapture cap;
    EXPECT_EQ(getc_nextbits_wsq(bits, c.allow ? &marker : nullptr, r, cur, in.end(), c.want),
              c.ret);
    if (c.ret == 0) {
      EXPECT_EQ(marker, 0xFFA3);
      EXPECT_EQ(bits, 1);
      EXPECT_EQ(r.bit_count, 8);
    } else {
      EXPECT_EQ(cap.text(), "ERROR: getc_nextbits_wsq : No stuffed zeros\n");
    }
  }
}

TEST(BitReader, EndOfDataInsideAFieldFails) {
  const Exact in({0x12});
  BitReader r;
  const uint8_t* cur = in.begin();
  uint16_t bits;
  DiagCapture cap;
  // Sixteen bits are asked of a single byte, so the reader runs out after eight and returns -39.
  EXPECT_EQ(getc_nextbits_wsq(bits, nullptr, r, cur, in.end(), 16), -39);
  EXPECT_EQ(cap.text(), "ERROR : getc_byte : premature End Of Buffer\n");
  // 0xFF as the very last byte: its partner byte is missing.
  const Exact ff({0xFF});
  r = BitReader{};
  cur = ff.begin();
  // Even one bit fails with -39, though the 0xFF alone holds eight.
  EXPECT_EQ(getc_nextbits_wsq(bits, nullptr, r, cur, ff.end(), 1), -39);
}

TEST(BlockDecoding, WorkedExample) {
  // Codes 00, 01 (length 2) and 100 (length 3) for the symbols 2, 181, 101.
  StreamBuilder b;
  // 00 gives symbol 2 (two zeros) and 01 gives 181 (value 1). 100 gives 101, whose 8-bit field is
  // the last bit of 0x18 plus seven of 0x54, 00101010 = 42. The last bit of 0x54 and the first of
  // the stuffed 0xFF make 01, value 1. The six 1 bits left start no code.
  b.dht(0, CodedTable({0, 2, 1}, {2, 181, 101})).sob(0).raw({0x18, 0x54, 0xFF, 0x00}).eoi();
  const Blocks r = decode_blocks(b.bytes());
  ASSERT_EQ(r.ret, 0) << r.diag;
  const std::vector<int16_t> head(r.q.begin(), r.q.begin() + 6);
  EXPECT_EQ(head, (std::vector<int16_t>{0, 0, 1, 42, 1, 0}));
  EXPECT_EQ(r.diag, "");
}

TEST(BlockDecoding, SymbolMeanings) {
  const CodedTable t = CodedTable::flat();
  struct Case {
    Sym sym;
    std::vector<int16_t> coefficients;
  };
  // A value symbol stands for itself minus 180 (107 gives -73, 254 gives 74). 101 and 102 take a
  // signed 8-bit magnitude, 103 a 16-bit field read as signed, and 104 negates its 16-bit field.
  // Small symbols are zero runs of that length; 105 and 106 read the run from an 8- or 16-bit
  // field, and 0 writes nothing.
  const Case cases[] = {
      {{107}, {-73}},
      {{180}, {0}},
      {{254}, {74}},
      {{181}, {1}},
      {{101, 200, 8}, {200}},
      {{102, 200, 8}, {-200}},
      {{103, 0x9C40, 16}, {-25536}},  // 40000 taken as a signed 16-bit value
      {{104, 300, 16}, {-300}},
      {{104, 0x8000, 16}, {-32768}},
      {{3}, {0, 0, 0}},
      {{105, 0, 8}, {}},
      {{105, 4, 8}, {0, 0, 0, 0}},
      {{106, 7, 16}, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sym.symbol);
    // The symbol under test, then the value 5 to show where its output ends.
    const Blocks r = decode_blocks(one_block(t, {c.sym, {185}}));
    ASSERT_EQ(r.ret, 0) << r.diag;
    // The appended 185 decodes as 5 and must sit right after the symbol's own output, which shows
    // how many coefficients that symbol wrote.
    std::vector<int16_t> expected = c.coefficients;
    expected.push_back(5);
    EXPECT_EQ(std::vector<int16_t>(r.q.begin(), r.q.begin() + expected.size()), expected);
  }
}

TEST(BlockDecoding, InvalidSymbols) {
  // The table's only entry is the symbol itself. Both 0 and 255 are refused with -52 and a message
  // giving the symbol in decimal and hex.
  for (int symbol : {0, 255}) {
    const Blocks r =
        decode_blocks(one_block(CodedTable({0, 1}, {static_cast<uint8_t>(symbol)}), {{symbol}}));
    EXPECT_EQ(r.ret, -52);
    char expected[96];
    std::snprintf(expected, sizeof expected,
                  "ERROR: huffman_decode_data_mem : Invalid code %d (%x).\n", symbol, symbol);
    EXPECT_EQ(r.diag, expected);
  }
}

TEST(BlockDecoding, CountChecksAgainstTheExpectedTotal) {
  // 10 x 10 without a quantization table: 100 coefficients expected.
  const CodedTable t = CodedTable::flat();
  struct Case {
    const char* name;
    std::vector<Sym> syms;
    int ret;
    int tag;
  };
  // The tag names the path that overran the 100 coefficients: 1 a value, 2 a run symbol, 3 an
  // 8-bit run field, 4 a 16-bit one. A run ending exactly at 100 is accepted; one more is not, as
  // in 99 + 2 = 101.
  const Case cases[] = {
      {"runs of exactly 100, then EOI", {{60}, {40}}, 0, 0},
      {"106 with n = 41 after 60", {{60}, {106, 41, 16}}, -51, 4},
      {"105 with n = 41 after 60", {{60}, {105, 41, 8}}, -51, 3},
      {"run symbol 41 after 60", {{60}, {41}}, -51, 2},
      {"a value after 100 zeros", {{100}, {181}}, -51, 1},
      {"an escaped value after 100 zeros", {{100}, {101, 9, 8}}, -51, 1},
      {"a run of 99, then a run of 2", {{99}, {2}}, -51, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    for (const Sym& s : c.syms) {
      t.symbol(w, s.symbol);
      if (s.extra_bits) w.put(s.extra, s.extra_bits);
    }
    StreamBuilder b;
    b.dht(0, t).sob(0).raw(w.finish()).eoi();
    const Blocks r = decode_blocks(b.bytes());
    EXPECT_EQ(r.ret, c.ret);
    if (c.ret) {
      EXPECT_EQ(r.diag,
                "ERROR : huffman_decode_data_mem [" + std::to_string(c.tag) + kCountMessage);
    }
  }
}

TEST(BlockDecoding, BitsMatchingNoCodeWithinSixteen) {
  // The only code is 00: sixteen 1 bits can never complete a code.
  StreamBuilder b;
  // Two stuffed 0xFF bytes give sixteen 1 bits before EOI. The lone code 00 starts with 0, so the
  // decoder stops after sixteen bits with -53.
  b.dht(0, CodedTable({0, 1}, {180})).sob(0).raw({0xFF, 0x00, 0xFF, 0x00}).eoi();
  const Blocks r = decode_blocks(b.bytes());
  EXPECT_EQ(r.ret, -53);
  EXPECT_EQ(r.diag,
            "ERROR : decode_symbol : no Huffman code of 16 bits or fewer matches the data\n");
}

TEST(BlockDecoding, UndefinedOrOutOfRangeTable) {
  const CodedTable t = CodedTable::flat();
  // Only table 0 is defined. Each of these ids fails the same way, -51 with the id in braces.
  for (int id : {1, 7, 8, 200}) {
    StreamBuilder b;
    b.dht(0, t).sob(id).raw({0x00}).eoi();
    const Blocks r = decode_blocks(b.bytes());
    EXPECT_EQ(r.ret, -51);
    EXPECT_EQ(r.diag, "ERROR : huffman_decode_data_mem : huffman table {" + std::to_string(id) +
                          "} undefined.\n");
  }
}

TEST(BlockDecoding, TableOfTwoHundredFiftySevenCodes) {
  // 0, 10, then 255 codes of length 10 under the prefix 11: the last, 1111111110, is the 257th.
  std::vector<uint8_t> values(257, 180);
  values[256] = 181;
  // The codes run 0, 10, then from 1100000000 (0x300) up by one for 255 codes, ending at 0x3FE.
  // Its entry, values[256], is 181, so q[0] of 1 shows the 257th entry was reached.
  const CodedTable t({1, 1, 0, 0, 0, 0, 0, 0, 0, 255}, values);
  BitWriter w;
  w.put(0x3FE, 10);
  StreamBuilder b;
  b.dht(0, t).sob(0).raw(w.finish()).eoi();
  const Blocks r = decode_blocks(b.bytes());
  ASSERT_EQ(r.ret, 0) << r.diag;
  EXPECT_EQ(r.q[0], 1);
}

TEST(BlockDecoding, SegmentsBetweenAndAfterBlocks) {
  const CodedTable t = CodedTable::flat();
  auto block = [&](int symbol) {
    BitWriter w;
    t.symbol(w, symbol);
    return w.finish();
  };
  struct Case {
    const char* name;
    Bytes tail;  // what follows the third block's data
    int ret;
  };
  // Each tail follows three one-symbol blocks. Comments may repeat before EOI, but after a comment
  // a non-marker gives -91, an invalid marker -92, a marker that starts no table -93, and running
  // out of bytes -40.
  const Case cases[] = {
      {"EOI", {0xFF, 0xA1}, 0},
      {"comments, then EOI", {0xFF, 0xA8, 0x00, 0x03, 'y', 0xFF, 0xA8, 0x00, 0x02, 0xFF, 0xA1}, 0},
      {"comment, then not a marker", {0xFF, 0xA8, 0x00, 0x03, 'y', 0x12, 0x34}, -91},
      {"comment, then an invalid marker", {0xFF, 0xA8, 0x00, 0x03, 'y', 0xFF, 0xC0}, -92},
      {"comment, then a marker that is no table", {0xFF, 0xA8, 0x00, 0x03, 'y', 0xFF, 0xA7}, -93},
      {"end of data after the comment", {0xFF, 0xA8, 0x00, 0x03, 'y'}, -40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder b;
    // A comment and a second table sit between the first and second blocks; the third block reuses
    // table 1 with no segment before it.
    b.dht(0, t).sob(0).raw(block(181)).com("between one and two").dht(1, t).sob(1).raw(block(182));
    b.sob(1).raw(block(183)).raw(c.tail);
    const Blocks r = decode_blocks(b.bytes());
    EXPECT_EQ(r.ret, c.ret) << r.diag;
    if (c.ret == 0) {
      // Each block writes one coefficient, so the fourth stays 0.
      EXPECT_EQ(std::vector<int16_t>(r.q.begin(), r.q.begin() + 4),
                (std::vector<int16_t>{1, 2, 3, 0}));
    }
  }
  // After the first block a comment is one of the table segments: EOI may not follow it.
  StreamBuilder b;
  b.dht(0, t).sob(0).raw(block(181)).com("x").eoi();
  const Blocks r = decode_blocks(b.bytes());
  EXPECT_EQ(r.ret, -90);
  EXPECT_EQ(r.diag, "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA1}\n");
}

TEST(BlockDecoding, EarlyEndLeavesTheRestZero) {
  const CodedTable t = CodedTable::flat();
  const Blocks r = decode_blocks(one_block(t, {{181}, {182}}));
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.q[0], 1);
  EXPECT_EQ(r.q[1], 2);
  // EOI ends the block after two values. The decode succeeds, and every coefficient it never
  // reached keeps the zero decode_blocks filled the plane with.
  for (size_t i = 2; i < r.q.size(); ++i) ASSERT_EQ(r.q[i], 0);
}

TEST(BlockDecoding, TruncatedDataFails) {
  // Cut inside the coded data: the reader runs out of bytes.
  const CodedTable t = CodedTable::flat();
  Bytes bytes = one_block(t, {{181}, {182}, {101, 7, 8}});
  bytes.erase(bytes.end() - 3, bytes.end());  // drop EOI and a data byte
  const Blocks r = decode_blocks(bytes);
  // Cutting EOI and the last data byte leaves the reader to hit the end of the buffer inside the
  // coded data.
  EXPECT_EQ(r.ret, -39);
  EXPECT_EQ(r.diag, "ERROR : getc_byte : premature End Of Buffer\n");
}

namespace {

// A random table (complete or not) with random symbols.
struct RandomTable {
  // Count of codes for each length 1 to 16.
  uint8_t huffbits[16] = {};
  // Symbols in code order; only the first total entries are set.
  uint8_t values[kMaxHuffValues] = {};
  int total = 0;
  HuffDecodeTables tables;
  ShortCodes shorts;
};

// Chooses per-length counts inside the 16-bit code space. space >> (16 - len) is how many more
// codes of that length fit, e.g. 2 at length 1 while the space is whole. A complete table puts all
// remaining codes at length 16 unless the 257-entry cap stops it first. Returns false for no codes
// or when build_huffsizes refuses the counts.
bool random_table(RandomTable& t, std::mt19937& rng, bool complete) {
  int64_t space = 65536;
  for (int len = 1; len <= 16 && t.total < 257; ++len) {
    const int64_t fits = std::min<int64_t>({space >> (16 - len), 255, 257 - t.total});
    int64_t n = len == 16 && complete ? fits : static_cast<int64_t>(rng() % (fits + 1));
    // Half the time a shorter length keeps at most 2 codes, leaving space for longer ones.
    if (len < 16 && rng() % 2) n = std::min<int64_t>(n, 2);
    t.huffbits[len - 1] = static_cast<uint8_t>(n);
    t.total += static_cast<int>(n);
    space -= n << (16 - len);
  }
  if (t.total == 0) return false;
  // Symbols are any byte, 0 and 255 included, so invalid symbols reach both decoders.
  for (int i = 0; i < t.total; ++i) t.values[i] = static_cast<uint8_t>(rng());
  HuffCodeTable codes;
  int n = 0;
  if (build_huffsizes(codes, n, t.huffbits) != 0) return false;
  assign_huffcodes(codes);
  // The full decode tables and the short-code look-up are built from the same codes, so both
  // decoders below share one table.
  build_decode_tables(t.tables, codes, t.huffbits);
  build_short_codes(t.shorts, t.tables, t.values);
  return true;
}

}  // namespace

// The look-ahead decoder gives the symbols, results and reader states of the bit-by-bit one
// on random tables (complete and incomplete codes) over random data with stuffed bytes,
// markers and early ends; after a failure, the same code.
TEST(SymbolDecoding, LookAheadMatchesBitByBit) {
  std::mt19937 rng(2024);
  // Holds the messages of failing decodes so they do not print; they are not compared here.
  DiagCapture quiet;
  for (int trial = 0; trial < 3000; ++trial) {
    RandomTable t;
    if (!random_table(t, rng, trial % 3 != 0)) continue;
    const HuffDecodeTables& tables = t.tables;
    const ShortCodes& shorts = t.shorts;
    const uint8_t* values = t.values;

    Bytes data;
    const size_t len = rng() % 48;
    // About one byte in 16 is 0xFF. It is followed by 0x00 seven times in eight, or else by a
    // marker byte 0xA0 to 0xA8. At most 47 bytes, so early ends are common.
    while (data.size() < len) {
      const uint32_t r = rng() % 16;
      data.push_back(r == 0 ? 0xFF : static_cast<uint8_t>(rng()));
      if (data.back() == 0xFF)
        data.push_back(rng() % 8 ? 0x00 : static_cast<uint8_t>(0xA0 + rng() % 9));
    }
    const Exact in(data);
    struct Step {
      int ret, symbol, bit_count;
      uint8_t code;
      ptrdiff_t at;
      uint16_t marker;
      bool operator==(const Step&) const = default;
    };
    auto run = [&](bool fast) {
      std::vector<Step> steps;
      BitReader r;
      const uint8_t* cur = in.begin();
      for (int i = 0; i < 200; ++i) {
        int symbol = -2;
        uint16_t marker = 0;
        const int ret =
            fast ? decode_symbol_fast(symbol, tables, shorts, values, r, marker, cur, in.end())
                 : decode_symbol(symbol, tables, values, r, marker, cur, in.end());
        // After a failure the decode is abandoned: only the code counts.
        if (ret) {
          // Symbol, position and reader state are zeroed on failure, so only the return code is
          // compared.
          steps.push_back({ret, -2, 0, 0, 0, 0});
          break;
        }
        steps.push_back({ret, symbol, r.bit_count, r.code, cur - in.begin(), marker});
        // A symbol of -1 ends the run; the marker recorded with it is compared like the rest.
        if (symbol == -1) break;
      }
      return steps;
    };
    const std::vector<Step> slow = run(false), fast = run(true);
    ASSERT_EQ(slow.size(), fast.size()) << "trial " << trial;
    for (size_t i = 0; i < slow.size(); ++i)
      ASSERT_TRUE(slow[i] == fast[i])
          << "trial " << trial << " symbol " << i << ": symbol " << slow[i].symbol << "/"
          << fast[i].symbol << ", bits left " << slow[i].bit_count << "/" << fast[i].bit_count
          << ", at byte " << slow[i].at << "/" << fast[i].at;
  }
}

namespace {

// The look-ahead bit reader gives the values, results and reader states of the byte-by-byte
// one for every width 1 .. 16, over random data with stuffed bytes, markers and early ends.
TEST(BitReading, LookAheadMatchesByteByByte) {
  std::mt19937 rng(2025);
  DiagCapture quiet;
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes data;
    const size_t len = rng() % 40;
    while (data.size() < len) {
      // One byte in 12 is 0xFF, followed by 0x00 five times in six, else by a marker byte.
      data.push_back(rng() % 12 == 0 ? 0xFF : static_cast<uint8_t>(rng()));
      if (data.back() == 0xFF)
        data.push_back(rng() % 6 ? 0x00 : static_cast<uint8_t>(0xA0 + rng() % 9));
    }
    const Exact in(data);
    // Both readers get the same 60 reads of 1 to 16 bits each.
    std::vector<int> widths(60);
    for (auto& w : widths) w = 1 + static_cast<int>(rng() % 16);
    struct Step {
      int ret;
      uint16_t bits;
      int bit_count;
      uint8_t code;
      ptrdiff_t at;
      bool operator==(const Step&) const = default;
    };
    auto run = [&](bool fast) {
      std::vector<Step> steps;
      BitReader r;
      const uint8_t* cur = in.begin();
      const uint8_t* end = in.end();
      for (int w : widths) {
        uint16_t bits = 0;
        // The byte-by-byte reader is given no marker output, so a marker met where bits are wanted
        // must fail alike on both sides.
        const int ret = fast ? getc_nextbits_fast(bits, r, cur, end, w)
                             : getc_nextbits_wsq(bits, nullptr, r, cur, end, w);
        if (ret) {
          steps.push_back({ret, 0, 0, 0, 0});
          break;
        }
        steps.push_back({ret, bits, r.bit_count, r.code, cur - in.begin()});
      }
      return steps;
    };
    const auto slow = run(false), fast = run(true);
    ASSERT_EQ(slow.size(), fast.size()) << "trial " << trial;
    for (size_t i = 0; i < slow.size(); ++i)
      ASSERT_TRUE(slow[i] == fast[i]) << "trial " << trial << " read " << i << " of "
                                      << widths[i] << " bits: " << slow[i].bits << "/"
                                      << fast[i].bits << " at byte " << slow[i].at << "/"
                                      << fast[i].at;
  }
}

}  // namespace


// The 64-bit window gives the results, reader states and positions of the bit-by-bit reader
// for any mix of symbols and fields, over long random data (word refills) with stuffed bytes,
// markers and early ends.
TEST(WindowReading, MatchesBitByBit) {
  std::mt19937 rng(2026);
  DiagCapture quiet;
  for (int trial = 0; trial < 3000; ++trial) {
    RandomTable t;
    if (!random_table(t, rng, trial % 3 != 0)) continue;
    Bytes data;
    const size_t len = rng() % 400;
    const uint32_t ff_odds = 8 + rng() % 500;  // dense to rare 0xFF bytes
    while (data.size() < len) {
      // rng() % 255 never yields 0xFF, so every 0xFF is one placed here and always has a 0x00 or a
      // marker byte after it.
      data.push_back(rng() % ff_odds == 0 ? 0xFF : static_cast<uint8_t>(rng() % 255));
      if (data.back() == 0xFF)
        data.push_back(rng() % 8 ? 0x00 : static_cast<uint8_t>(0xA0 + rng() % 9));
    }
    const Exact in(data);
    std::vector<int> ops(600);  // 0: a symbol, else a field of that many bits
    // Two thirds of the operations are symbols; the rest are fields of 1 to 16 bits.
    for (auto& op : ops) op = rng() % 3 ? 0 : 1 + static_cast<int>(rng() % 16);
    struct Step {
      int ret, value, bit_count;
      uint8_t code;
      ptrdiff_t at;
      uint16_t marker;
      bool operator==(const Step&) const = default;
    };
    auto run = [&](bool window) {
      std::vector<Step> steps;
      BitReader r;
      WordReader w;
      const uint8_t* cur = in.begin();
      for (int op : ops) {
        int value = -2;
        uint16_t marker = 0;
        int ret;
        if (op == 0) {
          ret = window ? window_symbol(value, t.tables, t.shorts, t.values, w, marker, cur, in.end())
                       : decode_symbol(value, t.tables, t.values, r, marker, cur, in.end());
        } else {
          uint16_t bits = 0;
          ret = window ? window_bits(bits, w, cur, in.end(), op)
                       : getc_nextbits_wsq(bits, nullptr, r, cur, in.end(), op);
          value = bits;
        }
        if (ret) {
          steps.push_back({ret, -2, 0, 0, 0, 0});
          break;
        }
        // For the window run, reader_from_window recovers the equivalent bit count, code and byte
        // position from w. The bit-by-bit run is recorded as it stands, so both are compared on
        // the same terms.
        BitReader state = r;
        const uint8_t* at = cur;
        if (window) reader_from_window(state, at, w);
        steps.push_back({ret, value, state.bit_count, state.code, at - in.begin(), marker});
        if (value == -1) break;
      }
      return steps;
    };
    const std::vector<Step> slow = run(false), fast = run(true);
    ASSERT_EQ(slow.size(), fast.size()) << "trial " << trial;
    for (size_t i = 0; i < slow.size(); ++i)
      ASSERT_TRUE(slow[i] == fast[i])
          << "trial " << trial << " read " << i << " (" << ops[i] << "): " << slow[i].value << "/"
          << fast[i].value << ", result " << slow[i].ret << "/" << fast[i].ret << ", bits left "
          << slow[i].bit_count << "/" << fast[i].bit_count << ", at byte " << slow[i].at << "/"
          << fast[i].at;
  }
}

// Whole blocks through the window path and bit by bit (the scalar level) give the same
// result, coefficients and messages, on sound blocks and on blocks damaged at random
// (bytes changed, 0xFF bytes put in, markers, cuts), coded by the encoder with its table
// (codes of 2 to 16 bits) for random coefficients and counts.
TEST(BlockDecoding, WindowPathMatchesBitByBitOnDamagedBlocks) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 1500; ++trial) {
    const int32_t width = 8 + static_cast<int32_t>(rng() % 60);
    const int32_t height = 8 + static_cast<int32_t>(rng() % 60);
    // Up to 49 fewer coefficients than the plane holds, so the data may end before the plane is
    // full.
    std::vector<int16_t> c(static_cast<size_t>(width) * height - rng() % 50);
    // Skewed values (short and long codes) between runs of every length.
    const uint32_t zeros = rng() % 10;
    std::geometric_distribution<int> small(0.3 + 0.5 * (rng() % 2));
    for (auto& v : c) {
      const uint32_t r = rng() % 10;
      const int magnitude = r % 5 ? 1 + small(rng) : int(rng() % 4001);
      v = r < zeros ? 0 : static_cast<int16_t>(rng() % 2 ? magnitude : -magnitude);
    }
    // The encoder's table and coder for these coefficients.
    EncHuffTable table;
    const int32_t len = static_cast<int32_t>(c.size());
    // The encoder builds a table for exactly these coefficients. Its counts per length and its
    // first num_codes values become the table the stream defines.
    ASSERT_EQ(generate_huff_table(table, c.data(), &len, 1), 0);
    CodedTable t = CodedTable::flat();
    std::copy(table.huffbits.begin(), table.huffbits.end(), t.huffbits);
    t.values.assign(table.huffvalues.begin(), table.huffvalues.begin() + table.num_codes);
    // Room for 6 bytes per coefficient plus 16; compress_block reports in coded how many bytes it
    // wrote, and the buffer is cut to that.
    Bytes data(static_cast<size_t>(c.size()) * 6 + 16);
    int32_t coded = 0;
    ASSERT_EQ(compress_block(data.data(), coded, static_cast<int32_t>(data.size()), c.data(), len,
                             kMaxHuffCoeff, kMaxHuffZeroRun, table.codes),
              0);
    data.resize(static_cast<size_t>(coded));
    // Up to three damages: a changed byte, an inserted 0xFF 0x00, an inserted marker 0xFF 0xA5, or
    // a cut at a random point.
    for (int k = static_cast<int>(rng() % 4); k > 0 && !data.empty(); --k) {
      const size_t at = rng() % data.size();
      switch (rng() % 4) {
        case 0: data[at] = static_cast<uint8_t>(rng()); break;
        case 1: data.insert(data.begin() + static_cast<ptrdiff_t>(at), {0xFF, 0x00}); break;
        case 2: data.insert(data.begin() + static_cast<ptrdiff_t>(at), {0xFF, 0xA5}); break;
        default: data.resize(at); break;
      }
    }
    StreamBuilder b;
    b.dht(0, t).sob(0).raw(data);
    // One time in four there is no EOI, so the data runs to the end of the buffer.
    if (rng() % 4) b.eoi();
    const Bytes bytes = b.bytes();
    // The scalar cap gives the bit-by-bit reference. The old cap is restored so the second decode
    // runs at the levels present.
    const SimdLevel old = set_simd_cap(SimdLevel::scalar);
    const Blocks slow = decode_blocks(bytes, width, height);
    set_simd_cap(old);
    const Blocks fast = decode_blocks(bytes, width, height);
    ASSERT_EQ(slow.ret, fast.ret) << "trial " << trial;
    ASSERT_EQ(slow.diag, fast.diag) << "trial " << trial;
    ASSERT_EQ(slow.q, fast.q) << "trial " << trial;
  }
}
