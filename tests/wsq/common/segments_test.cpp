// Segment readers and writers, scaled numbers.
#include "wsq/segments.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "common/capture.h"

using namespace rp::wsq;
using rp::test::DiagCapture;
using Bytes = std::vector<uint8_t>;

namespace {

struct Writer {
  // Each test gets a fresh 4096-byte output, and bytes() returns only the out.len bytes written.
  std::vector<uint8_t> storage = std::vector<uint8_t>(4096);
  OutBuf out{storage.data(), 4096, 0};
  Bytes bytes() const { return Bytes(storage.begin(), storage.begin() + out.len); }
};

// The standard analysis filters, exactly as single-precision values.
constexpr uint32_t kLowBits[9] = {0x3d1af203, 0xbcc35ff4, 0xbde28f0c, 0x3ec13af2, 0x3f5a4a76,
                                  0x3ec13af2, 0xbde28f0c, 0xbcc35ff4, 0x3d1af203};
// Both tables are symmetric around their middle entry: nine taps for the low filter, seven for the
// high filter.
constexpr uint32_t kHighBits[7] = {0x3d842cf6, 0xbd26a9f2, 0xbed61031, 0x3f49da31,
                                   0xbed61031, 0xbd26a9f2, 0x3d842cf6};

}  // namespace

TEST(ScaledNumbers, SixteenBitExamples) {
  struct Case {
    float x;
    uint8_t scale;
    uint16_t value;
  };
  // In every case here, value / 10^scale gives back x, and the scale is the largest that keeps the
  // value within 16 bits: for 127.5, scale 3 would need 127500, so scale 2 gives 12750. Negative
  // input comes out as (0, 0).
  const Case cases[] = {{127.5f, 2, 12750}, {0.99609375f, 4, 9961}, {1.0f, 4, 10000},
                        {255.0f, 2, 25500}, {0.0f, 0, 0},           {15.3f, 3, 15300},
                        {1.2f, 4, 12000},   {0.0123f, 6, 12300},    {65534.0f, 0, 65534},
                        {-3.0f, 0, 0}};
  for (const Case& c : cases) {
    uint8_t s;
    uint16_t v;
    float_to_scaled16(c.x, s, v);
    EXPECT_EQ(s, c.scale) << c.x;
    EXPECT_EQ(v, c.value) << c.x;
  }
  // Reading divides by 10^scale in single precision, so 9961 at scale 4 comes back as 0.99610007f,
  // not the encoded 0.99609375.
  EXPECT_EQ(scaled16_to_float(4, 9961), 0.99610007f);
  EXPECT_EQ(scaled16_to_float(2, 12750), 127.5f);
  EXPECT_EQ(scaled16_to_float(0, 0), 0.0f);
}

TEST(ScaledNumbers, ThirtyTwoBitSign) {
  // The sign byte comes first, and any non-zero sign byte makes the result negative.
  EXPECT_EQ(scaled32_to_float(1, 0, 5), -5.0f);
  EXPECT_EQ(scaled32_to_float(7, 1, 5), -0.5f) << "any non-zero sign byte is negative";
  uint8_t sign, scale;
  uint32_t value;
  float_to_scaled32(-0.5f, sign, scale, value);
  EXPECT_EQ(sign, 1);
  EXPECT_EQ(scaled32_to_float(sign, scale, value), -0.5f);
}

TEST(Segments, FrameHeaderBytesBothSoftwareNumbers) {
  for (uint16_t software : {uint16_t{11280}, uint16_t{11281}}) {
    Writer w;
    ASSERT_EQ(putc_sof_segment(500, 600, 127.5f, 0.99609375f, software, w.out), 0);
    // After the marker comes the length 17 (19 - 2), then 0x00 and 0xFF for black and white, then
    // 600 before 500. Bytes 10 to 12 are (2, 0x31CE = 12750) for 127.5, and bytes 13 to 15 are (4,
    // 0x26E9 = 9961). Byte 16 is the encoder 2, and the last two bytes are the software number,
    // 0x2C10 = 11280 or 0x2C11.
    const Bytes expect = {0xFF, 0xA2, 0x00, 0x11, 0x00, 0xFF, 0x02, 0x58, 0x01, 0xF4, 0x02,
                          0x31, 0xCE, 0x04, 0x26, 0xE9, 0x02, 0x2C,
                          static_cast<uint8_t>(software == 11280 ? 0x10 : 0x11)};
    EXPECT_EQ(w.bytes(), expect);

    const Bytes stream = w.bytes();
    // getc_sof_segment starts at the length field, so reading begins past the two marker bytes.
    const uint8_t* cur = stream.data() + 2;
    FrameHeader frm;
    ASSERT_EQ(getc_sof_segment(frm, cur, stream.data() + stream.size()), 0);
    EXPECT_EQ(frm.width, 500);
    EXPECT_EQ(frm.height, 600);
    EXPECT_EQ(frm.black, 0);
    EXPECT_EQ(frm.white, 255);
    EXPECT_EQ(frm.m_shift, 127.5f);
    EXPECT_EQ(frm.r_scale, 0.99610007f);
    EXPECT_EQ(frm.wsq_encoder, 2);
    EXPECT_EQ(frm.software, software);
  }
  Writer black;
  // An m_shift of 0.0 is written as scale 0 and value 0 in bytes 10 to 12.
  ASSERT_EQ(putc_sof_segment(70, 70, 0.0f, 1.0f, 11280, black.out), 0);
  EXPECT_EQ(black.bytes()[10], 0);
  EXPECT_EQ(black.bytes()[11], 0);
  EXPECT_EQ(black.bytes()[12], 0);
}

TEST(Segments, TransformTableFieldsAndSynthesisFilters) {
  float lo[9], hi[7];
  for (int i = 0; i < 9; ++i) lo[i] = std::bit_cast<float>(kLowBits[i]);
  for (int i = 0; i < 7; ++i) hi[i] = std::bit_cast<float>(kHighBits[i]);
  Writer w;
  // Only half of each symmetric filter is written: five fields for the nine-tap filter and four
  // for the seven-tap one. That gives 6 + 9 * 6 = 60 bytes, with a length field of 58.
  ASSERT_EQ(putc_transform_table(lo, 9, hi, 7, w.out), 0);
  const Bytes b = w.bytes();
  ASSERT_EQ(b.size(), 60u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0xFF, 0xA4, 0x00, 0x3A, 9, 7}));
  struct Field {
    uint8_t sign, scale;
    uint32_t value;
  };
  const Field fields[9] = {{0, 9, 852698573},  {0, 10, 3774028186}, {1, 10, 1106243994},
                           {1, 11, 2384946381}, {0, 11, 3782845235}, {0, 9, 788485632},
                           {1, 10, 4180923187}, {1, 11, 4068942234}, {0, 10, 645388851}};
  for (int f = 0; f < 9; ++f) {
    // Each field is six bytes: sign, scale, then a big-endian 32-bit value.
    const uint8_t* p = b.data() + 6 + 6 * f;
    const uint32_t v = (uint32_t{p[2]} << 24) | (uint32_t{p[3]} << 16) | (uint32_t{p[4]} << 8) | p[5];
    EXPECT_EQ(p[0], fields[f].sign) << "field " << f;
    EXPECT_EQ(p[1], fields[f].scale) << "field " << f;
    EXPECT_EQ(v, fields[f].value) << "field " << f;
  }

  // Read back: the synthesis pair, symmetric, built with alternating signs.
  TransformTable dtt;
  const uint8_t* cur = b.data() + 2;
  // Reading swaps the roles. The 7-tap synthesis low filter comes from fields 5 to 8 of the
  // seven-tap analysis filter, and the 9-tap synthesis high filter comes from fields 0 to 4.
  ASSERT_EQ(getc_transform_table(dtt, cur, b.data() + b.size()), 0);
  EXPECT_EQ(cur, b.data() + b.size());
  ASSERT_TRUE(dtt.lodef && dtt.hidef);
  ASSERT_EQ(dtt.losize, 7);
  ASSERT_EQ(dtt.hisize, 9);
  // Field k lands k taps from the middle on both sides, with its sign flipped when k is odd.
  for (int k = 0; k <= 3; ++k) {
    const float expect = (k % 2 ? -1.0f : 1.0f) * scaled32_to_float(fields[5 + k].sign, fields[5 + k].scale, fields[5 + k].value);
    EXPECT_EQ(dtt.lofilt[3 + k], expect) << k;
    EXPECT_EQ(dtt.lofilt[3 - k], expect) << k;
  }
  for (int k = 0; k <= 4; ++k) {
    const float expect = (k % 2 ? -1.0f : 1.0f) * scaled32_to_float(fields[k].sign, fields[k].scale, fields[k].value);
    EXPECT_EQ(dtt.hifilt[4 + k], expect) << k;
    EXPECT_EQ(dtt.hifilt[4 - k], expect) << k;
  }
  EXPECT_NEAR(dtt.lofilt[3], 0.788485616f, 1e-6);
  EXPECT_NEAR(dtt.hifilt[4], 0.852698679f, 1e-6);
}

TEST(Segments, TransformTableRejectsEmptyFilters) {
  const Bytes seg = {0x00, 0x04, 0, 7};
  TransformTable dtt;
  const uint8_t* cur = seg.data();
  DiagCapture diag;
  // A first filter of size 0 is refused with -98, and neither filter is marked as defined.
  EXPECT_EQ(getc_transform_table(dtt, cur, seg.data() + seg.size()), -98);
  EXPECT_FALSE(dtt.lodef || dtt.hidef);
}

TEST(Segments, QuantizationTable) {
  QuantParams quant;
  quant.Q[0] = 15.3f;
  quant.Z[0] = 1.2f * 15.3f;
  quant.Q[1] = 0.0f;  // not coded: six zero bytes
  quant.Q[2] = 0.0123f;
  quant.Z[2] = 0.01476f;
  quant.Q[60] = 5.0f;  // 60 .. 63 are never written
  Writer w;
  ASSERT_EQ(putc_quantization_table(quant, w.out), 0);
  const Bytes b = w.bytes();
  // 391 bytes are 7 header bytes plus 64 six-byte entries, and the length field 0x0185 is 389, the
  // total less the marker. Bytes 4 to 6 are the scaled pair (2, 44) that reads back as cr 0.44.
  // Entry i starts at byte 7 + 6 * i, with its Q field first.
  ASSERT_EQ(b.size(), 391u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), (Bytes{0xFF, 0xA5, 0x01, 0x85, 2, 0, 44}));
  EXPECT_EQ(Bytes(b.begin() + 7, b.begin() + 10), (Bytes{3, 0x3B, 0xC4}));  // (3, 15300)
  EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 19), Bytes(6, 0));
  EXPECT_EQ(Bytes(b.begin() + 19, b.begin() + 22), (Bytes{6, 0x30, 0x0C}));  // (6, 12300)
  EXPECT_EQ(Bytes(b.begin() + 7 + 6 * 60, b.end()), Bytes(24, 0));

  QuantTable dqt;
  const uint8_t* cur = b.data() + 2;
  // Entries 1 and 60 read back as zero because they were written as zero bytes.
  ASSERT_EQ(getc_dqt_segment(dqt, cur, b.data() + b.size()), 0);
  EXPECT_TRUE(dqt.dqt_def);
  EXPECT_EQ(dqt.cr, 0.44f);
  EXPECT_EQ(dqt.q[0], scaled16_to_float(3, 15300));
  EXPECT_EQ(dqt.q[1], 0.0f);
  EXPECT_EQ(dqt.z[1], 0.0f);
  EXPECT_EQ(dqt.q[60], 0.0f);
}

TEST(Segments, QuantizationTableLimits) {
  DiagCapture diag;
  QuantParams quant;
  quant.Q[3] = 65535.0f;
  quant.Z[3] = 1.0f;
  Writer w;
  // A Q of 65535 is refused with -86. A Q of 60000 passes, so the second call fails on Z alone,
  // with -87.
  EXPECT_EQ(putc_quantization_table(quant, w.out), -86);
  EXPECT_EQ(diag.text(), "ERROR : putc_quantization_table : Q[3] to high at 65535.000000\n");

  diag.clear();
  quant.Q[3] = 60000.0f;
  quant.Z[3] = 72000.0f;
  Writer w2;
  EXPECT_EQ(putc_quantization_table(quant, w2.out), -87);
  EXPECT_EQ(diag.text(), "ERROR : putc_quantization_table : Z[3] to high at 72000.000000\n");
}

namespace {
// Builds a DHT segment without its marker. Each table is its id, then sixteen counts with every
// value at code length 3, then its values. declared_extra moves the length field away from the
// real size, and one 0xFF follows the segment.
Bytes dht_segment(std::vector<std::pair<uint8_t, Bytes>> tables, int declared_extra = 0) {
  Bytes body;
  for (auto& [id, values] : tables) {
    body.push_back(id);
    for (int i = 0; i < 16; ++i)  // all codes of length 3
      body.push_back(i == 2 ? static_cast<uint8_t>(values.size()) : 0);
    for (uint8_t v : values) body.push_back(v);
  }
  const int length = static_cast<int>(body.size()) + 2 + declared_extra;
  Bytes seg;
  seg.push_back(static_cast<uint8_t>(length >> 8));
  seg.push_back(static_cast<uint8_t>(length));
  for (uint8_t b : body) seg.push_back(b);
  seg.push_back(0xFF);  // whatever follows
  return seg;
}
}  // namespace

TEST(Segments, HuffmanTableSegments) {
  struct Case {
    const char* what;
    Bytes segment;
    int code;
    const char* message;
  };
  // too_many declares length 0x20 but holds only the id and the counts. 255 + 3 = 258 values are
  // refused before any value is read.
  Bytes too_many = {0x00, 0x20, 0};
  too_many.insert(too_many.end(), 16, 0);
  too_many[3 + 15] = 255;
  too_many[3 + 14] = 3;  // 258 values
  // A second table for the same id within one segment returns -2 with no message, and id 8 is
  // outside 0 to 7. "length too short" declares three bytes fewer than the two tables take, so the
  // second table runs out.
  const Case cases[] = {
      {"tables 0 and 1", dht_segment({{0, {1, 2}}, {1, {3}}}), 0, ""},
      {"table 0 twice", dht_segment({{0, {1, 2}}, {0, {3}}}), -2, ""},
      {"258 values", too_many, -4,
       "ERROR : getc_huffman_table : num_hufvals (258) is largerthan MAX_HUFFCOUNTS (257)\n"},
      {"id 8", dht_segment({{8, {1}}}), -6, "ERROR : getc_huffman_table : table id 8 is not 0 to 7\n"},
      {"length too short", dht_segment({{0, {1}}, {1, {2}}}, -3), -2,
       "ERROR : getc_huffman_table : no huffman table bytes remaining\n"},
      {"length 2", Bytes{0x00, 0x02, 0x00}, -2,
       "ERROR : getc_huffman_table : no huffman table bytes remaining\n"},
  };
  for (const Case& c : cases) {
    HuffTableSet dht{};
    DiagCapture diag;
    const uint8_t* cur = c.segment.data();
    EXPECT_EQ(getc_dht_segment(dht, cur, c.segment.data() + c.segment.size()), c.code) << c.what;
    EXPECT_EQ(diag.text(), c.message) << c.what;
    if (c.code == 0) {
      // On success both slots are marked defined, and huffbits[2] holds the count of table 0's two
      // length-3 values.
      EXPECT_TRUE(dht[0].tabdef && dht[1].tabdef);
      EXPECT_EQ(dht[0].huffbits[2], 2);
      EXPECT_EQ(dht[0].huffvalues[1], 2);
      EXPECT_EQ(dht[1].huffvalues[0], 3);
    }
  }

  // The first table of a later segment may replace a slot; a 257-value table is accepted.
  HuffTableSet dht{};
  Bytes first = dht_segment({{2, {9}}});
  const uint8_t* cur = first.data();
  ASSERT_EQ(getc_dht_segment(dht, cur, first.data() + first.size()), 0);
  Bytes big = {0x01, 0x14, 2};  // length 2 + 1 + 16 + 257 = 276
  Bytes bits(16, 0);
  bits[15] = 255;
  bits[14] = 2;
  big.insert(big.end(), bits.begin(), bits.end());
  big.insert(big.end(), 257, 7);
  big.push_back(0xFF);
  cur = big.data();
  // A later segment redefining slot 2 is accepted, unlike a repeated id within one segment, and
  // its 257 values fit.
  ASSERT_EQ(getc_dht_segment(dht, cur, big.data() + big.size()), 0);
  EXPECT_EQ(dht[2].huffvalues[256], 7);

  Writer w;
  uint8_t hb[16] = {0, 2, 1};
  const uint8_t hv[3] = {2, 181, 101};
  // The segment length is 22: 2 for the field itself, 1 for the id, 16 counts and 3 values.
  ASSERT_EQ(putc_dht_segment(1, hb, hv, w.out), 0);
  Bytes expect = {0xFF, 0xA6, 0x00, 22, 1, 0, 2, 1};
  expect.insert(expect.end(), 13, 0);
  expect.insert(expect.end(), {2, 181, 101});
  EXPECT_EQ(w.bytes(), expect);
}

TEST(Segments, TableDispatch) {
  TransformTable dtt;
  QuantTable dqt;
  HuffTableSet dht{};
  const Bytes anything = {0x00, 0x02, 0xFF};
  const uint8_t* cur = anything.data();
  DiagCapture diag;
  // A marker with no table role is refused with -93, and its value is printed in decimal.
  EXPECT_EQ(getc_table_wsq(kDrtMarker, dtt, dqt, dht, cur, anything.data() + 3), -93);
  EXPECT_EQ(diag.text(), "ERROR: getc_table_wsq : Invalid table defined -> {65447}\n");
  cur = anything.data();
  // A COM marker is skipped rather than parsed. The cursor moves past the length field and the
  // zero content bytes, and the 0xFF after them meets the skip's need for one more byte.
  EXPECT_EQ(getc_table_wsq(kComMarker, dtt, dqt, dht, cur, anything.data() + 3), 0);
  EXPECT_EQ(cur, anything.data() + 2);
}

TEST(Segments, BlockHeader) {
  Writer w;
  ASSERT_EQ(putc_sob_header(1, w.out), 0);
  // The SOB header is the marker, a length of 3, then the one-byte table id.
  EXPECT_EQ(w.bytes(), (Bytes{0xFF, 0xA3, 0x00, 0x03, 0x01}));
  const Bytes b = w.bytes();
  const uint8_t* cur = b.data() + 2;
  int id = -1;
  ASSERT_EQ(getc_sob_header(id, cur, b.data() + b.size()), 0);
  EXPECT_EQ(id, 1);
}

TEST(Segments, Comments) {
  struct Case {
    Bytes segment;
    int code;
    std::string text;
  };
  // The length counts its own two bytes, so 5 means three bytes of text. The text stops at a NUL,
  // yet the cursor still reaches the segment end. A length of 6 with only three bytes is truncated
  // (-40), and lengths below 2 give -3.
  const Case cases[] = {
      {{0x00, 0x02}, 0, ""},
      {{0x00, 0x05, 'a', 'b', 'c'}, 0, "abc"},
      {{0x00, 0x05, 'a', 0, 'c'}, 0, "a"},      // a NUL ends the text
      {{0x00, 0x06, 'a', 'b', 'c'}, -40, ""},   // truncated
      {{0x00, 0x01}, -3, ""},                   // length below 2
      {{0x00, 0x00}, -3, ""},
  };
  for (const Case& c : cases) {
    DiagCapture diag;
    std::string text;
    const uint8_t* cur = c.segment.data();
    EXPECT_EQ(getc_comment(text, cur, c.segment.data() + c.segment.size()), c.code);
    if (c.code == 0) {
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(cur, c.segment.data() + c.segment.size());
    }
  }
  Writer w;
  ASSERT_EQ(putc_com_segment("", 0, w.out), 0);
  // Even an empty comment gets a full segment: the marker and a length of 2.
  EXPECT_EQ(w.bytes(), (Bytes{0xFF, 0xA8, 0x00, 0x02}));

  std::string longest(65533, 'x');
  std::vector<uint8_t> big(70000);
  OutBuf out{big.data(), 70000, 0};
  EXPECT_EQ(putc_com_segment(longest.data(), longest.size(), out), 0);
  // 65533 bytes of text take 2 + 2 + 65533 = 65537 bytes. One more byte would need a length of
  // 65536, which does not fit in 16 bits, so it is refused with -34 and nothing is written.
  EXPECT_EQ(out.len, 65537);
  DiagCapture diag;
  longest += 'x';
  out.len = 0;
  EXPECT_EQ(putc_com_segment(longest.data(), longest.size(), out), -34);
  EXPECT_EQ(out.len, 0);
}
