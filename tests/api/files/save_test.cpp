// SaveBMPToFile: the name each flavour writes for a format code, what it writes, and how it
// fails.
#include <tiffio.h>

#include <filesystem>

#include "tests/api/files/support.h"
#include "raster/detect.h"

namespace rp::test {
namespace {

using namespace raster;

class Save : public FilesTest {};

struct NameCase {
  const char* name;
  int32_t code;
  const char* file_64;       // "" when nothing is written
  const char* file_classic;
};

const NameCase kNames[] = {
    {"out.bmp", 1, "out.bmp.wsq", "out.wsq"},
    {"image.wsqx", 1, "image.wsqx", "image.wsq"},
    {"out.tif", 4, "out.tif.png", "out.png"},
    {"scan.BMP", 2, "scan.BMP", "scan.bmp"},
    {"scan.jpg", 2, "scan.jpg.bmp", "scan.bmp"},
    {"scan", 3, "scan.tif", "scan.tif"},
    {"scan.tiff", 3, "scan.tiff", "scan.tif"},
    {"a.b/scan", 4, "a.b/scan.png", "a.b/scan.png"},
    {"x.jpeg", 5, "x.jpeg.jpg", "x.jpg"},
    {"x", 6, "x.tga", "x.tga"},
    {"x", 7, "", "x.rgb"},
    {"x", 8, "x.jp2", "x.jp2"},
    {"x", 9, "x.jpc", "x.jpc"},
    {"x.pgm", 10, "x.pgm.pbm", "x.pbm"},
    {"x", 11, "x.pgm", "x.pgm"},
    {"x", 12, "x.ppm", "x.ppm"},
    {"x", 13, "x.gif", ""},
    {"x", 14, "x.pnm", ""},
    {"x", 15, "x.ras", ""},
    {"x", 16, "x.mng", ""},
    {"x", 17, "x.pcx", ""},
    {"x", 0, "", ""},
    {"x", 18, "", ""},
    {"x", -1, "", ""},
};

Format format_for_code(int32_t code) {
  switch (code) {
    case 1: return Format::Wsq;
    case 2: return Format::Bmp;
    case 3: return Format::Tiff;
    case 4: return Format::Png;
    case 5: return Format::Jpeg;
    case 6: return Format::Tga;
    case 7: return Format::Sgi;
    case 8: return Format::Jp2;
    case 9: return Format::J2k;
    case 13: return Format::Gif;
    case 15: return Format::Ras;
    case 16: return Format::Mng;
    case 17: return Format::Pcx;
    default: return Format::Pnm;
  }
}

TEST_P(Save, FormatCodeChoosesFormatAndName) {
  HBITMAP h = bitmap(pattern(70, 66, 24, 5));
  int n = 0;
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(c.code));
    const std::string folder = dir.file("case" + std::to_string(n++));
    std::filesystem::create_directories(folder + "/a.b");
    const std::string expected = classic() ? c.file_classic : c.file_64;
    EXPECT_EQ(save(h, folder + "/" + c.name, c.code), expected.empty() ? 0 : 1);
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.is_regular_file()) written.push_back(std::filesystem::relative(e.path(), folder).string());
    ASSERT_EQ(written, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
    if (expected.empty()) continue;
    const auto bytes = test::load(folder + "/" + expected);
    EXPECT_EQ(detect_format(bytes.data(), bytes.size()), format_for_code(c.code));
  }
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

// The 64 flavour saves a gray-ramp picture as it is where the format takes it, and raises it
// to 24 bits for its own PPM writer; the classic flavour always saves 24 bits.
TEST_P(Save, GrayRampBitmaps) {
  const Image gray = gray8(31, 9);
  HBITMAP h = bitmap(gray);
  ASSERT_EQ(save(h, dir.file("g.bmp"), RIDGEPAK_FORMAT_BMP), 1);
  auto bytes = test::load(dir.file("g.bmp"));
  ASSERT_GT(bytes.size(), 30u);
  EXPECT_EQ(bytes[28], classic() ? 24 : 8);  // bits per pixel of the info header

  ASSERT_EQ(save(h, dir.file("g.png"), RIDGEPAK_FORMAT_PNG), 1);
  Image back;
  bytes = test::load(dir.file("g.png"));
  ASSERT_EQ(read_png(bytes.data(), bytes.size(), back), CodecStatus::Ok);
  EXPECT_EQ(back.bpp, classic() ? 24 : 8);
  EXPECT_TRUE(same_pixels(back, gray));

  ASSERT_EQ(save(h, dir.file("g.ppm"), RIDGEPAK_FORMAT_PPM), 1);
  bytes = test::load(dir.file("g.ppm"));
  ASSERT_EQ(read_pnm(bytes.data(), bytes.size(), back), CodecStatus::Ok);
  EXPECT_EQ(back.bpp, 24);
  EXPECT_TRUE(same_pixels(back, gray));
}

// 64: every save records the ppi setting (96 for a setting below 1). Classic: the caller's
// bitmap's own resolution.
TEST_P(Save, ResolutionRecorded) {
  HBITMAP h = bitmap(pattern(20, 10, 24, 2), 11811, 11811);  // 300 ppi
  struct Case {
    int32_t ppi_setting;
    int32_t expected_64;
  } cases[] = {{500, 500}, {0, 96}, {-1, 96}, {1000, 1000}};
  for (const Case& c : cases) {
    RP_FN(lib, WriteWSQ_ppi)(c.ppi_setting);
    ASSERT_EQ(save(h, dir.file("r.png"), RIDGEPAK_FORMAT_PNG), 1);
    const auto bytes = test::load(dir.file("r.png"));
    Image back;
    ASSERT_EQ(read_png(bytes.data(), bytes.size(), back), CodecStatus::Ok);
    EXPECT_EQ(back.xdpi, classic() ? 300 : c.expected_64);
    EXPECT_EQ(back.ydpi, classic() ? 300 : c.expected_64);
  }
}

struct FailCase {
  int32_t code;
  const char* caption_64;  // "" when no box
  const char* text_64;
  const char* caption_classic;
  const char* text_classic;
};

const FailCase kFailures[] = {
    {1, "Quillon (64-bit) Error", "Error: open file failed", "Quillon Error", "Error opening file for writing"},
    {2, "", "", "", ""},
    {3, "", "", "", ""},
    {4, "", "", "Save Error", "Unable to open file"},
    {5, "", "", "", ""},
    {6, "", "", "Save Error", "Unable to open file"},
    {7, "", "", "Save Error", "Unable to open file"},
    {8, "", "", "Error", "Error: write to file failed"},
    {10, "Quillon (64-bit) Error", "Error: open file failed", "", ""},
    {12, "Quillon (64-bit) Error", "Error: open file failed", "", ""},
    {13, "", "", "", ""},
};

// A file that cannot be created: 0, and the box of the path if it has one.
TEST_P(Save, FileCannotBeCreated) {
  HBITMAP h = bitmap(pattern(70, 66, 24, 5));
  for (const FailCase& c : kFailures) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    seen.boxes.clear();
    EXPECT_EQ(save(h, dir.file("no/such/folder/x"), c.code), 0);
    const std::string caption = classic() ? c.caption_classic : c.caption_64;
    const std::string text = classic() ? c.text_classic : c.text_64;
    if (caption.empty()) {
      EXPECT_TRUE(seen.boxes.empty()) << boxes();
    } else {
      ASSERT_EQ(seen.boxes.size(), 1u) << boxes();
      EXPECT_EQ(seen.boxes[0].caption, caption);
      EXPECT_EQ(seen.boxes[0].text, text);
      // The error icon only where the classic WSQ and layer paths show it.
      EXPECT_EQ(seen.boxes[0].icon,
                classic() && caption != "Error" ? RIDGEPAK_ICON_ERROR : RIDGEPAK_ICON_NONE);
    }
  }
}

// A bitmap that is not there: 0 for every code, nothing written, nothing shown.
TEST_P(Save, RefusedBitmap) {
  HBITMAP deleted = bitmap(pattern(70, 66, 24, 5));
  RP_FN(lib, DeleteDIB)(deleted);
  for (int32_t code = 1; code <= 17; ++code) {
    EXPECT_EQ(save(nullptr, dir.file("x"), code), 0) << code;
    EXPECT_EQ(save(deleted, dir.file("x"), code), 0) << code;
  }
  // An empty name names no file (rather than ".bmp" in the working folder).
  EXPECT_EQ(save(bitmap(pattern(70, 66, 24, 5)), std::string(), RIDGEPAK_FORMAT_BMP), 0);
  EXPECT_FALSE(exists(".bmp"));
  EXPECT_EQ(RP_FN(lib, SaveBMPToFile)(bitmap(pattern(7, 6, 24, 5)), nullptr, RIDGEPAK_FORMAT_BMP), 0);
  EXPECT_TRUE(files_in(dir.file("")).empty());
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

// A picture the WSQ coder does not take (below 65 pixels a side): nothing written, 0.
TEST_P(Save, WsqOfATinyPicture) {
  EXPECT_EQ(save(bitmap(pattern(64, 80, 24, 5)), dir.file("tiny.wsq"), RIDGEPAK_FORMAT_WSQ), 0);
  EXPECT_FALSE(exists(dir.file("tiny.wsq")));
  EXPECT_EQ(save(bitmap(pattern(65, 65, 24, 5)), dir.file("least.wsq"), RIDGEPAK_FORMAT_WSQ), 1);
}

// Names are UTF-8, converted by the library's own converter and opened under the UTF-8 form of
// the result: a malformed byte becomes U+FFFD.
TEST_P(Save, NamesAreUtf8) {
  HBITMAP h = bitmap(pattern(9, 4, 24, 5));
  EXPECT_EQ(save(h, dir.file("Zeigefinger \xC3\xA9\xF0\x9F\x96\x90.png"), RIDGEPAK_FORMAT_PNG), 1);
  EXPECT_TRUE(exists(dir.file("Zeigefinger \xC3\xA9\xF0\x9F\x96\x90.png")));
  EXPECT_EQ(save(h, dir.file("bad \xFF.png"), RIDGEPAK_FORMAT_PNG), 1);
  EXPECT_TRUE(exists(dir.file("bad \xEF\xBF\xBD.png")));
  EXPECT_NE(load(dir.file("bad \xFF.png")), nullptr);
}

// A name of n bytes: the folder, folders of 100 bytes below it, then a file name that ends
// in `file`.
std::string name_of_length(const std::string& folder, size_t n, const std::string& file) {
  std::string name = folder;
  while (n - name.size() > 150) {
    name.push_back('/');
    name.append(99, 'd');
    std::filesystem::create_directories(name);
  }
  name.push_back('/');
  name.append(n - name.size() - file.size(), 'f');
  return name + file;
}

// 64: the target name, appended extension and terminating zero included, must fit 260 UTF-16
// units; a longer one fails as a file that cannot be created. The classic flavour takes any.
TEST_P(Save, LongNames) {
  HBITMAP h = bitmap(pattern(70, 66, 24, 5));
  const std::string base = dir.file("long");
  std::filesystem::create_directories(base);
  // 255 units + ".png" = 259 units: fits.
  const std::string fits = name_of_length(base, 255, "f");
  ASSERT_EQ(fits.size(), 255u);
  EXPECT_EQ(save(h, fits, RIDGEPAK_FORMAT_PNG), 1);
  EXPECT_TRUE(exists(fits + ".png"));
  // 256 + 4 = 260 units: one too many for the 64 flavour.
  const std::string over = name_of_length(base, 256, "g");
  ASSERT_EQ(over.size(), 256u);
  EXPECT_EQ(save(h, over, RIDGEPAK_FORMAT_PNG), classic() ? 1 : 0);
  EXPECT_EQ(exists(over + ".png"), classic());
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
  EXPECT_EQ(save(h, over, RIDGEPAK_FORMAT_WSQ), classic() ? 1 : 0);
  EXPECT_EQ(exists(over + ".wsq"), classic());
  if (!classic()) {
    EXPECT_TRUE(box_shown("Quillon (64-bit) Error", "Error: open file failed")) << boxes();
  }
  // Units, not bytes: 256 bytes holding one two-byte letter are 255 units.
  const std::string accented = name_of_length(base, 256, "\xC3\xA9");
  ASSERT_EQ(accented.size(), 256u);
  EXPECT_EQ(save(h, accented, RIDGEPAK_FORMAT_PNG), 1);
}

// Tag values of a TIFF file, read with libtiff.
struct TiffTags {
  uint16_t compression = 0;
  bool has_predictor = false;
};
TiffTags tiff_tags(const std::string& path) {
  TiffTags t;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tif, nullptr) << path;
  if (!tif) return t;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  uint16_t predictor = 0;
  t.has_predictor = TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
  TIFFClose(tif);
  return t;
}

struct TiffChoice {
  int32_t item;
  const char* predictor;
};

// Picks the TIFF form's compression item and predictor text, then presses OK.
int32_t choose_tiff(RidgepakForm* form, const RidgepakFormOps* ops, void* user) {
  const auto* choice = static_cast<const TiffChoice*>(user);
  const RidgepakScreen screen{800, 600, 0, 0, 800, 600};
  ops->show(form, &screen);
  ops->select_item(form, ops->find(form, "CompressionBox"), choice->item);
  ops->set_text(form, ops->find(form, "PredictorEdit"), choice->predictor);
  return ops->click(form, ops->find(form, "OKBtn"));
}

// Classic: the TIFF form's choice decides the compression (the setters' value never reaches
// the file); a TIFF loaded as ".tif" sets the TIFF settings from the file. 64: LZW always.
TEST_P(Save, TiffCompressionReadBack) {
  HBITMAP h = bitmap(pattern(40, 30, 24, 8));
  struct Case {
    int32_t item;
    uint16_t tag;
    int32_t read_compression;
  } cases[] = {{0, COMPRESSION_NONE, 0}, {1, COMPRESSION_DEFLATE, 1}, {2, COMPRESSION_PACKBITS, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("item " + std::to_string(c.item));
    TiffChoice choice{c.item, "7"};
    RP_FN(lib, SetFormPresenter)(choose_tiff, &choice);
    RP_FN(lib, SetShowFilePropertiesDialog)(1);
    RP_FN(lib, WriteTIFFcompression)(2);
    ASSERT_EQ(save(h, dir.file("c.tif"), RIDGEPAK_FORMAT_TIFF), 1);
    const TiffTags tags = tiff_tags(dir.file("c.tif"));
    EXPECT_EQ(tags.compression, classic() ? c.tag : COMPRESSION_LZW);
    if (classic()) {
      EXPECT_FALSE(tags.has_predictor);
      if (c.item == 1) {
        EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), 7);
      }
    }
    // Loading as ".tif" (classic: the layer) sets the settings; ".tiff" does not.
    RP_FN(lib, WriteTIFFcompression)(0);
    RP_FN(lib, WriteTIFFpredictor)(9);
    std::filesystem::copy_file(dir.file("c.tif"), dir.file("c.tiff"), std::filesystem::copy_options::overwrite_existing);
    ASSERT_NE(load(dir.file("c.tiff")), nullptr);
    EXPECT_EQ(RP_FN(lib, ReadTIFFcompression)(), 0);
    EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), classic() ? 9 : 0);
    HBITMAP back = load(dir.file("c.tif"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(same_pixels(picture(back), pattern(40, 30, 24, 8)));
    EXPECT_EQ(RP_FN(lib, ReadTIFFcompression)(), classic() ? c.read_compression : 0);
    EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), 0);  // no LZW: no predictor
  }
  // Without the form its last choice still decides (here PackBits), not WriteTIFFcompression.
  RP_FN(lib, SetShowFilePropertiesDialog)(0);
  RP_FN(lib, WriteTIFFcompression)(1);
  ASSERT_EQ(save(h, dir.file("quiet.tif"), RIDGEPAK_FORMAT_TIFF), 1);
  EXPECT_EQ(tiff_tags(dir.file("quiet.tif")).compression, classic() ? COMPRESSION_PACKBITS : COMPRESSION_LZW);

  // An LZW file loaded by the classic layer: compression reported as 0, predictor 2 when the
  // file has no Predictor tag.
  std::vector<uint8_t> lzw;
  ASSERT_EQ(write_tiff(pattern(40, 30, 24, 8), lzw), CodecStatus::Ok);
  test::save(dir.file("lzw.tif"), lzw);
  ASSERT_NE(load(dir.file("lzw.tif")), nullptr);
  EXPECT_EQ(RP_FN(lib, ReadTIFFcompression)(), 0);
  EXPECT_EQ(RP_FN(lib, ReadTIFFpredictor)(), classic() ? 2 : 0);
}

// Classic JPEG 2000: lossless up to 2500 pixels, cut to the layer's rate above. The 64
// flavour codes losslessly at every size.
TEST_P(Save, Jpeg2000Rate) {
  for (int32_t side : {50, 100}) {
    const Image in = pattern(side, side, 24, 3);
    ASSERT_EQ(save(bitmap(in), dir.file("r.jp2"), RIDGEPAK_FORMAT_JP2), 1);
    const auto bytes = test::load(dir.file("r.jp2"));
    Image back;
    ASSERT_EQ(read_jpeg2000(bytes.data(), bytes.size(), back), CodecStatus::Ok);
    if (side == 50 || !classic()) {
      EXPECT_TRUE(same_pixels(back, in));
    } else {
      EXPECT_GT(max_difference(back, in), 0);
      EXPECT_LT(bytes.size(), static_cast<size_t>(side * side * 3) / 2);
    }
  }
}

RP_BOTH_FLAVOURS(Save);

}  // namespace
}  // namespace rp::test
