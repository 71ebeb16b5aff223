// The encoder driver: segment order, fixed tables, failures and the limits it enforces.
#include "wsq/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "common/capture.h"
#include "tests/wsq/encode/encode_helpers.h"

using namespace rp::wsq;
using namespace rp::test;
using Bytes = std::vector<uint8_t>;

namespace {

struct Encoded {
  int ret = 0;
  Bytes stream;
};

Encoded encode(const Gray& g, float r, const char* comment = nullptr, uint16_t software = 11280,
               int32_t ppi = 500) {
  uint8_t* out = nullptr;
  int32_t len = -1;
  Encoded e;
  e.ret = wsq_encode_1(&out, &len, r, g.pixels.data(), g.width, g.height, 8, ppi, comment,
                       software);
  if (e.ret == 0) {
    e.stream.assign(out, out + len);
    std::free(out);
  } else {
    EXPECT_EQ(out, nullptr) << "outputs untouched on failure";
    EXPECT_EQ(len, -1) << "outputs untouched on failure";
  }
  return e;
}

Bytes bytes_at(const Bytes& s, const Piece& p) {
  return Bytes(s.begin() + p.offset, s.begin() + p.offset + p.size);
}

constexpr uint16_t SOI = 0xFFA0, EOI = 0xFFA1, SOF = 0xFFA2, SOB = 0xFFA3, DTT = 0xFFA4,
                   DQT = 0xFFA5, DHT = 0xFFA6, COM = 0xFFA8, DATA = 0;

}  // namespace

// A constant image: nothing is coded, both tables are empty, the three blocks hold no bytes.
TEST(Encoder, ConstantImageEncodesToEmptyBlocks) {
  const Gray g{100, 90, Bytes(9000, 77)};
  const Encoded e = encode(g, 0.75f);
  ASSERT_EQ(e.ret, 0);
  const auto pieces = walk_stream(e.stream.data(), e.stream.size());
  ASSERT_EQ(markers_of(pieces), (std::vector<uint16_t>{SOI, COM, DTT, DQT, SOF, DHT, SOB, DATA,
                                                       DHT, SOB, DATA, SOB, DATA, EOI}));
  for (size_t i : {7u, 10u, 12u}) EXPECT_EQ(pieces[i].size, 0u) << "block data " << i;
  for (size_t i : {5u, 8u}) {
    Bytes want = {0xFF, 0xA6, 0x00, 19, static_cast<uint8_t>(i == 5 ? 0 : 1)};
    want.resize(21, 0);
    EXPECT_EQ(bytes_at(e.stream, pieces[i]), want) << "empty Huffman table";
  }
  const Bytes dqt = bytes_at(e.stream, pieces[3]);
  ASSERT_EQ(dqt.size(), 391u);
  for (size_t k = 7; k < dqt.size(); ++k) ASSERT_EQ(dqt[k], 0) << "byte " << k;
  // m_shift 77 = (2, 7700), r_scale 1.0 = (4, 10000).
  const Bytes sof = bytes_at(e.stream, pieces[4]);
  EXPECT_EQ(sof, (Bytes{0xFF, 0xA2, 0, 17, 0, 255, 0, 90, 0, 100, 2, 0x1E, 0x14, 4, 0x27, 0x10,
                        2, 0x2C, 0x10}));
}

// The layout of a real encode: segment order, the fixed transform table, the frame header's
// Software number, and both comment segments.
TEST(Encoder, StreamLayout) {
  const Gray g = corpus_image("plain_500x500.pgm");
  ASSERT_EQ(g.width, 500);
  const Encoded e = encode(g, 0.75f, "left index finger", 11281);
  ASSERT_EQ(e.ret, 0);
  const auto pieces = walk_stream(e.stream.data(), e.stream.size());
  ASSERT_EQ(markers_of(pieces),
            (std::vector<uint16_t>{SOI, COM, COM, DTT, DQT, SOF, DHT, SOB, DATA, DHT, SOB, DATA,
                                   SOB, DATA, EOI}));
  EXPECT_EQ(pieces.back().offset + 2, e.stream.size());

  const Bytes nist = bytes_at(e.stream, pieces[1]);
  EXPECT_EQ(std::string(nist.begin() + 4, nist.end()),
            "NIST_COM 9\nPIX_WIDTH 500\nPIX_HEIGHT 500\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
            "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000");
  const Bytes general = bytes_at(e.stream, pieces[2]);
  EXPECT_EQ(std::string(general.begin() + 4, general.end()), "left index finger");

  // The nine filter coefficients as (sign, scale, value).
  const Bytes dtt = bytes_at(e.stream, pieces[3]);
  ASSERT_EQ(dtt.size(), 60u);
  EXPECT_EQ(dtt[4], 9);
  EXPECT_EQ(dtt[5], 7);
  const uint32_t want[9][3] = {{0, 9, 852698573},  {0, 10, 3774028186}, {1, 10, 1106243994},
                               {1, 11, 2384946381}, {0, 11, 3782845235}, {0, 9, 788485632},
                               {1, 10, 4180923187}, {1, 11, 4068942234}, {0, 10, 645388851}};
  for (int i = 0; i < 9; ++i) {
    const uint8_t* f = dtt.data() + 6 + 6 * i;
    const uint32_t v = (uint32_t{f[2]} << 24) | (f[3] << 16) | (f[4] << 8) | f[5];
    EXPECT_EQ(f[0], want[i][0]) << "coefficient " << i;
    EXPECT_EQ(f[1], want[i][1]) << "coefficient " << i;
    EXPECT_EQ(v, want[i][2]) << "coefficient " << i;
  }

  const Bytes sof = bytes_at(e.stream, pieces[5]);
  EXPECT_EQ(sof[16], 2) << "WSQ_encoder";
  EXPECT_EQ((sof[17] << 8) | sof[18], 11281);
  EXPECT_EQ(bytes_at(e.stream, pieces[6])[4], 0) << "table 0 first";
  EXPECT_EQ(bytes_at(e.stream, pieces[7])[4], 0) << "block 1 uses table 0";
  EXPECT_EQ(bytes_at(e.stream, pieces[9])[4], 1);
  EXPECT_EQ(bytes_at(e.stream, pieces[10])[4], 1) << "block 2 uses table 1";
  EXPECT_EQ(bytes_at(e.stream, pieces[12])[4], 1) << "block 3 uses table 1";
  // Every block of a fingerprint carries data.
  for (size_t i : {8u, 11u, 13u}) EXPECT_GT(pieces[i].size, 0u);
}

// The same image gives the same bytes on every run and thread; the flavours differ only in
// the Software field.
TEST(Encoder, Deterministic) {
  const Gray a = corpus_image("plain_97x131.pgm");
  const Gray b = corpus_image("rolled_1001x333.pgm");
  const Encoded ea = encode(a, 0.75f), eb = encode(b, 2.25f);
  ASSERT_EQ(ea.ret, 0);
  ASSERT_EQ(eb.ret, 0);
  std::vector<Encoded> results(6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] { results[t] = t % 2 ? encode(b, 2.25f) : encode(a, 0.75f); });
  for (auto& t : threads) t.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(results[t].stream, t % 2 ? eb.stream : ea.stream) << t;

  const Encoded classic = encode(a, 0.75f, nullptr, 11281);
  ASSERT_EQ(classic.stream.size(), ea.stream.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < ea.stream.size(); ++i)
    if (classic.stream[i] != ea.stream[i]) differ.push_back(i);
  const auto pieces = walk_stream(ea.stream.data(), ea.stream.size());
  const size_t software = pieces[4].offset + 18;  // low byte of the Software field
  EXPECT_EQ(differ, std::vector<size_t>{software});
}

// Arguments the encoder refuses before it allocates anything.
TEST(Encoder, RefusedArguments) {
  const Bytes pixels(70 * 70, 9);
  struct Case {
    const char* name;
    const uint8_t* pixels;
    int32_t width, height;
    float r;
    int ret;
    const char* message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"64 wide", pixels.data(), 64, 70, 0.75f, -14,
       "ERROR : wsq_encode_1 : image 64 x 70 too small, each side needs at least 65 pixels\n"},
      {"64 high", pixels.data(), 70, 64, 0.75f, -14,
       "ERROR : wsq_encode_1 : image 70 x 64 too small, each side needs at least 65 pixels\n"},
      {"zero wide", pixels.data(), 0, 70, 0.75f, -14, nullptr},
      {"negative high", pixels.data(), 70, -3, 0.75f, -14, nullptr},
      {"side above 16 bits", pixels.data(), 65536, 65, 0.75f, -14,
       "ERROR : wsq_encode_1 : image 65536 x 65 too large, at most 65535 pixels a side and "
       "134217728 in all\n"},
      {"too many pixels", pixels.data(), 20000, 20000, 0.75f, -14, nullptr},
      {"more pixels than the decoder takes", pixels.data(), 16384, 8193, 0.75f, -14,
       "ERROR : wsq_encode_1 : image 16384 x 8193 too large, at most 65535 pixels a side and "
       "134217728 in all\n"},
      {"largest sides multiply past 32 bits", pixels.data(), 65535, 65535, 0.75f, -14, nullptr},
      {"null pixels", nullptr, 70, 70, 0.75f, -16,
       "ERROR : wsq_encode_1 : null pixel or output pointer\n"},
      {"NaN bit rate", pixels.data(), 70, 70, nan, -15,
       "ERROR : wsq_encode_1 : bit rate nan is not a finite number\n"},
      {"infinite bit rate", pixels.data(), 70, 70, inf, -15, nullptr},
  };
  for (const Case& c : cases) {
    DiagCapture cap;
    uint8_t* out = nullptr;
    int32_t len = -1;
    EXPECT_EQ(wsq_encode_1(&out, &len, c.r, c.pixels, c.width, c.height, 8, 500, nullptr, 11280),
              c.ret)
        << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
    EXPECT_EQ(len, -1) << c.name;
    EXPECT_EQ(cap.lines().size(), 1u) << c.name;
    if (c.message) {
      EXPECT_EQ(cap.text(), c.message) << c.name;
    }
  }
  // The smallest image the filters take.
  const Gray smallest = noise_image(65, 65, 3);
  EXPECT_EQ(encode(smallest, 0.75f).ret, 0);
}

// Streams that would not fit width x height bytes fail with nothing handed out.
TEST(Encoder, StreamsThatCannotBeWritten) {
  const Gray noise = noise_image(200, 200, 1);
  struct Case {
    const char* name;
    const Gray* image;
    float r;
    int ret;
    const char* message_start;
  };
  const Case cases[] = {
      {"noise at 8 bits a pixel overflows while copying a block", &noise, 8.0f, -33,
       "ERROR : putc_bytes : buffer overlow : alloc = 40000, request = "},
      {"noise at 10 bits a pixel overflows the block scratch", &noise, 10.0f, -33,
       "ERROR : putc_bytes : buffer overlow : alloc = 40000, request = "},
  };
  for (const Case& c : cases) {
    DiagCapture cap;
    EXPECT_EQ(encode(*c.image, c.r).ret, c.ret) << c.name;
    ASSERT_EQ(cap.lines().size(), 1u) << c.name;
    EXPECT_EQ(cap.text().rfind(c.message_start, 0), 0u) << c.name << ": " << cap.text();
  }
}

// A smooth picture at high bit rates: the design asks for steps finer than 16-bit
// coefficients can carry (at 1000 bits a pixel q even overflows); the encoder then uses the
// finest steps that fit, so every such rate gives the same quantization.
TEST(Encoder, HighRatesOnSmoothPicturesUseTheFinestSteps) {
  Gray ramp{300, 300, Bytes(300 * 300)};
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) ramp.pixels[y * 300 + x] = static_cast<uint8_t>(100 + (x + y) / 10);
  std::vector<Bytes> tables;
  for (float r : {8.0f, 1000.0f, std::numeric_limits<float>::max()}) {
    DiagCapture cap;
    const Encoded e = encode(ramp, r);
    ASSERT_EQ(e.ret, 0) << r << ": " << cap.text();
    for (const Piece& p : walk_stream(e.stream.data(), e.stream.size()))
      if (p.marker == DQT) tables.push_back(bytes_at(e.stream, p));
  }
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0], tables[1]);
  EXPECT_EQ(tables[0], tables[2]);
}

// Random images of random sizes (run under ASan too): every encode either succeeds with a
// well-formed stream or fails cleanly for lack of room.
TEST(Encoder, RandomImages) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> side(65, 260), kind(0, 2);
  std::uniform_real_distribution<float> rate(0.05f, 3.0f);
  for (int iter = 0; iter < 40; ++iter) {
    const int w = side(rng), h = side(rng);
    Gray g = noise_image(w, h, static_cast<uint32_t>(rng()));
    if (kind(rng) == 0)  // smooth with noise on top
      for (int i = 0; i < w * h; ++i) g.pixels[i] = static_cast<uint8_t>((i % w + i / w) / 4 + g.pixels[i] % 8);
    const float r = rate(rng);
    DiagCapture cap;
    const Encoded e = encode(g, r);
    SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << r);
    if (e.ret != 0) {
      EXPECT_EQ(e.ret, -33) << cap.text();
      continue;
    }
    EXPECT_LE(e.stream.size(), static_cast<size_t>(w) * h);
    const auto pieces = walk_stream(e.stream.data(), e.stream.size());
    ASSERT_GE(pieces.size(), 14u);
    EXPECT_EQ(pieces.back().marker, EOI);
  }
}

// Pinned bytes: the stream of a corpus image must not change between builds (release,
// sanitizers) or releases; any change to the arithmetic shows here first.
TEST(Encoder, PinnedStreams) {
  struct Case {
    const char* image;
    float r;
    size_t size;
    uint64_t fnv1a;
  };
  const Case cases[] = {
      {"plain_500x500.pgm", 0.75f, 15782, 0x0bcd60f9183e5338ull},
      {"rolled_1001x333.pgm", 2.25f, 68297, 0xa72e82641696df07ull},
  };
  for (const Case& c : cases) {
    const Encoded e = encode(corpus_image(c.image), c.r);
    ASSERT_EQ(e.ret, 0);
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : e.stream) h = (h ^ b) * 0x100000001b3ull;
    EXPECT_EQ(e.stream.size(), c.size) << c.image;
    EXPECT_EQ(h, c.fnv1a) << c.image << std::hex << " 0x" << h;
  }
}
