// The block decoder's fast paths (two symbols per look-up, the 64-bit window, the decoding
// tables kept from one block to the next) against the bit-by-bit reference of the scalar
// level: same result, message and coefficients at every level, and the same position after a
// decode that succeeds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/wsq_fixtures.h"
#include "tests/wsq/decode/block_decoding.h"
#include "tests/wsq/exact/exact_helpers.h"
#include "wsq/dec_huffman.h"
#include "wsq/simd.h"

using namespace rp::wsq;
using rp::test::BitWriter;
using rp::test::Blocks;
using rp::test::Bytes;
using rp::test::CodedTable;
using rp::test::decode_blocks;
using rp::test::LevelCap;
using rp::test::levels_present;
using rp::test::StreamBuilder;

namespace {

// A table given by its counts per length and its values, with the code of each entry.
struct Table {
  CodedTable coded = CodedTable::flat();  // huffbits and values as written to the stream
  std::vector<uint32_t> code;
  std::vector<int> size;
  int total = 0;
};

// Code lengths mostly short (two symbols then fit one look-up), the code complete or not;
// symbols mostly values and short runs, with escapes, long runs and the invalid 0 and 255.
Table random_table(std::mt19937& rng) {
  Table t;
  std::fill(std::begin(t.coded.huffbits), std::end(t.coded.huffbits), 0);
  const bool complete = rng() % 3 != 0;
  const int longest = rng() % 2 ? 6 + static_cast<int>(rng() % 6) : 16;
  int64_t space = 65536;
  for (int len = 1; len <= longest && t.total < 257; ++len) {
    const int64_t fits = std::min<int64_t>({space >> (16 - len), 255, 257 - t.total});
    int64_t n = len == longest && complete ? fits : static_cast<int64_t>(rng() % (fits + 1));
    if (len < longest && rng() % 3) n = std::min<int64_t>(n, 1 + rng() % 3);
    t.coded.huffbits[len - 1] = static_cast<uint8_t>(n);
    t.total += static_cast<int>(n);
    space -= n << (16 - len);
  }
  if (t.total == 0) {
    t.coded.huffbits[1] = 2;
    t.total = 2;
  }
  t.coded.values.resize(static_cast<size_t>(t.total));
  for (auto& v : t.coded.values) {
    const uint32_t r = rng() % 20;
    if (r < 13) {
      v = static_cast<uint8_t>(kValueSymbolOffset - 4 + static_cast<int>(rng() % 9));
    } else if (r < 17) {
      v = static_cast<uint8_t>(rng() % 2 ? 1 + rng() % 6 : 95 + rng() % 6);
    } else if (r < 19) {
      v = static_cast<uint8_t>(kPositive8Symbol + rng() % 6);
    } else {
      v = static_cast<uint8_t>(rng() % 2 ? 0 : 255);
    }
  }
  HuffCodeTable codes;
  int n = 0;
  if (build_huffsizes(codes, n, t.coded.huffbits) != 0) std::abort();
  assign_huffcodes(codes);
  for (int i = 0; i < t.total; ++i) {
    t.code.push_back(codes[i].code);
    t.size.push_back(codes[i].size);
  }
  return t;
}

// Coded data: random entries of the table with the fields their symbols take, then padding;
// or, now and then, random bytes.
Bytes coded_data(const Table& t, std::mt19937& rng) {
  if (rng() % 6 == 0) {
    Bytes b(rng() % 300);
    for (auto& x : b) x = static_cast<uint8_t>(rng() % 255);
    return b;
  }
  BitWriter w;
  for (int k = static_cast<int>(rng() % 400); k > 0; --k) {
    const int i = static_cast<int>(rng() % static_cast<uint32_t>(t.total));
    w.put(t.code[i], t.size[i]);
    const int symbol = t.coded.values[static_cast<size_t>(i)];
    if (symbol >= kPositive8Symbol && symbol <= kRun16Symbol) {
      const bool narrow = symbol == kRun8Symbol || symbol <= kNegative8Symbol;
      w.put(rng() % (symbol >= kRun8Symbol ? 40 : 70000), narrow ? 8 : 16);
    }
  }
  return w.finish();
}

void damage(Bytes& data, std::mt19937& rng) {
  for (int k = static_cast<int>(rng() % 3); k > 0 && !data.empty(); --k) {
    const size_t at = rng() % data.size();
    switch (rng() % 5) {
      case 0: data[at] = static_cast<uint8_t>(rng()); break;
      case 1: data.insert(data.begin() + static_cast<ptrdiff_t>(at), {0xFF, 0x00}); break;
      case 2: data.insert(data.begin() + static_cast<ptrdiff_t>(at), {0xFF, 0xA5}); break;
      case 3: data.insert(data.begin() + static_cast<ptrdiff_t>(at), {0xFF, 0xA1}); break;
      default: data.resize(at); break;
    }
  }
}

void expect_same_at_every_level(const Bytes& bytes, int32_t width, int32_t height,
                                const std::string& what) {
  Blocks reference;
  {
    const LevelCap cap(SimdLevel::scalar);
    reference = decode_blocks(bytes, width, height);
  }
  for (SimdLevel level : levels_present()) {
    if (level == SimdLevel::scalar) continue;
    const LevelCap cap(level);
    const Blocks fast = decode_blocks(bytes, width, height);
    const std::string where = what + " at " + simd_level_name(level);
    ASSERT_EQ(reference.ret, fast.ret) << where << ": " << reference.diag << " / " << fast.diag;
    ASSERT_EQ(reference.diag, fast.diag) << where;
    if (reference.ret == 0) {  // a failed decode is abandoned wherever it stopped
      ASSERT_EQ(reference.at, fast.at) << where;
    }
    for (size_t i = 0; i < reference.q.size(); ++i)
      ASSERT_EQ(reference.q[i], fast.q[i]) << where << ": coefficient " << i;
  }
}

}  // namespace

// Random tables and data in three blocks: the second and third name the same table or not,
// with or without a table segment between them that defines it anew; planes small enough
// that the count check stops many decodes, some right at the last coefficient.
TEST(BlockFastPath, MatchesBitByBitOnRandomTablesAndData) {
  std::mt19937 rng(31337);
  for (int trial = 0; trial < 1200; ++trial) {
    const Table a = random_table(rng), b = random_table(rng), c = random_table(rng);
    const int32_t width = 8 + static_cast<int32_t>(rng() % 40);
    const int32_t height = 8 + static_cast<int32_t>(rng() % 40);
    Bytes d1 = coded_data(a, rng), d2 = coded_data(b, rng);
    const int third = static_cast<int>(rng() % 3);  // 0: table 1 again, 1: table 0, 2: 1 anew
    Bytes d3 = coded_data(third == 0 ? b : third == 1 ? a : c, rng);
    if (rng() % 2) damage(rng() % 2 ? d1 : rng() % 2 ? d2 : d3, rng);
    StreamBuilder s;
    s.dht(0, a.coded).sob(0).raw(d1).dht(1, b.coded).sob(1).raw(d2);
    if (third == 2) s.dht(1, c.coded);
    s.sob(third == 1 ? 0 : 1).raw(d3);
    if (rng() % 4) s.eoi();
    ASSERT_TRUE(s.ok());
    expect_same_at_every_level(s.bytes(), width, height, "trial " + std::to_string(trial));
  }
}

// Two symbols per look-up up to the plane's last coefficient: the plane is held at its exact
// size (the sanitizers see a store past it), its end met by a value, a run, or a pair. Each
// case runs as it stands (its end read by the byte path) and with more values after it, so
// that the end comes while the window's loop runs; those values fail the count check.
TEST(BlockFastPath, FillsThePlaneToItsLastCoefficient) {
  // Codes 00, 01, 100, 101, 110, 1110 for the values 1, -1, a run of 2, a run of 3, 0 and
  // the 8-bit escape.
  const CodedTable t({0, 2, 3, 1}, {181, 179, 2, 3, 180, 101});
  struct Case {
    const char* name;
    std::vector<int> tail;  // symbols after 94 coefficients of alternating 1 and -1
    int ret;
  };
  const Case cases[] = {
      {"six values", {181, 179, 181, 179, 181, 179}, 0},
      {"a run of 3 and three values", {3, 181, 179, 181}, 0},
      {"values, then a run of 2 to the end", {181, 179, 181, 179, 2}, 0},
      {"runs of 3 to the end", {3, 3}, 0},
      {"a zero value to the end", {3, 181, 179, 180}, 0},
      {"a value past the end", {3, 3, 181}, -51},
      {"a run past the end", {3, 181, 179, 3}, -51},
  };
  for (const Case& c : cases) {
    for (int more : {0, 40}) {
      SCOPED_TRACE(std::string(c.name) + (more ? ", more after it" : ""));
      BitWriter w;
      std::vector<int16_t> expected(100, 0);
      for (int i = 0; i < 94; ++i) {
        t.symbol(w, i % 2 ? 179 : 181);
        expected[static_cast<size_t>(i)] = static_cast<int16_t>(i % 2 ? -1 : 1);
      }
      size_t n = 94;
      for (int symbol : c.tail) {
        t.symbol(w, symbol);
        const size_t count = symbol < kFirstValueSymbol ? static_cast<size_t>(symbol) : 1;
        if (n + count <= expected.size() && symbol >= kFirstValueSymbol)
          expected[n] = static_cast<int16_t>(symbol - kValueSymbolOffset);
        n += count;
      }
      for (int i = 0; i < more; ++i) t.symbol(w, 181);
      StreamBuilder s;
      s.dht(0, t).sob(0).raw(w.finish()).eoi();
      for (SimdLevel level : levels_present()) {
        const LevelCap cap(level);
        const Blocks r = decode_blocks(s.bytes());
        EXPECT_EQ(r.ret, more ? -51 : c.ret) << simd_level_name(level) << ": " << r.diag;
        EXPECT_EQ(r.q, expected) << simd_level_name(level);
      }
    }
  }
}

// A table segment between two blocks that name the same table: the second block decodes
// with the table as it now stands, at every level. The blocks are long enough for the
// window's loop.
TEST(BlockFastPath, TableRedefinedBetweenBlocksTakesEffect) {
  // 00 01 10 (11 begins no code: the padding never completes one).
  const CodedTable first({0, 3}, {181, 182, 183});   // 1 2 3
  const CodedTable second({0, 3}, {179, 178, 177});  // the same codes: -1 -2 -3
  std::vector<int16_t> expected;
  auto block = [&](const CodedTable& t, int symbol) {
    BitWriter w;
    for (int i = 0; i < 80; ++i) {
      const int s = symbol + (i % 3) * (symbol > kValueSymbolOffset ? 1 : -1);
      t.symbol(w, s);
      expected.push_back(static_cast<int16_t>(s - kValueSymbolOffset));
    }
    return w.finish();
  };
  StreamBuilder s;
  s.dht(0, first).sob(0).raw(block(first, 181));
  s.sob(0).raw(block(first, 181));
  s.dht(0, second).sob(0).raw(block(second, 179)).eoi();
  for (SimdLevel level : levels_present()) {
    const LevelCap cap(level);
    const Blocks r = decode_blocks(s.bytes(), 20, 20);
    ASSERT_EQ(r.ret, 0) << simd_level_name(level) << ": " << r.diag;
    EXPECT_EQ(std::vector<int16_t>(r.q.begin(), r.q.begin() + 240), expected)
        << simd_level_name(level);
  }
}
