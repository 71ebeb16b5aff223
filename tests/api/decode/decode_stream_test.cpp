// WSQ_decode_stream through both built libraries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/library.h"
#include "common/wsq_fixtures.h"

using rp::test::Bytes;
using rp::test::Captured;
using rp::test::Flavour;
using rp::test::Library;
using rp::test::make_stream;
using rp::test::StreamOptions;

namespace {

const std::string kNistCom64 =
    "NIST_COM 9\nPIX_WIDTH 64\nPIX_HEIGHT 64\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\nCOLORSPACE GRAY\n"
    "COMPRESSION WSQ\nWSQ_BITRATE 0.750000";

// What one call returns, with the caller's variables.
struct Call {
  int32_t ret;
  uint8_t* pixels;
  int32_t width, height, ppi;
  char* comment;
};

class DecodeStream : public testing::TestWithParam<Flavour> {
 protected:
  DecodeStream() : lib_(GetParam()) { rp::test::capture(lib_, captured_); }

  // Calls with the variables of `vars`, which keeps what the call leaves in them.
  int32_t call(const Bytes& stream, Call& vars) {
    vars.ret = RP_FN(lib_, WSQ_decode_stream)(stream.data(), static_cast<int32_t>(stream.size()),
                                              &vars.pixels, &vars.width, &vars.height, &vars.ppi,
                                              &vars.comment);
    return vars.ret;
  }
  int32_t implementation_number() { return RP_FN(lib_, ReadWSQ_implementation_number)(); }

  Library lib_;
  Captured captured_;
};

Call fresh() { return Call{0, nullptr, -7, -7, -7, nullptr}; }

// A stream cut inside its last block: its first markers read, its decode fails.
Bytes cut_short(const StreamOptions& o = {}) {
  const Bytes whole = make_stream(64, 64, {}, o);
  return Bytes(whole.begin(), whole.end() - 6);
}

}  // namespace

TEST_P(DecodeStream, FirstAndLaterCalls) {
  Call v = fresh();
  ASSERT_EQ(call(make_stream(64, 64, {}), v), 1);
  ASSERT_NE(v.pixels, nullptr);
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(v.height, 64);
  EXPECT_EQ(v.ppi, 500);
  EXPECT_EQ(v.pixels[0], 128);
  EXPECT_EQ(v.pixels[64 * 64 - 1], 128);
  ASSERT_NE(v.comment, nullptr);
  EXPECT_EQ(v.comment, kNistCom64);

  // The same variables again: the first buffer is released, a new one returned.
  StreamOptions o;
  o.ppi = 1000;
  ASSERT_EQ(call(make_stream(97, 131, {}, o), v), 1);
  ASSERT_NE(v.pixels, nullptr);
  EXPECT_EQ(v.width, 97);
  EXPECT_EQ(v.height, 131);
  EXPECT_EQ(v.ppi, 1000);
  EXPECT_EQ(v.pixels[97 * 131 - 1], 128);

  // A corrupt stream with readable first markers: result 1, no pixels, the rest unchanged.
  EXPECT_EQ(call(cut_short(), v), 1);
  EXPECT_EQ(v.pixels, nullptr);
  EXPECT_EQ(v.width, 97);
  EXPECT_EQ(v.height, 131);
  EXPECT_EQ(v.ppi, 1000);
  EXPECT_EQ(captured_.all_diagnostics(), "ERROR : getc_byte : premature End Of Buffer\n");
}

TEST_P(DecodeStream, CommentOfTheStream) {
  StreamOptions general;
  general.comment = "left index finger";
  StreamOptions none;
  none.nistcom = false;
  Call v = fresh();
  ASSERT_EQ(call(make_stream(64, 64, {}, general), v), 1);
  ASSERT_NE(v.comment, nullptr);
  EXPECT_STREQ(v.comment, "left index finger");
  ASSERT_EQ(call(make_stream(64, 64, {}), v), 1);
  ASSERT_NE(v.comment, nullptr);
  EXPECT_EQ(v.comment, kNistCom64);
  // No comment at all: the variable keeps the text returned before.
  char* before = v.comment;
  ASSERT_EQ(call(make_stream(64, 64, {}, none), v), 1);
  EXPECT_EQ(v.comment, before);
  EXPECT_EQ(v.ppi, -1);
}

TEST_P(DecodeStream, FirstMarkersUnreadable) {
  struct Case {
    const char* name;
    Bytes stream;
    int32_t ret;
    std::string last_line;
  };
  const Case cases[] = {
      {"one byte", {0xFF}, -40, "ERROR : getc_bytes : premature End Of Buffer\n"},
      {"no SOI",
       {0xFF, 0xD8, 0xFF, 0xA8},
       -88,
       "ERROR : getc_marker_wsq : No SOI marker. {FFD8}\n"},
      {"second marker not a marker",
       {0xFF, 0xA0, 0x12, 0x34},
       -91,
       "ERROR : getc_marker_wsq : no marker found {1234}\n"},
      {"second marker out of range",
       {0xFF, 0xA0, 0xFF, 0xC0},
       -92,
       "ERROR : getc_marker_wsq : {FFC0} not a valid marker\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call v = fresh();
    captured_.diagnostics.clear();
    EXPECT_EQ(call(c.stream, v), c.ret);
    EXPECT_EQ(v.pixels, nullptr);
    EXPECT_EQ(v.width, -7);
    EXPECT_EQ(v.comment, nullptr);
    ASSERT_FALSE(captured_.diagnostics.empty());
    EXPECT_EQ(captured_.diagnostics.back(), c.last_line);
  }
}

// Only what the library handed out is ever released: a pointer of the caller's own (or an
// uninitialised one) in the variables is never freed. After the first call the pixels
// variable is still set to null on every way out, so that a failure always shows as null.
TEST_P(DecodeStream, ForeignPointersAreNeverReleased) {
  Call v = fresh();
  ASSERT_EQ(call(make_stream(64, 64, {}), v), 1);  // not the first call any more

  uint8_t own_pixels[16];
  static const char own_text[] = "caller's text";
  struct Case {
    const char* name;
    uint8_t* pixels;
    char* comment;
  };
  const Case cases[] = {
      {"stack and static", own_pixels, const_cast<char*>(own_text)},
      {"garbage", reinterpret_cast<uint8_t*>(uintptr_t{0x1234}),
       reinterpret_cast<char*>(uintptr_t{0x5678})},
  };
  StreamOptions none;
  none.nistcom = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed decode without comments: the pixels variable is null, the comment variable
    // (no COM segment to replace it) and the sizes stay as they were.
    Call w{0, c.pixels, 1, 2, 3, c.comment};
    EXPECT_EQ(call(cut_short(none), w), 1);
    EXPECT_EQ(w.pixels, nullptr);
    EXPECT_EQ(w.comment, c.comment);
    EXPECT_EQ(w.width, 1);
    // Unreadable first markers: null as well.
    w.pixels = c.pixels;
    EXPECT_EQ(call(Bytes{0xFF}, w), -40);
    EXPECT_EQ(w.pixels, nullptr);
    EXPECT_EQ(w.comment, c.comment);
    // A good decode replaces both with the library's own results, releasing neither.
    w.pixels = c.pixels;
    EXPECT_EQ(call(make_stream(64, 64, {}), w), 1);
    ASSERT_NE(w.pixels, nullptr);
    EXPECT_NE(w.pixels, c.pixels);
    ASSERT_NE(w.comment, nullptr);
    EXPECT_EQ(w.comment, kNistCom64);
  }
  EXPECT_STREQ(own_text, "caller's text");
}

TEST_P(DecodeStream, MissingOutputVariables) {
  const Bytes stream = make_stream(64, 64, {});
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(RP_FN(lib_, WSQ_decode_stream)(stream.data(), static_cast<int32_t>(stream.size()),
                                             nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
  EXPECT_EQ(
      RP_FN(lib_, WSQ_decode_stream)(nullptr, 100, nullptr, nullptr, nullptr, nullptr, nullptr),
      -40);
  Call v = fresh();
  EXPECT_EQ(RP_FN(lib_, WSQ_decode_stream)(stream.data(), -5, &v.pixels, &v.width, &v.height,
                                           &v.ppi, &v.comment),
            -40);
  EXPECT_EQ(v.pixels, nullptr);
}

TEST_P(DecodeStream, ImplementationNumber) {
  StreamOptions classic_written;
  classic_written.software = 11281;
  Call v = fresh();
  ASSERT_EQ(call(make_stream(64, 64, {}, classic_written), v), 1);
  ASSERT_NE(v.pixels, nullptr);
  if (lib_.classic()) {
    // This flavour's stream function leaves the setting alone.
    EXPECT_EQ(implementation_number(), 0);
    return;
  }
  EXPECT_EQ(implementation_number(), 11281);
  ASSERT_EQ(call(make_stream(64, 64, {}), v), 1);
  EXPECT_EQ(implementation_number(), 11280);
  ASSERT_EQ(call(cut_short(), v), 1);
  EXPECT_EQ(implementation_number(), 0);
}

// Once the first call has returned, threads may decode at once, each with its own variables.
TEST_P(DecodeStream, ConcurrentDecodes) {
  Call first = fresh();
  ASSERT_EQ(call(make_stream(64, 64, {}), first), 1);
  const Bytes streams[2] = {make_stream(64, 64, {300, -20, 7}),
                            make_stream(97, 131, {-300, 20, 7})};
  std::vector<int> failures(6, 0);
  std::vector<std::thread> threads;
  auto decode = RP_FN(lib_, WSQ_decode_stream);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      Call v = fresh();
      for (int round = 0; round < 8; ++round) {
        const Bytes& s = streams[(t + round) % 2];
        const int32_t ret = decode(s.data(), static_cast<int32_t>(s.size()), &v.pixels, &v.width,
                                   &v.height, &v.ppi, &v.comment);
        const int32_t w = (t + round) % 2 ? 97 : 64;
        if (ret != 1 || !v.pixels || v.width != w || !v.comment ||
            std::strncmp(v.comment, "NIST_COM", 8) != 0)
          ++failures[t];
      }
    });
  for (std::thread& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

INSTANTIATE_TEST_SUITE_P(Flavours, DecodeStream, testing::ValuesIn(rp::test::both_flavours()),
                         rp::test::flavour_param_name);
