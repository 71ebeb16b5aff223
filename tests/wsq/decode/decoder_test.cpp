// The decoder driver: whole streams, their outputs and their failures.
#include "wsq/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "common/capture.h"
#include "common/wsq_fixtures.h"
#include "wsq/encoder.h"
#include "tests/wsq/decode/analysis.h"
#include "tests/wsq/encode/encode_helpers.h"

using namespace rp::wsq;
using rp::test::Bytes;
using rp::test::DiagCapture;
using rp::test::make_stream;
using rp::test::StreamBuilder;
using rp::test::StreamOptions;

namespace {

constexpr int32_t kUntouched = -7;

struct Decoded {
  int ret = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> pixels{nullptr, &std::free};
  int32_t width = kUntouched, height = kUntouched, depth = kUntouched, ppi = kUntouched;
  int32_t lossy = kUntouched, encoder = kUntouched, software = kUntouched;
  std::string diag;
  bool untouched() const {
    return !pixels && width == kUntouched && height == kUntouched && depth == kUntouched &&
           ppi == kUntouched && lossy == kUntouched && encoder == kUntouched &&
           software == kUntouched;
  }
};

// Decodes from a heap copy of exactly the stream's size.
Decoded decode(const Bytes& stream, size_t length, const DecodeLimits& limits = {}) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
  std::copy_n(stream.begin(), length, exact.get());
  Decoded d;
  uint8_t* pixels = nullptr;
  DiagCapture cap;
  d.ret = wsq_decode_mem(pixels, d.width, d.height, d.depth, d.ppi, d.lossy, d.encoder, d.software,
                         exact.get(), static_cast<int32_t>(length), limits);
  d.pixels.reset(pixels);
  d.diag = cap.text();
  return d;
}
Decoded decode(const Bytes& stream, const DecodeLimits& limits = {}) {
  return decode(stream, stream.size(), limits);
}

// The test corpus image's coefficients, quantized finely, as a stream: decoding it must give
// the image back. The quantizer bins x > Z/2 to floor((x - Z/2) / Q) + 1 (and symmetrically),
// the decoder puts them back at (c - 0.44) Q + Z/2, so every coefficient returns within Q.
Bytes finely_coded(const rp::test::Gray& img, float step) {
  const int32_t w = img.width, h = img.height;
  double sum = 0;
  int lo = 255, hi = 0;
  for (uint8_t p : img.pixels) {
    sum += p;
    lo = std::min<int>(lo, p);
    hi = std::max<int>(hi, p);
  }
  // Normalize with the values as the frame header carries them (five significant digits).
  auto as_stream = [](float x) {
    uint8_t s;
    uint16_t v;
    float_to_scaled16(x, s, v);
    return scaled16_to_float(s, v);
  };
  const float m_shift = as_stream(static_cast<float>(sum / img.pixels.size()));
  float r_scale = as_stream(std::max(m_shift - lo, hi - m_shift) / 128.0f);
  if (r_scale == 0.0f) r_scale = 1.0f;
  std::vector<float> f(img.pixels.size());
  for (size_t i = 0; i < f.size(); ++i) f[i] = (img.pixels[i] - m_shift) / r_scale;

  WaveletTree tree;
  SubbandTree bands;
  build_trees(tree, bands, w, h);
  rp::test::decompose(f, w, tree, rp::test::standard_analysis());

  QuantParams q;
  std::vector<int16_t> coeffs;
  for (int k = 0; k < kNumSubbands; ++k) {
    q.Q[k] = step;
    q.Z[k] = 1.2f * step;
    const float half_z = q.Z[k] / 2;
    const Subband& s = bands[k];
    for (int r = 0; r < s.ly; ++r)
      for (int c = 0; c < s.lx; ++c) {
        const float x = f[static_cast<size_t>(s.y + r) * w + s.x + c];
        int v = 0;
        if (x > half_z) v = static_cast<int>(std::floor((x - half_z) / step)) + 1;
        if (x < -half_z) v = static_cast<int>(std::ceil((x + half_z) / step)) - 1;
        coeffs.push_back(static_cast<int16_t>(v));
      }
  }
  StreamOptions o;
  o.quant = &q;
  o.m_shift = m_shift;
  o.r_scale = r_scale;
  return make_stream(w, h, coeffs, o);
}

}  // namespace

TEST(Decoder, OutputsOfAValidStream) {
  for (uint16_t software : {11280, 11281}) {
    StreamOptions o;
    o.software = software;
    const Decoded d = decode(make_stream(500, 600, {}, o));
    ASSERT_EQ(d.ret, 0) << d.diag;
    EXPECT_EQ(d.width, 500);
    EXPECT_EQ(d.height, 600);
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.ppi, 500);
    EXPECT_EQ(d.lossy, 1);
    EXPECT_EQ(d.encoder, 2);
    EXPECT_EQ(d.software, software);
    EXPECT_EQ(d.diag, "");
    // No coefficient: every pixel is m_shift 127.5 + 0.5.
    const uint8_t* p = d.pixels.get();
    EXPECT_TRUE(std::all_of(p, p + 500 * 600, [](uint8_t v) { return v == 128; }));
  }
}

TEST(Decoder, GivesTheImageBackFromFineCoefficients) {
  for (const char* name : {"plain_97x131.pgm", "rolled_1001x333.pgm"}) {
    SCOPED_TRACE(name);
    const rp::test::Gray img = rp::test::corpus_image(name);
    ASSERT_FALSE(img.pixels.empty());
    const Decoded d = decode(finely_coded(img, 0.25f));
    ASSERT_EQ(d.ret, 0) << d.diag;
    ASSERT_EQ(d.width, img.width);
    ASSERT_EQ(d.height, img.height);
    // The finest quadrant (subbands 60 .. 63) is never coded, so the match is close, not exact.
    double err2 = 0;
    int worst = 0;
    for (size_t i = 0; i < img.pixels.size(); ++i) {
      const int e = int{d.pixels.get()[i]} - img.pixels[i];
      err2 += e * e;
      worst = std::max(worst, std::abs(e));
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (err2 / img.pixels.size()));
    EXPECT_GT(psnr, 40.0);
    EXPECT_LE(worst, 12);
  }
}

// Pinned pixels: what the decoder makes of the encoder's streams of two corpus images must not
// change between builds (release, sanitizers) or releases.
TEST(Decoder, PinnedImages) {
  struct Case {
    const char* image;
    float rate;
    uint64_t fnv1a;
  };
  const Case cases[] = {
      {"plain_500x500.pgm", 0.75f, 0x14bbd98ff582e22aull},
      {"rolled_1001x333.pgm", 2.25f, 0x4397a64f283b3c53ull},
  };
  for (const Case& c : cases) {
    const rp::test::Gray img = rp::test::corpus_image(c.image);
    ASSERT_FALSE(img.pixels.empty());
    uint8_t* out = nullptr;
    int32_t len = 0;
    ASSERT_EQ(wsq_encode_1(&out, &len, c.rate, img.pixels.data(), img.width, img.height, 8, 500,
                           nullptr, 11280),
              0);
    const Decoded d = decode(Bytes(out, out + len));
    std::free(out);
    ASSERT_EQ(d.ret, 0) << d.diag;
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < img.pixels.size(); ++i) h = (h ^ d.pixels.get()[i]) * 0x100000001b3ull;
    EXPECT_EQ(h, c.fnv1a) << c.image << std::hex << " 0x" << h;
  }
}

TEST(Decoder, ResolutionFromTheNistComment) {
  struct Case {
    const char* name;
    const char* comment;  // null: no comment at all
    int ret;
    int32_t ppi;
  };
  const Case cases[] = {
      {"no comment", nullptr, 0, -1},
      {"other comment only", "left index finger", 0, -1},
      {"plain", "NIST_COM 2\nPPI 1000", 0, 1000},
      {"leading space and sign", "NIST_COM 2\nPPI  +250", 0, 250},
      {"digits then text", "NIST_COM 2\nPPI 12dpi", 0, 12},
      {"negative", "NIST_COM 2\nPPI -5", 0, -5},
      {"no digits", "NIST_COM 2\nPPI dpi", 0, 0},
      {"beyond 32 bits", "NIST_COM 2\nPPI 99999999999", 0, 2147483647},
      {"entry without a value", "NIST_COM 2\nPPI", 0, -1},
      {"no PPI entry", "NIST_COM 2\nPIX_WIDTH 64", -2, kUntouched},
      {"eight characters are enough", "NIST_COMMENT something", -2, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamOptions o;
    o.nistcom = false;
    Bytes stream = make_stream(64, 64, {}, o);
    if (c.comment) {
      StreamBuilder com;
      com.com(c.comment);
      const Bytes seg = com.bytes();
      stream.insert(stream.begin() + 2, seg.begin(), seg.end());
    }
    const Decoded d = decode(stream);
    EXPECT_EQ(d.ret, c.ret) << d.diag;
    EXPECT_EQ(d.ppi, c.ppi);
    if (c.ret == -2) {
      EXPECT_TRUE(d.untouched());
      EXPECT_EQ(d.diag, "ERROR : extractfet_ret : feature PPI not found\n");
    }
  }
}

TEST(Decoder, StreamFailures) {
  const Bytes good = make_stream(64, 64, {5, -3, 200});
  StreamOptions no_dtt, no_dqt;
  no_dtt.dtt = false;
  no_dqt.dqt = false;
  StreamBuilder sob_first;
  sob_first.soi().dtt().sob(0).eoi();
  struct Case {
    const char* name;
    Bytes stream;
    int ret;
    std::string message;
  };
  const Case cases[] = {
      {"empty", {}, -40, "ERROR : getc_bytes : premature End Of Buffer\n"},
      {"comment marker first",
       {0xFF, 0xA8, 0x00, 0x02},
       -88,
       "ERROR : getc_marker_wsq : No SOI marker. {FFA8}\n"},
      {"block before the frame", sob_first.bytes(), -89,
       "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n"},
      {"no transform table", make_stream(64, 64, {5}, no_dtt), -95,
       "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n"},
      {"no quantization table", make_stream(64, 64, {5}, no_dqt), -92,
       "ERROR: unquantize : quantization table parameters not defined!\n"},
      {"cut inside the block data", Bytes(good.begin(), good.end() - 4), -39,
       "ERROR : getc_byte : premature End Of Buffer\n"},
  };
  // A valid decode first: every decode starts from fresh tables, so nothing carries over.
  ASSERT_EQ(decode(good).ret, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.stream);
    EXPECT_EQ(d.ret, c.ret);
    EXPECT_EQ(d.diag, c.message);
    EXPECT_TRUE(d.untouched());
  }
}

TEST(Decoder, EveryTruncationFailsCleanly) {
  const Bytes good = make_stream(64, 64, {5, -3, 200, 0, 0, 1});
  for (size_t n = 0; n < good.size(); ++n) {
    const Decoded d = decode(good, n);
    ASSERT_LT(d.ret, 0) << n;
    ASSERT_TRUE(d.untouched()) << n;
  }
  EXPECT_EQ(decode(good).ret, 0);
}

TEST(Decoder, FrameSizeLimits) {
  struct Case {
    int32_t width, height;
    int64_t max_pixels;
    int ret;
  };
  const Case cases[] = {
      {0, 0, kMaxDecodePixels, -22},
      {48, 64, kMaxDecodePixels, -22},
      {64, 48, kMaxDecodePixels, -22},
      {49, 49, kMaxDecodePixels, 0},
      {65535, 65535, kMaxDecodePixels, -23},
      {100, 100, 9999, -23},
      {100, 100, 10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // Tables, frame, then EOI in place of any block: the size is checked before any of that.
    StreamBuilder b;
    b.soi().dtt().dqt(rp::test::unit_quantizer()).sof(c.width, c.height).eoi();
    const Decoded d = decode(b.bytes(), DecodeLimits{c.max_pixels});
    if (c.ret == 0) {
      // Past the size checks the header walk for the resolution finds no block.
      EXPECT_EQ(d.ret, -40);
      continue;
    }
    EXPECT_EQ(d.ret, c.ret);
    EXPECT_TRUE(d.untouched());
    char expected[160];
    if (c.ret == -22)
      std::snprintf(
          expected, sizeof expected,
          "ERROR : wsq_decode_mem : image of %d x %d pixels below the smallest side of 49\n",
          c.width, c.height);
    else
      std::snprintf(
          expected, sizeof expected,
          "ERROR : wsq_decode_mem : image of %d x %d pixels above the limit of %lld pixels\n",
          c.width, c.height, static_cast<long long>(c.max_pixels));
    EXPECT_EQ(d.diag, expected);
  }
}

// The smallest frames have nodes of 4 and 5 samples, where the walks differ from plain
// filtering, but every walk still sums all even or all odd taps of its filter (1/sqrt(2)
// each), so a constant lowest subband still gives a constant image: 400 unquantizes to
// 400.16, each of the five levels halves it (12.505), plus 127.5 and 0.5 gives 140. Sides
// above 43690 put subband origins past 16 bits: they decode as well.
TEST(Decoder, SmallFramesKeepAConstantImage) {
  const std::pair<int32_t, int32_t> sizes[] = {{49, 49}, {49, 80},  {64, 65},   {80, 80},
                                               {81, 50}, {500, 49}, {50000, 49}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    WaveletTree tree;
    SubbandTree bands;
    build_trees(tree, bands, w, h);
    const Decoded d =
        decode(make_stream(w, h, std::vector<int16_t>(bands[0].lx * bands[0].ly, 400)));
    ASSERT_EQ(d.ret, 0) << d.diag;
    const uint8_t* p = d.pixels.get();
    EXPECT_TRUE(std::all_of(p, p + w * h, [](uint8_t v) { return v == 140; }));
  }
}

// Subbands whose step is 0 carry no coefficients, and every block's count is checked against
// the image less those subbands: a stream leaving out subbands 5, 30 and 55 (one per block)
// decodes to what a stream coding them as zeros gives; coding them anyway is refused.
TEST(Decoder, SubbandsWithoutAStepCarryNothing) {
  const int32_t w = 120, h = 100;
  WaveletTree tree;
  SubbandTree bands;
  build_trees(tree, bands, w, h);
  const int skipped[] = {5, 30, 55};
  auto is_skipped = [&](int k) {
    return std::find(std::begin(skipped), std::end(skipped), k) != std::end(skipped);
  };
  QuantParams without = rp::test::unit_quantizer();
  for (int k : skipped) without.Q[k] = without.Z[k] = 0.0f;
  std::vector<int16_t> all, kept;  // subband by subband, 1 -2 3 -4 ... in every coded one
  for (int k = 0; k < kNumSubbands; ++k)
    for (int i = 0; i < bands[k].lx * bands[k].ly; ++i) {
      const int16_t v = static_cast<int16_t>(i % 2 ? -(i % 5 + 1) : i % 5 + 1);
      all.push_back(is_skipped(k) ? 0 : v);
      if (!is_skipped(k)) kept.push_back(v);
    }
  StreamOptions o;
  o.quant = &without;
  const Decoded left_out = decode(make_stream(w, h, kept, o));
  const Decoded zeros = decode(make_stream(w, h, all));
  ASSERT_EQ(left_out.ret, 0) << left_out.diag;
  ASSERT_EQ(zeros.ret, 0) << zeros.diag;
  EXPECT_TRUE(
      std::equal(left_out.pixels.get(), left_out.pixels.get() + w * h, zeros.pixels.get()));

  // The same table with every coefficient coded anyway, blocks sized for all of them: the
  // count check refuses the stream.
  const QuantParams unit = rp::test::unit_quantizer();
  o.blocks_sized_by = &unit;
  const Decoded refused = decode(make_stream(w, h, all, o));
  EXPECT_EQ(refused.ret, -51) << refused.diag;
  EXPECT_TRUE(refused.untouched());
}

TEST(Decoder, ThreadsDecodeIndependently) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> value(-100, 100);
  std::vector<Bytes> streams;
  std::vector<std::vector<uint8_t>> expected;
  for (auto [w, h] : {std::pair{64, 64}, {97, 131}, {200, 150}, {49, 300}}) {
    std::vector<int16_t> coeffs(500);
    for (int16_t& c : coeffs) c = static_cast<int16_t>(value(rng));
    streams.push_back(make_stream(w, h, coeffs));
    const Decoded d = decode(streams.back());
    ASSERT_EQ(d.ret, 0);
    expected.emplace_back(d.pixels.get(), d.pixels.get() + w * h);
  }
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        const size_t i = static_cast<size_t>(t + round) % streams.size();
        uint8_t* pixels = nullptr;
        int32_t w, h, dp, ppi, lossy, enc, sw;
        const int ret = wsq_decode_mem(pixels, w, h, dp, ppi, lossy, enc, sw, streams[i].data(),
                                       static_cast<int32_t>(streams[i].size()));
        if (ret != 0 || !std::equal(expected[i].begin(), expected[i].end(), pixels))
          ++mismatches[t];
        std::free(pixels);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(HeaderComments, WalkToTheFirstBlock) {
  StreamOptions with_comment;
  with_comment.comment = "left index finger";
  StreamBuilder truncated;
  truncated.soi().com("first").marker(kComMarker).raw({0x00, 0x09, 'x'});
  struct Case {
    const char* name;
    Bytes stream;
    int ret;
    int com_segments;
    bool last_read;
    std::string last_text;
  };
  const Case cases[] = {
      {"NIST_COM only", make_stream(64, 64, {}), 0, 1, true,
       "NIST_COM 9\nPIX_WIDTH 64\nPIX_HEIGHT 64\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\nCOLORSPACE GRAY\n"
       "COMPRESSION WSQ\nWSQ_BITRATE 0.750000"},
      {"general comment last", make_stream(64, 64, {}, with_comment), 0, 2, true,
       "left index finger"},
      {"last comment cut short", truncated.bytes(), 0, 2, false, ""},
      {"one byte", {0xFF}, -40, 0, false, ""},
      {"no SOI", {0xFF, 0xD8, 0xFF, 0xA8}, -88, 0, false, ""},
      {"second marker not a marker", {0xFF, 0xA0, 0x12, 0xA0}, -91, 0, false, ""},
      {"second marker out of range", {0xFF, 0xA0, 0xFF, 0xC0}, -92, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderComments hc;
    DiagCapture cap;
    EXPECT_EQ(read_header_comments(hc, c.stream.data(), static_cast<int32_t>(c.stream.size())),
              c.ret);
    EXPECT_EQ(hc.com_segments, c.com_segments);
    EXPECT_EQ(hc.last_read, c.last_read);
    EXPECT_EQ(hc.last_text, c.last_text);
  }
}
