// The library-backed codecs' own promises: the classic TIFF pair and its information record,
// the JPEG 2000 rate rule, icons, camera raw and content detection.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>

#include "tests/raster/formats/codecs.h"
#include "tests/raster/formats/helpers.h"

namespace rp::test {
namespace {

using namespace raster;

// Tag values of a TIFF in memory, read with libtiff.
struct Tags {
  // Every field starts at zero, so a tag libtiff does not return leaves zero behind.
  uint32_t width = 0, height = 0, rows_per_strip = 0;
  uint16_t bits = 0, samples = 0, planar = 0, compression = 0, photometric = 0, orientation = 0;
  // These flags record whether the tag is present in the file, which its value alone cannot show.
  bool has_predictor = false, has_orientation = false;
};

Tags tags_of(const std::string& path) {
  Tags t;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  // A failed open records a test failure but still returns the zeroed Tags, so the comparisons
  // that follow fail instead of crashing.
  EXPECT_NE(tif, nullptr);
  if (!tif) return t;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rows_per_strip);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  // TIFFGetField returns nonzero only when the tag is found, which is why its result becomes the
  // presence flag.
  t.has_orientation = TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation);
  uint16_t predictor = 0;
  // The predictor's value is read into a local and dropped, because only its presence is checked.
  t.has_predictor = TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
  TIFFClose(tif);
  return t;
}

// Each case sets a code and an orientation in the record and expects a compression tag in the
// file: codes 0, 9 and 13 become tags 1, 32773 and 32946. Orientation 1 in the record must appear
// as bottom-left in the file, and 0 as top-left. A predictor of 2 is set in the record but must
// never be written.
TEST(ClassicTiff, WriterTagsFollowTheRecord) {
  struct Case {
    int32_t code;
    int32_t orientation;
    uint16_t compression_tag;
  } cases[] = {{0, 0, 1}, {9, 0, 32773}, {13, 0, 32946}, {13, 1, 32946}, {0, 1, 1}};
  TempDir dir;
  const Image in = pattern(23, 9, 24, 41);
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " orientation " + std::to_string(c.orientation));
    TiffInfo info;
    info.compression = c.code;
    info.orientation = c.orientation;
    info.predictor = 2;  // never reaches the file
    std::vector<uint8_t> bytes;
    ASSERT_EQ(write_tiff_classic(in, info, bytes), CodecStatus::Ok);
    const std::string path = dir.file("classic.tif");
    save(path, bytes);
    const Tags t = tags_of(path);
    EXPECT_EQ(t.width, 23u);
    EXPECT_EQ(t.height, 9u);
    EXPECT_EQ(t.bits, 8);
    EXPECT_EQ(t.samples, 3);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(t.rows_per_strip, 1u);  // libtiff answers 65535 for a request of 65535
    EXPECT_EQ(t.compression, c.compression_tag);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
    EXPECT_TRUE(t.has_orientation);
    EXPECT_EQ(t.orientation, c.orientation ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
    EXPECT_FALSE(t.has_predictor);
    // A peer that honours the orientation sees the picture upright.
    if (have_tool("/usr/bin/tifftopnm")) {
      ASSERT_TRUE(run("tifftopnm " + path + " > " + dir.file("peer.ppm")));
      EXPECT_TRUE(same_pixels(in, load_pnm(dir.file("peer.ppm"))));
    }
    // And the layer's reader gives back the record and the picture.
    Image back;
    TiffInfo got;
    // Seeding the predictor with 77 shows that the reader writes 0 itself rather than leaving the
    // field alone.
    got.predictor = 77;
    ASSERT_EQ(read_tiff_classic(bytes.data(), bytes.size(), back, got), CodecStatus::Ok);
    EXPECT_TRUE(same_pixels(in, back));
    EXPECT_EQ(got.compression, c.code);
    EXPECT_EQ(got.orientation, c.orientation);
    EXPECT_EQ(got.predictor, 0);
    // Photometric 2 is RGB.
    EXPECT_EQ(got.photometric, 2);
  }
}

// A default record with 1-, 4-, 8- and 32-bit sources must always yield 24-bit files that the
// general reader decodes to the same pixels.
TEST(ClassicTiff, WriterTakesAnyDepthAsTwentyFourBits) {
  TiffInfo info;
  for (int32_t bpp : {1, 4, 8, 32}) {
    const Image in = pattern(10, 7, bpp, 43);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(write_tiff_classic(in, info, bytes), CodecStatus::Ok) << bpp;
    Image back;
    ASSERT_EQ(read_tiff(bytes.data(), bytes.size(), back), CodecStatus::Ok);
    EXPECT_EQ(back.bpp, 24);
    EXPECT_TRUE(same_pixels(in, back)) << bpp;
  }
}

// Among codes 0 to 16, this loop covers every one except 0, 9 and 13, the three the first test
// writes, plus −1 out of range. Each must return Unsupported.
TEST(ClassicTiff, WriterRefusesSchemesItCannotCode) {
  // LZW (4) is refused by the layer; the others cannot code one-row 8-bit RGB strips.
  for (int32_t code : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 16, -1}) {
    TiffInfo info;
    info.compression = code;
    // The output starts with two bytes, so the check below shows that a refusal empties it.
    std::vector<uint8_t> bytes{1, 2};
    EXPECT_EQ(write_tiff_classic(pattern(4, 4, 24), info, bytes), CodecStatus::Unsupported) << code;
    EXPECT_TRUE(bytes.empty());
  }
  // Pins the enum's numeric value, so reordering CodecStatus breaks this line.
  EXPECT_EQ(static_cast<int>(CodecStatus::Unsupported), 8);  // the layer's "Unsupported file format option"
}

// Each code and tag pair must map both ways. The four checks after the loop cover the lookups that
// are not inverses.
TEST(ClassicTiff, CodeTableBothWays) {
  const std::pair<int32_t, uint16_t> table[] = {
      {0, 1},      {1, 2},      {2, 3},      {3, 4},      {5, 6},      {6, 7},      {7, 32766},  {8, 32771},
      {9, 32773},  {10, 32809}, {11, 32908}, {12, 32909}, {13, 32946}, {14, 32947}, {15, 34661},
  };
  for (auto [code, tag] : table) {
    EXPECT_EQ(tiff_tag_for_code(code), tag) << code;
    EXPECT_EQ(tiff_code_for_tag(tag), code) << tag;
  }
  EXPECT_EQ(tiff_tag_for_code(4), 0);   // LZW is never written
  EXPECT_EQ(tiff_code_for_tag(5), 4);   // but is reported when read
  EXPECT_EQ(tiff_code_for_tag(8), 13);  // Adobe Deflate is Deflate
  // An unknown tag falls back to code 0.
  EXPECT_EQ(tiff_code_for_tag(50000), 0);
}

// Needs tiffcp to recompress a plain file and tiffset to overwrite the orientation tag (274) of an
// uncompressed copy. The reader must report what each peer file holds, and it must refuse
// orientation 3 and JPEG compression.
TEST(ClassicTiff, ReaderFillsTheRecordFromPeerFiles) {
  RP_NEED_TOOL("/usr/bin/tiffcp");
  RP_NEED_TOOL("/usr/bin/tiffset");
  TempDir dir;
  const Image in = pattern(17, 6, 24, 45);
  std::vector<uint8_t> plain;
  // kTiffNone gives an uncompressed file for the peers to start from.
  ASSERT_EQ(write_tiff(in, plain, kTiffNone), CodecStatus::Ok);
  save(dir.file("plain.tif"), plain);
  struct Case {
    const char* what;
    std::string command;  // makes out.tif from plain.tif
    CodecStatus status;
    TiffInfo record;      // compression, photometric, orientation, predictor
  } cases[] = {
      {"lzw with predictor 2", "tiffcp -c lzw:2 {d}plain.tif {d}out.tif", CodecStatus::Ok, {4, 2, 0, 2}},
      {"lzw with predictor 1", "tiffcp -c lzw:1 {d}plain.tif {d}out.tif", CodecStatus::Ok, {4, 2, 0, 1}},
      {"lzw without predictor", "tiffcp -c lzw {d}plain.tif {d}out.tif", CodecStatus::Ok, {4, 2, 0, 2}},
      {"deflate with predictor", "tiffcp -c zip:2 {d}plain.tif {d}out.tif", CodecStatus::Ok, {13, 2, 0, 0}},
      {"packbits", "tiffcp -c packbits {d}plain.tif {d}out.tif", CodecStatus::Ok, {9, 2, 0, 0}},
      {"none, bottom-left", "cp {d}plain.tif {d}out.tif && tiffset -s 274 4 {d}out.tif", CodecStatus::Ok,
       {0, 2, 1, 0}},
      {"orientation 3", "cp {d}plain.tif {d}out.tif && tiffset -s 274 3 {d}out.tif", CodecStatus::Unsupported, {}},
      {"jpeg", "tiffcp -c jpeg -r 16 {d}plain.tif {d}out.tif", CodecStatus::Unsupported, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string command = c.command;
    // Replaces each "{d}" with dir.file(""), the prefix that plain.tif and out.tif are joined
    // onto.
    for (size_t at; (at = command.find("{d}")) != std::string::npos;) command.replace(at, 3, dir.file(""));
    ASSERT_TRUE(run(command)) << command;
    const auto bytes = load(dir.file("out.tif"));
    Image back;
    // Every field is seeded with a value the reader would never produce, so a field left unwritten
    // shows. On failure, compression must stay −5.
    TiffInfo got{-5, -5, -5, 99};
    ASSERT_EQ(read_tiff_classic(bytes.data(), bytes.size(), back, got), c.status);
    if (c.status != CodecStatus::Ok) {
      EXPECT_EQ(got.compression, -5);  // unchanged on failure
      EXPECT_FALSE(back.valid());
      continue;
    }
    EXPECT_EQ(got.compression, c.record.compression);
    EXPECT_EQ(got.photometric, c.record.photometric);
    EXPECT_EQ(got.orientation, c.record.orientation);
    EXPECT_EQ(got.predictor, c.record.predictor);
    // Rows stored top first: under Orientation 4 the first of them is the bottom row.
    Image expected = in;
    // Only the bottom-left case rebuilds the expected picture; every other case compares with the
    // source as it stands.
    if (c.record.orientation == 1)
      for (int32_t y = 0; y < in.height; ++y)
        std::memcpy(expected.row(y), in.top_row(y), in.stride());
    EXPECT_TRUE(same_pixels(expected, back));
  }
}

// Through read_tiff_classic, both bilevel and grey report photometric 1, an 8-bit palette reports
// 3 and RGB reports 2. A CMYK file from convert reports 5 but is still read at 24 bits.
TEST(ClassicTiff, PhotometricKinds) {
  TempDir dir;
  struct Case {
    Image image;
    int32_t kind;
  } cases[] = {{bilevel(9, 4), 1}, {gray8(9, 4), 1}, {pattern(9, 4, 8, 3), 3}, {pattern(9, 4, 24, 3), 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(write_tiff(c.image, bytes), CodecStatus::Ok);
    Image back;
    TiffInfo got;
    ASSERT_EQ(read_tiff_classic(bytes.data(), bytes.size(), back, got), CodecStatus::Ok);
    EXPECT_EQ(got.photometric, c.kind);
    EXPECT_EQ(got.compression, 4);  // the general writer codes LZW
  }
  // The CMYK part runs only when convert is installed.
  if (have_tool(kConvert)) {
    save_pnm(dir.file("in.ppm"), pattern(9, 4, 24, 5));
    ASSERT_TRUE(run(std::string(kConvert) + " " + dir.file("in.ppm") + " -colorspace CMYK tiff:" + dir.file("c.tif")));
    const auto bytes = load(dir.file("c.tif"));
    Image back;
    TiffInfo got;
    ASSERT_EQ(read_tiff_classic(bytes.data(), bytes.size(), back, got), CodecStatus::Ok);
    EXPECT_EQ(got.photometric, 5);
    EXPECT_EQ(back.bpp, 24);
  }
}

// 50×50 and 1×2500 both have 2500 pixels and get a rate of 1.0. At 100×100 the rate is 100/225 +
// 834/(9 × 10000) ≈ 0.444444 + 0.009267 = 0.453711. 41×61 is 2501 pixels, the first count past
// 2500, and it follows the formula.
TEST(Jpeg2000, ClassicRateRule) {
  EXPECT_EQ(classic_jpeg2000_rate(50, 50), 1.0);
  EXPECT_EQ(classic_jpeg2000_rate(1, 2500), 1.0);
  const double r100 = 100.0 / 225 + 834.0 / 90000;  // 0.4444... + 834 / (9 x 100 x 100)
  EXPECT_NEAR(classic_jpeg2000_rate(100, 100), r100, 5e-7);
  // An exact comparison, which holds only because the rate is rounded to six significant digits.
  EXPECT_EQ(classic_jpeg2000_rate(100, 100), 0.453711);  // six significant digits, as "%g" gives
  EXPECT_NEAR(classic_jpeg2000_rate(41, 61), 100.0 / 225 + 834.0 / (9.0 * 2501), 5e-7);
}

// Side 50 gives rate 1, which must be lossless. Side 100 gives about 0.453711, so the file may
// hold at most 0.453711 × 30000 + 200 ≈ 13811 bytes. Both the JP2 and raw code stream kinds are
// tried at each size.
TEST(Jpeg2000, ClassicWritesAtItsRate) {
  TempDir dir;
  struct Case {
    int32_t side;
    Jpeg2000Kind kind;
  } cases[] = {{50, Jpeg2000Kind::Jp2}, {100, Jpeg2000Kind::Jp2}, {50, Jpeg2000Kind::J2k}, {100, Jpeg2000Kind::J2k}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + (c.kind == Jpeg2000Kind::Jp2 ? " jp2" : " j2k"));
    Image in;
    ASSERT_TRUE(create_image(in, c.side, c.side, 24));
    for (int32_t y = 0; y < c.side; ++y)
      for (int32_t x = 0; x < c.side; ++x) {
        uint8_t* p = in.row(y) + 3 * x;
        // The samples wrap modulo 256, so at side 100, x × 5 reaches 495 and wraps to 239.
        p[0] = static_cast<uint8_t>(x * 5), p[1] = static_cast<uint8_t>(y * 5), p[2] = static_cast<uint8_t>((x ^ y) * 2);
      }
    const double rate = classic_jpeg2000_rate(c.side, c.side);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(write_jpeg2000(in, c.kind, rate, bytes, true), CodecStatus::Ok);
    const double raw = 3.0 * c.side * c.side;
    Image back;
    ASSERT_EQ(read_jpeg2000(bytes.data(), bytes.size(), back), CodecStatus::Ok);
    if (rate >= 1) {
      EXPECT_TRUE(same_pixels(in, back));  // rate 1: lossless
    } else {
      // The 200 bytes of slack allow for headers on top of the rate.
      EXPECT_LE(bytes.size(), rate * raw + 200) << "rate " << rate;  // the code stream keeps to the rate
      EXPECT_LE(max_difference(in, back), 24);
    }
    if (have_tool("/usr/bin/opj_decompress")) {
      const std::string ext = c.kind == Jpeg2000Kind::Jp2 ? ".jp2" : ".j2k";
      save(dir.file("ours" + ext), bytes);
      ASSERT_TRUE(run("opj_decompress -i " + dir.file("ours" + ext) + " -o " + dir.file("peer.ppm")));
      // The peer's output is compared with our decoded picture, not the source, so loss is allowed
      // but both decoders must agree sample for sample.
      EXPECT_TRUE(same_pixels(back, load_pnm(dir.file("peer.ppm"))));  // the peer decodes the same samples
    }
  }
}

// An 8-bit grey picture written the classic way must come back as 24-bit colour with the same
// pixels.
TEST(Jpeg2000, ClassicAlwaysWritesThreeComponents) {
  std::vector<uint8_t> bytes;
  ASSERT_EQ(write_jpeg2000(gray8(8, 8), Jpeg2000Kind::J2k, 1, bytes, true), CodecStatus::Ok);
  Image back;
  ASSERT_EQ(read_jpeg2000(bytes.data(), bytes.size(), back), CodecStatus::Ok);
  EXPECT_EQ(back.bpp, 24);
  EXPECT_TRUE(same_pixels(gray8(8, 8), back));
}

// Compresses the same 16×16 picture three times, overwriting o.j2k. The "plain" row must read Ok,
// which shows that the two refusals come from the options alone.
TEST(Jpeg2000, ReaderRefusesWhatItCannotShow) {
  RP_NEED_TOOL("/usr/bin/opj_compress");
  TempDir dir;
  struct Case {
    const char* what;
    std::string options;
    CodecStatus status;
  } cases[] = {
      {"subsampled components", "-s 2,2", CodecStatus::Unsupported},
      {"image offset", "-d 3,3", CodecStatus::Unsupported},
      {"plain", "", CodecStatus::Ok},
  };
  save_pnm(dir.file("in.ppm"), pattern(16, 16, 24, 9));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(run("opj_compress -n 3 " + c.options + " -i " + dir.file("in.ppm") + " -o " + dir.file("o.j2k")));
    const auto bytes = load(dir.file("o.j2k"));
    Image back;
    EXPECT_EQ(read_jpeg2000(bytes.data(), bytes.size(), back), c.status);
  }
}

// An icon built here from our own bitmap: the mask makes pixels transparent.
TEST(Icon, BitmapIconTakesAlphaFromItsMask) {
  // Builds an icon by hand: a 6-byte directory header, two 16-byte entries, a 4-byte body for the
  // 8×8 entry, then our bitmap without its 14-byte file header, followed by a mask.
  const int32_t w = 16, h = 16;
  const Image colours = pattern(w, h, 8, 51);
  std::vector<uint8_t> bmp;
  ASSERT_EQ(write_bmp(colours, bmp), CodecStatus::Ok);
  std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());
  // Only the low byte is set, which is enough for 32.
  dib[8] = static_cast<uint8_t>(2 * h);  // the header's height counts the mask rows too
  for (int32_t y = 0; y < h; ++y)       // mask: left half transparent
    for (int i = 0; i < 4; ++i) dib.push_back(i == 0 ? 0xFF : 0x00);
  std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
  const std::vector<uint8_t> small = {8, 8, 0, 0, 1, 0, 8, 0};  // a smaller entry is passed over
  auto entry = [&](const std::vector<uint8_t>& head, uint32_t length, uint32_t offset) {
    ico.insert(ico.end(), head.begin(), head.end());
    for (uint32_t v : {length, offset})
      for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The first entry's body is 4 bytes long and starts right after the 6 + 2 × 16 = 38 bytes of
  // directory.
  entry(small, 4, 6 + 32);
  // The bitmap starts after that body, at 38 + 4 = 42.
  entry({16, 16, 0, 0, 1, 0, 8, 0}, static_cast<uint32_t>(dib.size()), 6 + 32 + 4);
  // These four zero bytes are the body of the small entry.
  for (int i = 0; i < 4; ++i) ico.push_back(0);
  ico.insert(ico.end(), dib.begin(), dib.end());
  Image out;
  ASSERT_EQ(read_ico(ico.data(), ico.size(), out), CodecStatus::Ok);
  ASSERT_EQ(out.bpp, 32);
  EXPECT_TRUE(same_pixels(colours, out));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) EXPECT_EQ(pixel_at(out, x, y).reserved, x < 8 ? 0 : 255);
}

TEST(Icon, PngIconFromAPeer) {
  RP_NEED_TOOL(kConvert);
  TempDir dir;
  const Image in = pattern(256, 256, 24, 53);
  save_pnm(dir.file("in.ppm"), in);
  // convert stores both a 256 and a 16 size, so the reader must choose between them. It must
  // return the 256 one with the source's pixels.
  ASSERT_TRUE(run(std::string(kConvert) + " " + dir.file("in.ppm") + " -define icon:auto-resize=256,16 ico:" +
                  dir.file("x.ico")));
  const auto bytes = load(dir.file("x.ico"));
  Image out;
  ASSERT_EQ(read_ico(bytes.data(), bytes.size(), out), CodecStatus::Ok);
  EXPECT_EQ(out.width, 256);  // the largest image
  EXPECT_TRUE(same_pixels(in, out));
}

// A small linear DNG written with libtiff: LibRaw develops it at its size, left half red.
TEST(CameraRaw, DevelopsALinearDng) {
  // Writes a 64×48 file with three 16-bit samples per pixel in one strip, an identity colour
  // matrix and a neutral of (1, 1, 1). Red is 60000 in the left half and 2000 in the right, and
  // green and blue are 2000 throughout. The reader must return 24-bit pixels at the same size.
  TempDir dir;
  const std::string path = dir.file("x.dng");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  const uint32_t w = 64, h = 48;
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 34892);  // linear raw
  TIFFSetField(t, TIFFTAG_MAKE, "Test");
  TIFFSetField(t, TIFFTAG_MODEL, "Linear");
  static const uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Test Linear");
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
  float neutral[3] = {1, 1, 1};
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  std::vector<uint16_t> row(w * 3);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      row[3 * x] = x < w / 2 ? 60000 : 2000;
      row[3 * x + 1] = row[3 * x + 2] = 2000;
    }
    // TIFFWriteScanline returns 1 on success.
    ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
  }
  // Closing writes the file out before it is loaded.
  TIFFClose(t);
  const auto bytes = load(path);
  Image out;
  ASSERT_EQ(read_raw(bytes.data(), bytes.size(), out), CodecStatus::Ok);
  EXPECT_EQ(out.width, 64);
  EXPECT_EQ(out.height, 48);
  EXPECT_EQ(out.bpp, 24);
  // The two sample points sit at mid-height, a quarter of the way in from each side.
  const Rgbq left = pixel_at(out, 8, 24), right = pixel_at(out, 56, 24);
  EXPECT_GT(left.r, left.b + 100);
  EXPECT_GT(left.r, right.r + 100);
}

// convert writes the same picture with each coder. detect_format must name the expected format,
// for example "sun" as Ras and "jng" as Mng. Names are compared so that a failure prints readable
// text.
TEST(Detect, NamesWhatPeersWrite) {
  RP_NEED_TOOL(kConvert);
  TempDir dir;
  save_pnm(dir.file("in.ppm"), pattern(20, 10, 24, 3));
  const std::pair<const char*, Format> cases[] = {
      {"bmp", Format::Bmp}, {"bmp3", Format::Bmp}, {"gif", Format::Gif}, {"jpg", Format::Jpeg},
      {"png", Format::Png}, {"ico", Format::Ico}, {"tiff", Format::Tiff}, {"pcx", Format::Pcx},
      {"wbmp", Format::Wbmp}, {"jp2", Format::Jp2}, {"j2k", Format::J2k}, {"pgx", Format::Pgx},
      {"pnm", Format::Pnm}, {"sun", Format::Ras}, {"mng", Format::Mng}, {"jng", Format::Mng},
      {"sgi", Format::Sgi}, {"tga", Format::Tga},
  };
  for (auto [coder, format] : cases) {
    SCOPED_TRACE(coder);
    const std::string out = dir.file(std::string("x.") + coder);
    ASSERT_TRUE(run(std::string(kConvert) + " " + dir.file("in.ppm") + " " + coder + ":" + out));
    const auto bytes = load(out);
    EXPECT_STREQ(format_name(detect_format(bytes.data(), bytes.size())), format_name(format));
  }
}

TEST(Detect, UnknownForNothingLike) {
  // These include an empty input, 40 zero bytes and a bare "P7\n", which must not be taken for a
  // PNM.
  const std::vector<std::string> junk = {"", "x", "hello, world", std::string(40, '\0'), "P7\n"};
  for (const auto& j : junk) {
    const auto* p = reinterpret_cast<const uint8_t*>(j.data());
    EXPECT_EQ(detect_format(p, j.size()), Format::Unknown) << j;
  }
  // Four bytes are enough for detect_format to report Wsq.
  const uint8_t wsq[] = {0xFF, 0xA0, 0xFF, 0xA8};
  EXPECT_EQ(detect_format(wsq, sizeof wsq), Format::Wsq);
  // An 11-byte input is enough for detect_format to report Raw.
  const uint8_t fuji[] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D'};
  EXPECT_EQ(detect_format(fuji, sizeof fuji), Format::Raw);
}

}  // namespace
}  // namespace rp::test
