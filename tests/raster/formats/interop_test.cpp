// Independent tools agree with us: they read every file we write with the same pixels (close
// ones for lossy formats), and we read the files they write with the same pixels.
#include <gtest/gtest.h>

#include "tests/raster/formats/codecs.h"
#include "tests/raster/formats/helpers.h"

namespace rp::test {
namespace {

// Each path is only checked for presence by RP_NEED_TOOL. The commands call pnmtopnm and
// opj_decompress by name.
constexpr char kNetpbm[] = "/usr/bin/pnmtopnm";
constexpr char kOpj[] = "/usr/bin/opj_decompress";

// Maps a kind name to its test picture. Any name not listed, including "smooth24", falls through
// to smooth24.
Image source(const std::string& kind, int32_t w, int32_t h) {
  if (kind == "bw1") return bilevel(w, h);
  if (kind == "pal4") return pattern(w, h, 4, 21);
  if (kind == "pal8") return pattern(w, h, 8, 23);
  if (kind == "pal64") return pal64(w, h);
  if (kind == "gray8") return gray8(w, h, 25);
  if (kind == "rgb24") return pattern(w, h, 24, 27);
  return smooth24(w, h);
}

// Substitutes {in} and {out} in a command through the two-argument helper test::fill.
std::string fill(const std::string& command, const std::string& in, const std::string& out) {
  return test::fill(command, {{"{in}", in}, {"{out}", out}});
}

// Our writer, then a peer turns the file into an any-map.
struct Outbound {
  const char* codec;
  const char* kind;
  const char* tool;      // must be installed
  const char* command;   // {in}: our file, {out}: the any-map the peer writes
  // 0 demands identical pixels. Any other value is the largest sample difference allowed, which is
  // used for the lossy rows.
  int tolerance = 0;
};

// Each row becomes one test instance, and a codec may appear with several peers or kinds. The pgx
// row makes a round trip through opj_compress and opj_decompress, renaming the peer's PGM to
// {out}. Only the jpg rows allow a difference of 10, with the smooth picture as source.
const Outbound kOutbound[] = {
    {"bmp", "bw1", kConvert, "/usr/bin/convert bmp:{in} ppm:{out}"},
    {"bmp", "pal4", "/usr/bin/bmptopnm", "bmptopnm {in} > {out}"},
    {"bmp", "pal8", kConvert, "/usr/bin/convert bmp:{in} ppm:{out}"},
    {"bmp", "rgb24", "/usr/bin/bmptopnm", "bmptopnm {in} > {out}"},
    {"tga", "gray8", "/usr/bin/tgatoppm", "tgatoppm {in} > {out}"},
    {"tga", "pal8", kConvert, "/usr/bin/convert tga:{in} -auto-orient ppm:{out}"},
    {"tga", "rgb24", "/usr/bin/tgatoppm", "tgatoppm {in} > {out}"},
    {"rle.tga", "pal8", "/usr/bin/tgatoppm", "tgatoppm {in} > {out}"},
    {"rle.tga", "rgb24", kConvert, "/usr/bin/convert tga:{in} -auto-orient ppm:{out}"},
    {"pcx", "pal8", "/usr/bin/pcxtoppm", "pcxtoppm {in} > {out}"},
    {"pcx", "rgb24", kConvert, "/usr/bin/convert pcx:{in} ppm:{out}"},
    {"pcx", "rgb24", "/usr/bin/pcxtoppm", "pcxtoppm {in} > {out}"},
    {"sgi", "gray8", "/usr/bin/sgitopnm", "sgitopnm {in} > {out}"},
    {"sgi", "rgb24", kConvert, "/usr/bin/convert sgi:{in} ppm:{out}"},
    {"verbatim.sgi", "rgb24", "/usr/bin/sgitopnm", "sgitopnm {in} > {out}"},
    {"ras", "pal8", "/usr/bin/rasttopnm", "rasttopnm {in} > {out}"},
    {"ras", "rgb24", kConvert, "/usr/bin/convert ras:{in} ppm:{out}"},
    {"ras", "bw1", "/usr/bin/rasttopnm", "rasttopnm {in} > {out}"},
    {"wbmp", "bw1", "/usr/bin/wbmptopbm", "wbmptopbm {in} > {out}"},
    {"wbmp", "bw1", kConvert, "/usr/bin/convert wbmp:{in} ppm:{out}"},
    {"pgx", "gray8", "/usr/bin/opj_compress",
     "cp {in} {in}.pgx && opj_compress -n 5 -i {in}.pgx -o {out}.j2k && opj_decompress -i {out}.j2k -o {out}.pgm && "
     "mv {out}.pgm {out}"},
    {"pnm", "rgb24", kConvert, "/usr/bin/convert pnm:{in} ppm:{out}"},
    {"pnm", "bw1", kNetpbm, "pnmtopnm {in} > {out}"},
    {"png", "pal4", "/usr/bin/pngtopnm", "pngtopnm {in} > {out}"},
    {"png", "gray8", kConvert, "/usr/bin/convert png:{in} pgm:{out}"},
    {"png", "rgb24", "/usr/bin/pngtopnm", "pngtopnm {in} > {out}"},
    {"tif", "bw1", "/usr/bin/tifftopnm", "tifftopnm {in} > {out}"},
    {"tif", "pal8", kConvert, "/usr/bin/convert tiff:{in} ppm:{out}"},
    {"tif", "gray8", "/usr/bin/tifftopnm", "tifftopnm {in} > {out}"},
    {"tif", "rgb24", kConvert, "/usr/bin/convert tiff:{in} ppm:{out}"},
    {"gif", "pal8", "/usr/bin/giftopnm", "giftopnm {in} > {out}"},
    {"gif", "gray8", kConvert, "/usr/bin/convert gif:{in} pgm:{out}"},
    {"mng", "rgb24", kConvert, "/usr/bin/convert mng:{in} ppm:{out}"},
    {"mng", "gray8", kConvert, "/usr/bin/convert mng:{in} ppm:{out}"},
    {"jp2", "rgb24", kOpj, "opj_decompress -i {in}.jp2 -o {out}.ppm && mv {out}.ppm {out}"},
    {"jp2", "gray8", kOpj, "opj_decompress -i {in}.jp2 -o {out}.pgm && mv {out}.pgm {out}"},
    {"j2k", "rgb24", kOpj, "opj_decompress -i {in}.j2k -o {out}.ppm && mv {out}.ppm {out}"},
    {"j2k", "pal8", kConvert, "/usr/bin/convert j2k:{in} ppm:{out}"},
    {"jpg", "smooth24", "/usr/bin/jpegtopnm", "jpegtopnm {in} > {out}", 10},
    {"jpg", "smooth24", kConvert, "/usr/bin/convert jpg:{in} ppm:{out}", 10},
};

// gtest prints a parameter through this overload, so a failing instance shows its codec, kind and
// full command.
void PrintTo(const Outbound& c, std::ostream* os) { *os << c.codec << " " << c.kind << ": " << c.command; }

class PeersReadOurs : public ::testing::TestWithParam<Outbound> {};

// Skips if the peer is not installed. It then writes the picture with our codec, saves it, runs
// the peer to produce a PNM, loads that and compares it with the source.
TEST_P(PeersReadOurs, SamePixels) {
  const Outbound& c = GetParam();
  RP_NEED_TOOL(c.tool);
  TempDir dir;
  // With a width of 45, a 1-bit row ends five bits into its sixth byte, and a 4-bit row ends
  // half-way through a byte. The peer must therefore handle our row padding.
  const Image in = source(c.kind, 45, 31);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(codec(c.codec).write(in, bytes), CodecStatus::Ok);
  const std::string ours = dir.file("ours"), theirs = dir.file("theirs.pnm");
  save(ours, bytes);
  // The same bytes are saved under three names because opj_decompress chooses the format from the
  // extension. The jp2 and j2k commands use {in}.jp2 and {in}.j2k, and every other tool reads the
  // bare name.
  save(ours + ".jp2", bytes);  // opj_decompress goes by the extension
  save(ours + ".j2k", bytes);
  // The failure message shows the command with its placeholders filled in.
  ASSERT_TRUE(run(fill(c.command, ours, theirs))) << fill(c.command, ours, theirs);
  const Image back = load_pnm(theirs);
  if (c.tolerance == 0) {
    EXPECT_TRUE(same_pixels(in, back));
  } else {
    EXPECT_LE(max_difference(in, back), c.tolerance);
  }
}

// Creates one SamePixels test per row of kOutbound.
INSTANTIATE_TEST_SUITE_P(Formats, PeersReadOurs, ::testing::ValuesIn(kOutbound));

// A peer turns an any-map into the format; we read it.
struct Inbound {
  const char* kind;
  const char* tool;
  const char* command;  // {in}: the any-map, {out}: the peer's file
  Reader read;
  // Some rows expect a depth other than the source's, such as 32 after the peer adds alpha, or 8
  // for a GIF made from pal4.
  int32_t bpp;          // depth we read it at (0: not checked)
  // A value other than 0 bounds the loss when a peer stores fewer bits per sample or codes
  // lossily, for example 8 for RGB565 and 17 for ARGB4444.
  int tolerance = 0;
  // The source width defaults to 45. The pnmtorast bilevel row overrides it with 48.
  int32_t width = 45;
};

using namespace raster;

// Every peer starts from our PNM of the source. Rows with a nonzero depth also check the depth we
// read at, and a depth of 0 lets the reader pick one.
const Inbound kInbound[] = {
    {"rgb24", "/usr/bin/ppmtobmp", "ppmtobmp {in} > {out}", read_bmp, 24},
    {"pal8", "/usr/bin/ppmtobmp", "ppmtobmp -bpp 8 {in} > {out}", read_bmp, 8},
    {"pal4", "/usr/bin/ppmtobmp", "ppmtobmp -bpp 4 {in} > {out}", read_bmp, 4},
    {"bw1", "/usr/bin/ppmtobmp", "ppmtobmp -bpp 1 {in} > {out}", read_bmp, 1},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} bmp:{out}", read_bmp, 24},  // version 5 header
    {"pal64", kConvert, "/usr/bin/convert ppm:{in} -type Palette -compress RLE bmp3:{out}", read_bmp, 8},
    {"pal4", kConvert, "/usr/bin/convert ppm:{in} -type Palette -colors 16 -compress RLE bmp3:{out}", read_bmp, 0},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -define bmp:subtype=RGB565 bmp:{out}", read_bmp, 24, 8},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -define bmp:subtype=ARGB4444 bmp:{out}", read_bmp, 0, 17},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -alpha set bmp:{out}", read_bmp, 32},
    {"rgb24", "/usr/bin/ppmtotga", "ppmtotga -rgb {in} > {out}", read_tga, 24},
    {"rgb24", "/usr/bin/ppmtotga", "ppmtotga -rgb -norle {in} > {out}", read_tga, 24},
    {"pal8", "/usr/bin/ppmtotga", "ppmtotga -cmap {in} > {out}", read_tga, 8},
    {"gray8", "/usr/bin/ppmtotga", "ppmtotga -mono -norle {in} > {out}", read_tga, 8},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -orient TopLeft -compress RLE tga:{out}", read_tga, 24},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -alpha set -orient TopLeft -compress RLE tga:{out}", read_tga, 32},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -orient TopLeft tga:{out}", read_tga, 24},
    {"rgb24", "/usr/bin/ppmtopcx", "ppmtopcx -24bit {in} > {out}", read_pcx, 24},
    {"pal8", "/usr/bin/ppmtopcx", "ppmtopcx -8bit {in} > {out}", read_pcx, 8},
    {"pal4", "/usr/bin/ppmtopcx", "ppmtopcx {in} > {out}", read_pcx, 4},             // 4 bit planes
    {"pal4", "/usr/bin/ppmtopcx", "ppmtopcx -packed {in} > {out}", read_pcx, 4},     // 4 bits, 1 plane
    {"bw1", "/usr/bin/ppmtopcx", "ppmtopcx {in} > {out}", read_pcx, 1},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} pcx:{out}", read_pcx, 24},
    {"rgb24", "/usr/bin/pnmtosgi", "pnmtosgi -rle {in} > {out}", read_sgi, 24},
    {"gray8", "/usr/bin/pnmtosgi", "pnmtosgi -verbatim {in} > {out}", read_sgi, 8},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -depth 16 sgi:{out}", read_sgi, 24},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -alpha set sgi:{out}", read_sgi, 32},
    {"rgb24", "/usr/bin/pnmtorast", "pnmtorast -standard {in} > {out}", read_ras, 24},
    {"pal8", "/usr/bin/pnmtorast", "pnmtorast -rle {in} > {out}", read_ras, 8},
    {"bw1", "/usr/bin/pnmtorast", "pnmtorast {in} > {out}", read_ras, 1, 0, 48},  // its odd widths are wrong
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} ras:{out}", read_ras, 24},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -alpha set ras:{out}", read_ras, 24},
    {"bw1", "/usr/bin/pbmtowbmp", "ppmtopgm {in} | pgmtopbm -threshold | pbmtowbmp > {out}", read_wbmp, 1},
    {"gray8", "/usr/bin/opj_compress",
     "cp {in} {in}.pgm && opj_compress -n 5 -i {in}.pgm -o {out}.j2k && opj_decompress -i {out}.j2k -o {out}.pgx && "
     "mv {out}_0.pgx {out}",
     read_pgx, 8},
    {"rgb24", kNetpbm, "pnmtopnm -plain {in} > {out}", read_pnm, 24},
    {"gray8", kConvert, "/usr/bin/convert pgm:{in} -depth 16 pgm:{out}", read_pnm, 8},
    {"rgb24", "/usr/bin/pnmtopng", "pnmtopng {in} > {out}", read_png, 24},
    {"rgb24", "/usr/bin/pnmtopng", "pnmtopng -interlace {in} > {out}", read_png, 24},
    {"pal8", "/usr/bin/pnmtopng", "pnmtopng {in} > {out}", read_png, 8},
    {"gray8", "/usr/bin/pnmtopng", "pnmtopng {in} > {out}", read_png, 8},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -depth 16 png48:{out}", read_png, 24},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -alpha set png32:{out}", read_png, 32},
    {"rgb24", "/usr/bin/tiffcp", "pnmtotiff {in} > {out}.t && tiffcp -c lzw:2 {out}.t {out}", read_tiff, 24},
    {"rgb24", "/usr/bin/tiffcp", "pnmtotiff {in} > {out}.t && tiffcp -c zip {out}.t {out}", read_tiff, 24},
    {"rgb24", "/usr/bin/tiffcp", "pnmtotiff {in} > {out}.t && tiffcp -c packbits -t {out}.t {out}", read_tiff, 24},
    {"rgb24", "/usr/bin/tiffcp", "pnmtotiff {in} > {out}.t && tiffcp -p separate {out}.t {out}", read_tiff, 24},
    {"smooth24", "/usr/bin/tiffcp", "pnmtotiff {in} > {out}.t && tiffcp -c jpeg -r 16 {out}.t {out}", read_tiff, 24, 16},
    {"gray8", "/usr/bin/pnmtotiff", "pnmtotiff {in} > {out}", read_tiff, 8},
    {"bw1", "/usr/bin/pnmtotiff", "pnmtotiff -g4 {in} > {out}", read_tiff, 1},
    {"pal4", kConvert, "/usr/bin/convert ppm:{in} -type Palette tiff:{out}", read_tiff, 8},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -depth 16 tiff:{out}", read_tiff, 24},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -flip -orient BottomLeft tiff:{out}", read_tiff, 24},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} -alpha set tiff:{out}", read_tiff, 32},
    {"pal8", "/usr/bin/pamtogif", "pamtogif {in} > {out}", read_gif, 8},
    {"pal8", "/usr/bin/pamtogif", "pamtogif -interlace {in} > {out}", read_gif, 8},
    {"pal4", kConvert, "/usr/bin/convert ppm:{in} gif:{out}", read_gif, 8},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} mng:{out}", read_mng, 24},
    {"smooth24", kConvert, "/usr/bin/convert ppm:{in} -quality 95 jng:{out}", read_mng, 24, 12},
    {"rgb24", "/usr/bin/opj_compress", "cp {in} {in}.ppm && opj_compress -n 5 -i {in}.ppm -o {out}.jp2 && mv {out}.jp2 {out}",
     read_jpeg2000, 24},
    {"gray8", "/usr/bin/opj_compress", "cp {in} {in}.pgm && opj_compress -n 5 -i {in}.pgm -o {out}.j2k && mv {out}.j2k {out}",
     read_jpeg2000, 8},
    {"smooth24", "/usr/bin/opj_compress",
     "cp {in} {in}.ppm && opj_compress -n 5 -r 8 -I -i {in}.ppm -o {out}.jp2 && mv {out}.jp2 {out}", read_jpeg2000, 24, 8},
    {"smooth24", "/usr/bin/pnmtojpeg", "pnmtojpeg -quality 95 {in} > {out}", read_jpeg, 24, 10},
    {"smooth24", "/usr/bin/pnmtojpeg", "pnmtojpeg -quality 95 -progressive {in} > {out}", read_jpeg, 24, 10},
    {"gray8", "/usr/bin/pnmtojpeg", "pnmtojpeg -quality 100 {in} > {out}", read_jpeg, 8, 3},
    {"smooth24", kConvert, "/usr/bin/convert ppm:{in} -quality 97 -colorspace CMYK jpg:{out}", read_jpeg, 24, 12},
    {"rgb24", kConvert, "/usr/bin/convert ppm:{in} ico:{out}", read_ico, 32},
    {"pal4", kConvert, "/usr/bin/convert ppm:{in} -type Palette bmp3:{in}.bmp && /usr/bin/convert {in}.bmp ico:{out}",
     read_ico, 32},
};

// Labels each instance with its kind and the peer's command.
void PrintTo(const Inbound& c, std::ostream* os) { *os << c.kind << ": " << c.command; }

class WeReadPeers : public ::testing::TestWithParam<Inbound> {};

// Skips if the peer is not installed. It then saves the source as PNM, runs the peer, reads the
// peer's file with the row's reader and checks depth and pixels.
TEST_P(WeReadPeers, SamePixels) {
  const Inbound& c = GetParam();
  RP_NEED_TOOL(c.tool);
  TempDir dir;
  // The height is always 31, and only the width varies by row.
  const Image in = source(c.kind, c.width, 31);
  const std::string from = dir.file("from.pnm"), theirs = dir.file("theirs");
  save_pnm(from, in);
  ASSERT_TRUE(run(fill(c.command, from, theirs))) << fill(c.command, from, theirs);
  const auto bytes = load(theirs);
  Image back;
  // The vector's own buffer is passed directly here, not an exact-size copy.
  ASSERT_EQ(c.read(bytes.data(), bytes.size(), back), CodecStatus::Ok);
  // A depth of 0 skips this check.
  if (c.bpp) {
    EXPECT_EQ(back.bpp, c.bpp);
  }
  if (c.tolerance == 0) {
    EXPECT_TRUE(same_pixels(in, back));
  } else {
    EXPECT_LE(max_difference(in, back), c.tolerance);
  }
}

// Creates one SamePixels test per row of kInbound.
INSTANTIATE_TEST_SUITE_P(Formats, WeReadPeers, ::testing::ValuesIn(kInbound));

}  // namespace
}  // namespace rp::test
