// WSQ_encode_stream through the built libraries: the first-call flag, what a later call
// releases, failures, comments and the Software number of each flavour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/library.h"
#include "tests/wsq/encode/encode_helpers.h"

using rp::test::Captured;
using rp::test::Flavour;
using rp::test::Gray;
using rp::test::Library;

namespace {

class EncodeStream : public testing::TestWithParam<Flavour> {
 protected:
  EncodeStream() : lib(GetParam()), encode(RP_FN(lib, WSQ_encode_stream)) {
    rp::test::capture(lib, captured);
  }
  int32_t run(const Gray& g, double rate, const char* comment, uint8_t** stream, int32_t* len) {
    return encode(g.pixels.data(), g.width, g.height, rate, 500, comment, stream, len);
  }

  // A failing call after the first releases what the variable holds.
  void give_back(uint8_t*& stream) {
    int32_t n;
    run(Gray{1, 1, {0}}, 0.75, nullptr, &stream, &n);
  }

  Library lib;
  decltype(&::WSQ_encode_stream) encode;
  Captured captured;
  const Gray image = rp::test::corpus_image("plain_97x131.pgm");
};

std::vector<uint16_t> comment_lengths(const uint8_t* s, int32_t n) {
  std::vector<uint16_t> out;
  for (const auto& p : rp::test::walk_stream(s, static_cast<size_t>(n)))
    if (p.marker == 0xFFA8) out.push_back(static_cast<uint16_t>((s[p.offset + 2] << 8) | s[p.offset + 3]));
  return out;
}

}  // namespace

// First call: the caller's (uninitialised) pointer is ignored. Later calls release what the
// previous one handed out and leave anything else alone.
TEST_P(EncodeStream, FirstCallFlagAndRelease) {
  uint8_t garbage[4] = {1, 2, 3, 4};
  uint8_t* stream = garbage;  // stands for an uninitialised variable
  int32_t len = -1;
  ASSERT_EQ(run(image, 0.75, nullptr, &stream, &len), 1);
  ASSERT_NE(stream, garbage);
  ASSERT_GT(len, 0);
  EXPECT_EQ(stream[0], 0xFF);
  EXPECT_EQ(stream[1], 0xA0);
  const std::vector<uint8_t> first(stream, stream + len);

  // Passing the buffer back releases it (ASan reports a leak otherwise).
  ASSERT_EQ(run(image, 0.75, nullptr, &stream, &len), 1);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(stream, stream + len), first);

  // A buffer the library did not hand out is the caller's: not released (the test frees it;
  // a release by the library would be a double free), but the variable is cleared.
  uint8_t* previous = stream;
  uint8_t* foreign = static_cast<uint8_t*>(std::malloc(16));
  stream = foreign;
  const Gray bad{10, 10, std::vector<uint8_t>(100, 0)};
  ASSERT_EQ(run(bad, 0.75, nullptr, &stream, &len), 1);
  EXPECT_EQ(stream, nullptr);
  std::free(foreign);

  // The earlier stream, never passed back, is still the library's; hand it back now.
  stream = previous;
  ASSERT_EQ(run(image, 0.75, nullptr, &stream, &len), 1);
  EXPECT_NE(stream, nullptr);
  // A stale copy of an already released pointer is left alone too.
  uint8_t* stale = previous;
  ASSERT_EQ(run(image, 0.75, nullptr, &stale, &len), 1);
  ASSERT_NE(stale, nullptr);
  uint8_t* last = stale;
  give_back(stream);
  give_back(last);
  EXPECT_EQ(last, nullptr);
}

// Failures still return 1; after the first call they leave the pointer null and the length
// unwritten.
TEST_P(EncodeStream, FailuresLeaveNull) {
  uint8_t* stream = nullptr;
  int32_t len = -1;
  ASSERT_EQ(run(image, 0.75, nullptr, &stream, &len), 1);
  ASSERT_NE(stream, nullptr);
  const Gray noise = rp::test::noise_image(200, 200, 5);
  struct Case {
    const char* name;
    const uint8_t* pixels;
    int32_t width, height;
    double rate;
    const char* message_start;
  };
  const Case cases[] = {
      {"stream larger than the image", noise.pixels.data(), 200, 200, 8.0,
       "ERROR : putc_bytes : buffer overlow : alloc = 40000"},
      {"null pixels", nullptr, 200, 200, 0.75, "ERROR : wsq_encode_1 : null pixel or output pointer"},
      {"width 0", noise.pixels.data(), 0, 200, 0.75, "ERROR : wsq_encode_1 : image 0 x 200 too small"},
      {"height -1", noise.pixels.data(), 200, -1, 0.75, "ERROR : wsq_encode_1 : image 200 x -1 too small"},
      {"bit rate beyond float", noise.pixels.data(), 200, 200, 1e300,
       "ERROR : wsq_encode_1 : bit rate inf is not a finite number"},
  };
  for (const Case& c : cases) {
    captured.diagnostics.clear();
    len = -1;
    EXPECT_EQ(encode(c.pixels, c.width, c.height, c.rate, 500, nullptr, &stream, &len), 1);
    EXPECT_EQ(stream, nullptr) << c.name;
    EXPECT_EQ(len, -1) << c.name;
    EXPECT_EQ(captured.all_diagnostics().rfind(c.message_start, 0), 0u)
        << c.name << ": " << captured.all_diagnostics();
  }
  // Null output pointers are refused without a crash.
  EXPECT_EQ(run(image, 0.75, nullptr, nullptr, &len), 1);
  EXPECT_EQ(run(image, 0.75, nullptr, &stream, nullptr), 1);
  EXPECT_EQ(stream, nullptr);
}

// A null comment gives the NIST_COM block alone; an empty one adds an empty comment segment.
TEST_P(EncodeStream, CommentsAndSoftwareNumber) {
  uint8_t* stream = nullptr;
  int32_t len = 0;
  ASSERT_EQ(run(image, 0.75, nullptr, &stream, &len), 1);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(comment_lengths(stream, len).size(), 1u);
  const auto pieces = rp::test::walk_stream(stream, static_cast<size_t>(len));
  ASSERT_EQ(pieces[4].marker, 0xFFA2);
  const size_t sof = pieces[4].offset;
  EXPECT_EQ((stream[sof + 17] << 8) | stream[sof + 18], lib.classic() ? 11281 : 11280);

  ASSERT_EQ(run(image, 0.75, "", &stream, &len), 1);
  ASSERT_NE(stream, nullptr);
  const auto lengths = comment_lengths(stream, len);
  ASSERT_EQ(lengths.size(), 2u);
  EXPECT_EQ(lengths[1], 2);
  give_back(stream);
}

// After the first call, threads encode at once, each passing back only its own buffers.
TEST_P(EncodeStream, ThreadsEncodeAtOnce) {
  uint8_t* stream = nullptr;
  int32_t len = 0;
  ASSERT_EQ(run(image, 2.25, nullptr, &stream, &len), 1);
  const std::vector<uint8_t> want(stream, stream + len);
  std::vector<int> same(4, 0);
  std::vector<uint8_t*> last(4, nullptr);
  std::vector<std::thread> threads;
  // Successful calls print nothing, so the threads never meet in the diagnostic handler.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      int32_t n = 0;
      for (int i = 0; i < 3; ++i) {
        run(image, 2.25, nullptr, &last[t], &n);
        if (last[t] && std::vector<uint8_t>(last[t], last[t] + n) == want) ++same[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(same, std::vector<int>(4, 3));
  for (uint8_t*& p : last) give_back(p);
  give_back(stream);
}

INSTANTIATE_TEST_SUITE_P(Flavours, EncodeStream, testing::ValuesIn(rp::test::both_flavours()),
                         rp::test::flavour_param_name);
