// Readers of the other formats the classic image-file layer opens: Photoshop documents and
// Amiga IFF pictures against peer tools, Autodesk cels and FLI/FLC frames built byte by byte.
#include <gtest/gtest.h>

#include "raster/codec_cel.h"
#include "raster/codec_iff.h"
#include "raster/codec_psd.h"
#include "tests/raster/formats/codecs.h"
#include "tests/raster/formats/helpers.h"

namespace rp::test {
namespace {

using namespace raster;

Image source(const std::string& kind, int32_t w, int32_t h) {
  if (kind == "bw1") return bilevel(w, h);
  if (kind == "pal4") return pattern(w, h, 4, 61);
  if (kind == "gray8") return gray8(w, h, 63);
  return pattern(w, h, 24, 65);
}

struct PeerFile {
  const char* kind;
  const char* tool;
  const char* command;  // {in}: an any-map, {out}: the peer's file
  Reader read;
  int32_t bpp;
  const char* reference = nullptr;  // a peer command decoding {out} to {ref}, when the format is lossy
};

void PrintTo(const PeerFile& c, std::ostream* os) { *os << c.kind << ": " << c.command; }

const PeerFile kPeerFiles[] = {
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} psd:{out}", read_psd, 24},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -compress none psd:{out}", read_psd, 24},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -alpha set psd:{out}", read_psd, 32},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -depth 16 psd:{out}", read_psd, 24},
    {"gray8", kConvert, "/usr/bin/convert pgm:{in} psd:{out}", read_psd, 8},
    {"pal4", kConvert, "/usr/bin/convert ppm:{in} -type Palette psd:{out}", read_psd, 8},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -colorspace CMYK psd:{out}", read_psd, 24, "/usr/bin/convert psd:{out} ppm:{ref}"},
    {"pal4", "/usr/bin/ppmtoilbm", "ppmtoilbm {in} > {out}", read_iff, 8},
    {"pal4", "/usr/bin/ppmtoilbm", "ppmtoilbm -nocompress {in} > {out}", read_iff, 8},
    {"bw1", "/usr/bin/ppmtoilbm", "ppmtoilbm {in} > {out}", read_iff, 8},
    {"rgb24", "/usr/bin/ppmtoilbm", "ppmtoilbm -24force {in} > {out}", read_iff, 24},
    {"rgb24", "/usr/bin/ppmtoilbm", "ppmtoilbm -ham6 -hamforce {in} > {out}", read_iff, 24, "ilbmtoppm {out} > {ref}"},
    {"rgb24", "/usr/bin/ppmtoilbm", "ppmtoilbm -ham8 -hamforce -nocompress {in} > {out}", read_iff, 24,
     "ilbmtoppm {out} > {ref}"},
};

class LayerReaders : public ::testing::TestWithParam<PeerFile> {};

TEST_P(LayerReaders, ReadPeerFiles) {
  const PeerFile& c = GetParam();
  RP_NEED_TOOL(c.tool);
  TempDir dir;
  const Image in = source(c.kind, 37, 21);
  const std::string from = dir.file("from.pnm"), theirs = dir.file("theirs"), ref = dir.file("ref.pnm");
  save_pnm(from, in);
  auto fill = [&](const std::string& command) {
    return test::fill(command, {{"{in}", from}, {"{out}", theirs}, {"{ref}", ref}});
  };
  ASSERT_TRUE(run(fill(c.command))) << fill(c.command);
  const auto bytes = load(theirs);
  Image back;
  ASSERT_EQ(c.read(bytes.data(), bytes.size(), back), CodecStatus::Ok);
  EXPECT_EQ(back.bpp, c.bpp);
  if (!c.reference) {
    EXPECT_TRUE(same_pixels(in, back));
    return;
  }
  // Lossy forms (hold-and-modify, CMYK): the peer's own decoding is the reference.
  ASSERT_TRUE(run(fill(c.reference)));
  EXPECT_LE(max_difference(load_pnm(ref), back), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, LayerReaders, ::testing::ValuesIn(kPeerFiles));

void le16(std::vector<uint8_t>& v, uint32_t x) { put_le16(v, x); }
void le32(std::vector<uint8_t>& v, uint32_t x) { put_le32(v, x); }

// A chunk of an animation frame: length, type, body.
std::vector<uint8_t> chunk(uint16_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> c;
  le32(c, static_cast<uint32_t>(6 + body.size()));
  le16(c, type);
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

// An FLI (magic 0xAF11) or FLC (0xAF12) file of one frame made of `chunks`, with an optional
// prefix chunk before it.
std::vector<uint8_t> animation(uint16_t magic, uint16_t w, uint16_t h, const std::vector<std::vector<uint8_t>>& chunks,
                               bool prefix = false) {
  std::vector<uint8_t> f(128, 0);
  f[4] = magic & 0xFF, f[5] = magic >> 8;
  f[6] = 1;
  f[8] = w & 0xFF, f[9] = w >> 8, f[10] = h & 0xFF, f[11] = h >> 8, f[12] = 8;
  if (prefix) {
    const auto p = chunk(0xF100, {1, 2, 3, 4});
    f.insert(f.end(), p.begin(), p.end());
  }
  std::vector<uint8_t> frame;
  le16(frame, static_cast<uint32_t>(chunks.size()));
  frame.resize(frame.size() + 8, 0);
  for (const auto& c : chunks) frame.insert(frame.end(), c.begin(), c.end());
  const auto whole = chunk(0xF1FA, frame);
  f.insert(f.end(), whole.begin(), whole.end());
  put_le32(f, 0);  // a following frame that is never read
  return f;
}

// Palette chunk: one packet setting entries 0..n-1.
std::vector<uint8_t> palette_chunk(uint16_t type, const std::vector<Rgbq>& colours) {
  std::vector<uint8_t> b;
  le16(b, 1);
  b.push_back(0);
  b.push_back(static_cast<uint8_t>(colours.size()));
  for (const Rgbq& c : colours) b.push_back(c.r), b.push_back(c.g), b.push_back(c.b);
  return chunk(type, b);
}

TEST(Cel, AnimatorCel) {
  std::vector<uint8_t> f;
  le16(f, 0x9119), le16(f, 3), le16(f, 2), le16(f, 0), le16(f, 0);
  f.push_back(8), f.push_back(0);
  le32(f, 6);
  f.resize(32, 0);
  std::vector<uint8_t> palette(768, 0);
  palette[3 * 1] = 63, palette[3 * 2 + 1] = 63, palette[3 * 3 + 2] = 21;  // 1 red, 2 green, 3 dark blue
  f.insert(f.end(), palette.begin(), palette.end());
  for (uint8_t p : {1, 2, 3, 0, 1, 2}) f.push_back(p);
  Image im;
  ASSERT_EQ(read_cel(f.data(), f.size(), im), CodecStatus::Ok);
  ASSERT_EQ(im.bpp, 8);
  ASSERT_EQ(im.width, 3);
  ASSERT_EQ(im.height, 2);
  EXPECT_EQ(pixel_at(im, 0, 1).r, 255);  // top row first
  EXPECT_EQ(pixel_at(im, 1, 1).g, 255);
  EXPECT_EQ(pixel_at(im, 2, 1).b, 85);   // 21 of 63
  EXPECT_EQ(pixel_at(im, 0, 0), (Rgbq{0, 0, 0, 255}));
}

TEST(Cel, FirstFrameOfAnimations) {
  const std::vector<Rgbq> colours = {{0, 0, 0, 0}, {0, 0, 200, 0}, {0, 200, 0, 0}, {200, 0, 0, 0}};
  std::vector<Rgbq> six;  // the same colours in 6-bit form
  for (const Rgbq& c : colours)
    six.push_back({static_cast<uint8_t>(c.b * 63 / 255), static_cast<uint8_t>(c.g * 63 / 255),
                   static_cast<uint8_t>(c.r * 63 / 255), 0});
  // Rows of the 4 x 3 picture every case draws: indices, top row first.
  const uint8_t want[3][4] = {{1, 1, 1, 2}, {3, 2, 1, 0}, {0, 0, 3, 3}};
  // Byte-run rows: packet count, then (count > 0: repeat next byte) / (count < 0: copy).
  const std::vector<uint8_t> brun = {2, 3, 1, 0xFF, 2, 3, 0xFC, 3, 2, 1, 0, 2, 2, 0, 2, 3};
  const std::vector<uint8_t> copy(&want[0][0], &want[0][0] + 12);
  // FLI delta: skip 0 lines, 3 lines; per line packets of (column skip, signed count).
  const std::vector<uint8_t> lc = {0, 0, 3, 0, 2, 0, 0xFD, 1, 0, 1, 2, 1, 0, 3, 3, 2, 1, 1, 2, 0xFE, 3};
  // FLC delta: 2 coded lines; line 0 has one packet of 2 words; then skip a line; line 2.
  const std::vector<uint8_t> ss2 = {2, 0, 1, 0, 0, 2, 1, 1, 1, 2, 0xFF, 0xFF, 1, 0, 2, 0xFF, 3, 3};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool exact_rows[3];  // rows the case draws in full
  } cases[] = {
      {"FLC, byte runs", animation(0xAF12, 4, 3, {palette_chunk(4, colours), chunk(15, brun)}), {true, true, true}},
      {"FLI, 6-bit palette, copy", animation(0xAF11, 4, 3, {palette_chunk(11, six), chunk(16, copy)}), {true, true, true}},
      {"FLC with a prefix chunk", animation(0xAF12, 4, 3, {palette_chunk(4, colours), chunk(16, copy)}, true),
       {true, true, true}},
      {"FLI delta on black", animation(0xAF11, 4, 3, {palette_chunk(11, six), chunk(12, lc)}), {true, true, true}},
      {"FLC word delta on black", animation(0xAF12, 4, 3, {palette_chunk(4, colours), chunk(7, ss2)}),
       {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image im;
    ASSERT_EQ(read_cel(c.file.data(), c.file.size(), im), CodecStatus::Ok);
    ASSERT_EQ(im.width, 4);
    ASSERT_EQ(im.height, 3);
    for (int32_t r = 0; r < 3; ++r) {
      if (!c.exact_rows[r]) continue;
      for (int32_t x = 0; x < 4; ++x) {
        const Rgbq got = pixel_at(im, x, 2 - r);
        const Rgbq& e = colours[want[r][x]];
        EXPECT_NEAR(got.r, e.r, 4) << r << "," << x;
        EXPECT_NEAR(got.g, e.g, 4) << r << "," << x;
        EXPECT_NEAR(got.b, e.b, 4) << r << "," << x;
      }
    }
  }
}

TEST(Cel, OtherFilesAreAnUnsupportedOption) {
  std::vector<uint8_t> bmp;
  ASSERT_EQ(write_bmp(pattern(4, 4, 24), bmp), CodecStatus::Ok);
  Image im;
  EXPECT_EQ(read_cel(bmp.data(), bmp.size(), im), CodecStatus::Unsupported);
  EXPECT_EQ(read_cel(bmp.data(), 1, im), CodecStatus::Unsupported);
  EXPECT_FALSE(im.valid());
}

}  // namespace
}  // namespace rp::test
