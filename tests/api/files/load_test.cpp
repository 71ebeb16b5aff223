// CreateBMPFromFile outside the WSQ path: which names reach which reader in each flavour, the
// bitmaps it returns and how long they live.
#include <filesystem>

#include "tests/api/files/support.h"
#include "raster/codec_bmp.h"
#include "raster/codec_gif.h"
#include "raster/codec_jpeg.h"
#include "raster/codec_jpeg2000.h"
#include "raster/codec_mng.h"
#include "raster/codec_pcx.h"
#include "raster/codec_pgx.h"
#include "raster/codec_png.h"
#include "raster/codec_pnm.h"
#include "raster/codec_ras.h"
#include "raster/codec_sgi.h"
#include "raster/codec_tga.h"
#include "raster/codec_tiff.h"
#include "raster/codec_wbmp.h"
#include "raster/pnm.h"
#include "wsq/encoder.h"

namespace rp::test {
namespace {

using namespace raster;

// The picture every fixture file holds (22 x 17, 24 bits; 1 bit for the bilevel formats).
Image source() { return pattern(22, 17, 24, 7); }

std::vector<uint8_t> encoded(const std::string& kind) {
  std::vector<uint8_t> out;
  const Image im = source();
  CodecStatus s = CodecStatus::Ok;
  if (kind == "bmp") s = write_bmp(im, out);
  else if (kind == "png") s = write_png(im, out);
  else if (kind == "jpeg") s = write_jpeg(im, out);
  else if (kind == "tiff") s = write_tiff(im, out);
  else if (kind == "tga") s = write_tga(im, out);
  else if (kind == "gif") s = write_gif(pattern(22, 17, 8, 3), out);
  else if (kind == "pcx") s = write_pcx(im, out);
  else if (kind == "sgi") s = write_sgi(im, out);
  else if (kind == "ras") s = write_ras(im, out);
  else if (kind == "pnm") s = write_pnm(im, out);
  else if (kind == "mng") s = write_mng(im, out);
  else if (kind == "wbmp") s = write_wbmp(im, out);
  else if (kind == "pgx") s = write_pgx(im, out);
  else if (kind == "jp2") s = write_jpeg2000(im, Jpeg2000Kind::Jp2, 1, out);
  else if (kind == "j2k") s = write_jpeg2000(im, Jpeg2000Kind::J2k, 1, out);
  else if (kind == "ppm") {
    std::vector<uint8_t> planes(3 * 22 * 17);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 7);
    write_ppm(planes.data(), 22, 17, out);
  } else if (kind == "wsq") {
    std::vector<uint8_t> gray(100 * 90, 128);
    uint8_t* stream = nullptr;
    int32_t length = 0;
    EXPECT_EQ(wsq::wsq_encode_1(&stream, &length, 0.75f, gray.data(), 100, 90, 8, 500, nullptr, 11280), 0);
    out.assign(stream, stream + length);
    std::free(stream);
  } else if (kind == "garbage") {
    out.assign(300, 0x5A);
  } else {
    out = test::load(std::string(RIDGEPAK_SOURCE_DIR) + "/fuzz/corpus/" + kind);  // a corpus file
  }
  EXPECT_EQ(s, CodecStatus::Ok) << kind;
  return out;
}

struct KeyCase {
  const char* name;     // may hold a folder
  const char* content;  // what the file holds
  bool loads_64;
  bool loads_classic;
};

const KeyCase kKeys[] = {
    {"photo.JPEG", "jpeg", true, true},
    {"photo.jpeg", "jpeg", true, true},
    {"photo.JPG", "jpeg", true, true},
    {"photo.jpe", "jpeg", true, true},
    {"photo.jfif", "jpeg", true, true},
    {"scan.tiff", "tiff", true, true},
    {"scan.TIF", "tiff", true, true},
    {"image.wsqx", "wsq", true, false},   // 64: key WSQ; classic: ".wsqx" is no extension it knows
    {"x.WSQ", "wsq", true, true},
    {"a.tg", "tga", false, false},        // shorter than three letters: no key matches
    {"my.dir/scan", "bmp", false, false}, // 64: key DIR; classic: no extension
    {"noext", "bmp", false, false},
    {"x.bmp", "bmp", true, true},
    {"x.dib", "bmp", false, true},
    {"x.png", "png", true, true},
    {"x.tga", "tga", true, true},
    {"x.vst", "tga", false, true},
    {"x.gif", "gif", true, true},
    {"x.pcx", "pcx", true, true},
    {"x.pcc", "pcx", false, true},
    {"x.rgb", "sgi", false, true},
    {"x.rgba", "sgi", false, true},       // classic layer key RGB
    {"x.sgi", "sgi", false, true},
    {"x.ras", "ras", true, false},
    {"x.pnm", "pnm", true, false},
    {"x.ppm", "ppm", true, true},
    {"x.mng", "mng", true, false},
    {"x.wbmp", "wbmp", true, false},
    {"x.pgx", "pgx", true, false},
    {"x.jp2", "jp2", true, true},
    {"x.jpc", "j2k", true, true},
    {"x.jpk", "jp2", true, false},
    {"x.ico", "ico_read/bmp32.ico", true, true},
    {"x.psd", "psd_read/rgb_raw.psd", false, true},
    {"x.pdd", "psd_read/rgb_raw.psd", false, true},
    {"x.cel", "cel_read/ss2.flc", false, true},  // an animation under .cel: its first frame
    {"x.iff", "iff_read/planes.ilbm", false, true},
    {"x.wmf", "wmf_read/shapes.wmf", true, true},
    {"x.WMF", "wmf_read/plain.wmf", true, true},
    {"x.emf", "emf_read/shapes.emf", true, true},
    {"emf.wmf", "emf_read/bitmaps.emf", true, true},  // either kind under either name
    // Content that does not match the name: the kit reads it by its content, the classic
    // loaders do not.
    {"png.bmp", "png", true, false},
    {"png.wmf", "png", true, false},
    {"x.emf", "garbage", false, false},
    {"x.fax", "bmp", false, false},       // handed to the picture loader, which has no reader
    {"x.pic", "bmp", false, false},
    {"x.jpg", "garbage", false, false},
};

class LoadKeys : public FilesTest {};

TEST_P(LoadKeys, NamesChooseTheReader) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::save(path, encoded(c.content));
    HBITMAP h = load(path);
    const bool expected = classic() ? c.loads_classic : c.loads_64;
    ASSERT_EQ(h != nullptr, expected);
    if (!h) continue;
    const RidgepakBitmapInfo i = info(h);
    EXPECT_GT(i.height, 0);  // bottom-up
    if (classic()) {
      EXPECT_EQ(i.bits_per_pixel, 24);
    }
    // Lossless contents come back with the same colours.
    const std::string content = c.content;
    const std::vector<std::string> exact = {"bmp", "png", "tiff", "tga", "gif", "pcx", "sgi",
                                            "ras", "pnm", "ppm", "mng", "jp2", "j2k"};
    if (std::find(exact.begin(), exact.end(), content) == exact.end()) continue;
    Image expected_picture = content == "gif" ? pattern(22, 17, 8, 3) : source();
    if (content == "ppm") {
      const auto bytes = encoded("ppm");
      ASSERT_EQ(read_pnm(bytes.data(), bytes.size(), expected_picture), CodecStatus::Ok);
    }
    EXPECT_TRUE(same_pixels(picture(h), expected_picture));
  }
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

// The 64 flavour keeps a gray-ramp picture at 8 bits with its palette; every other picture,
// and every picture of the classic flavour, becomes 24 bits.
TEST_P(LoadKeys, DepthOfTheReturnedBitmap) {
  struct Case {
    const char* name;
    Image im;
    int32_t depth_64;
  } cases[] = {{"gray.png", gray8(30, 20), 8},
               {"gray.bmp", gray8(30, 20), 8},
               {"pal.bmp", pattern(30, 20, 8, 4), 24},
               {"bw.bmp", bilevel(30, 20), 24},
               {"rgba.png", pattern(30, 20, 32, 9), 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(std::string(c.name).ends_with("png") ? write_png(c.im, bytes) : write_bmp(c.im, bytes), CodecStatus::Ok);
    test::save(dir.file(c.name), bytes);
    HBITMAP h = load(dir.file(c.name));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info(h).bits_per_pixel, classic() ? 24 : c.depth_64);
    EXPECT_TRUE(same_pixels(picture(h), c.im));  // colours, alpha aside
  }
}

// A returned bitmap carries the resolution its file records.
TEST_P(LoadKeys, ResolutionOfTheFile) {
  Image im = source();
  im.xdpi = 300;
  im.ydpi = 600;
  for (const char* name : {"res.png", "res.bmp", "res.tif", "res.jpg"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes;
    const std::string n = name;
    ASSERT_EQ(n.ends_with("png")   ? write_png(im, bytes)
              : n.ends_with("bmp") ? write_bmp(im, bytes)
              : n.ends_with("tif") ? write_tiff(im, bytes)
                                   : write_jpeg(im, bytes),
              CodecStatus::Ok);
    test::save(dir.file(name), bytes);
    HBITMAP h = load(dir.file(name));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info(h).x_pels_per_meter, 11811);
    EXPECT_EQ(info(h).y_pels_per_meter, 23622);
  }
}

// A metafile becomes a 24-bit picture of its frame's size at its reference device's resolution;
// a bitmap it draws one unit a pixel comes back at its place.
TEST_P(LoadKeys, MetafilesAtTheirStatedSize) {
  test::save(dir.file("b.emf"), encoded("emf_read/bitmaps.emf"));
  test::save(dir.file("b.wmf"), encoded("wmf_read/bitmaps.wmf"));
  for (const char* name : {"b.emf", "b.wmf"}) {
    SCOPED_TRACE(name);
    HBITMAP h = load(dir.file(name));
    ASSERT_NE(h, nullptr);
    const RidgepakBitmapInfo i = info(h);
    EXPECT_EQ(i.width, 64);
    EXPECT_EQ(i.height, 48);
    EXPECT_EQ(i.bits_per_pixel, 24);
    EXPECT_EQ(i.x_pels_per_meter, 3780);
    // The 9 x 7 bitmap at (2, 3): pixel (x, y) of it has red (x * 37 + y * 11) & 255 (the
    // Windows metafile then blackens the square from (1, 1) to (5, 5) over it).
    const Image p = picture(h);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool black = std::string(name) == "b.wmf" && 2 + x < 6 && 3 + y < 6;
        EXPECT_EQ(raster::pixel_at(p, 2 + x, p.height - 1 - (3 + y)).r, black ? 0 : (x * 37 + y * 11) & 255);
      }
    EXPECT_EQ(raster::pixel_at(p, 63, 0).g, 255);  // white where nothing is drawn
  }
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

TEST_P(LoadKeys, EachLoadReleasesTheBitmapBefore) {
  test::save(dir.file("a.png"), encoded("png"));
  HBITMAP first = load(dir.file("a.png"));
  ASSERT_NE(first, nullptr);
  HBITMAP second = load(dir.file("a.png"));
  ASSERT_NE(second, nullptr);
  RidgepakBitmapInfo i{};
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(first, &i), 0);
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(second, &i), 1);
  // A failed load empties the slot too.
  EXPECT_EQ(load(dir.file("missing.png")), nullptr);
  EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(second, &i), 0);
  EXPECT_EQ(RP_FN(lib, CreateBMPFromFile)(nullptr), nullptr);
}

// Unreadable files of every path give null, never a crash; only the own WSQ and PNM paths of
// the 64 flavour and the classic WSQ path speak.
TEST_P(LoadKeys, DamagedFilesGiveNull) {
  const std::vector<uint8_t> cut_png = [&] {
    auto b = encoded("png");
    b.resize(b.size() / 2);
    return b;
  }();
  for (const char* name : {"cut.png", "cut.tif", "cut.jpg", "cut.gif", "cut.bmp", "cut.jp2", "cut.tga",
                           "cut.pcx", "cut.psd", "cut.iff", "cut.cel", "cut.rgb", "cut.ico", "cut.mng",
                           "cut.ras", "cut.pgx", "cut.wbmp", "cut.dng", "cut.wmf", "cut.emf"}) {
    SCOPED_TRACE(name);
    test::save(dir.file(name), cut_png);
    EXPECT_EQ(load(dir.file(name)), nullptr);
  }
  EXPECT_TRUE(seen.boxes.empty()) << boxes();
}

// The own PNM path of the 64 flavour tells why a file could not be read, under its format's
// caption; the classic flavour's JPEG 2000 reader does under "Error"; every other reader is
// silent. Content the PNM reader refuses gives null without a box.
TEST_P(LoadKeys, MessagesOfUnreadableFiles) {
  struct Case {
    const char* name;
    bool present;  // a file holding P6 data, else no file at all
    const char* caption_64;
    const char* text_64;
    const char* caption_classic;
    const char* text_classic;
  } cases[] = {
      {"gone.ppm", false, "PPM Image Library (64-bit) Error", "Error: open file failed", "", ""},
      {"gone.pgm", false, "PGM Image Library (64-bit) Error", "Error: open file failed", "", ""},
      {"gone.pbm", false, "PBM Image Library (64-bit) Error", "Error: open file failed", "", ""},
      {"gone.jp2", false, "", "", "Error", "Error: reading file failed"},
      {"gone.png", false, "", "", "", ""},
      {"p6.pgm", true, "", "", "", ""},
      {"p6.pbm", true, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.boxes.clear();
    if (c.present) test::save(dir.file(c.name), encoded("ppm"));
    EXPECT_EQ(load(dir.file(c.name)), nullptr);
    const std::string caption = classic() ? c.caption_classic : c.caption_64;
    if (caption.empty()) {
      EXPECT_TRUE(seen.boxes.empty()) << boxes();
      continue;
    }
    ASSERT_EQ(seen.boxes.size(), 1u) << boxes();
    EXPECT_EQ(seen.boxes[0].caption, caption);
    EXPECT_EQ(seen.boxes[0].text, classic() ? c.text_classic : c.text_64);
  }
}

RP_BOTH_FLAVOURS(LoadKeys);

}  // namespace
}  // namespace rp::test
