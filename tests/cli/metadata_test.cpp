// The resolution rule and what the input holds beyond one upright page, on pictures an
// independent tool (ImageMagick) writes: a recorded resolution is kept (96 included) in every
// format with a field for it, none stays none until a WSQ stream needs one, anisotropic
// resolutions, further pages and orientations are reported, and --page / --auto-orient act.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tests/cli/tool.h"

using namespace rp::test;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kPlain = std::string(RIDGEPAK_CORPUS_DIR) + "/plain_97x131.pgm";

bool have_imagemagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// Runs ImageMagick's convert in `dir`; false when it fails.
bool magick(const fs::path& dir, const std::string& args) {
  return std::system(("cd '" + dir.string() + "' && convert " + args + " >/dev/null 2>&1").c_str()) == 0;
}

json info(const std::string& file, const fs::path& dir) {
  const ToolRun r = run_tool({"info", "--json", file}, dir);
  EXPECT_EQ(r.status, 0) << file << "\n" << r.err;
  return r.status == 0 ? json::parse(r.out).at(0) : json::object();
}

}  // namespace

TEST(CliMetadata, ResolutionIsKeptOrStaysUnknown) {
  if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  fs::copy_file(kPlain, dir / "none.pgm");
  ASSERT_TRUE(magick(dir.path(), "none.pgm -units PixelsPerInch -density 96 p96.png"));
  ASSERT_TRUE(magick(dir.path(), "none.pgm -units PixelsPerInch -density 500x250 aniso.png"));

  // No resolution: info says what encode will record, and encode says so under -v.
  json j = info("none.pgm", dir.path());
  EXPECT_EQ(j["ppi"], nullptr);
  EXPECT_EQ(j["encode_ppi"], 500);
  ToolRun r = run_tool({"encode", "none.pgm", "none.wsq", "-v"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("records no resolution"), std::string::npos) << r.err;
  EXPECT_EQ(info("none.wsq", dir.path())["ppi"], 500);
  // ... and a picture made from it records none either.
  ok({"convert", "none.pgm", "none.png"}, dir.path());
  EXPECT_EQ(info("none.png", dir.path())["ppi"], nullptr);

  // A recorded 96 is a resolution like any other.
  j = info("p96.png", dir.path());
  EXPECT_EQ(j["ppi"], 96);
  EXPECT_EQ(j["encode_ppi"], 96);
  ok({"encode", "p96.png", "p96.wsq"}, dir.path());
  EXPECT_EQ(info("p96.wsq", dir.path())["ppi"], 96);
  struct Case {
    const char* name;
    bool has_field;
  };
  const Case outputs[] = {{"o.bmp", true},  {"o.tif", true},  {"o.png", true},  {"o.jpg", true},
                          {"o.pcx", true},  {"o.jp2", true},  {"o.tga", false}, {"o.pgm", false},
                          {"o.gif", false}, {"o.ras", false}};
  for (const Case& c : outputs) {
    ok({"convert", "p96.png", c.name}, dir.path());
    const json o = info(c.name, dir.path());
    if (c.has_field) {
      EXPECT_EQ(o["ppi"], 96) << c.name;
    } else {
      EXPECT_EQ(o["ppi"], nullptr) << c.name;
    }
  }
  // The stream's resolution goes into the decoded picture.
  ok({"decode", "p96.wsq", "back.png"}, dir.path());
  EXPECT_EQ(info("back.png", dir.path())["ppi"], 96);

  // Anisotropic: shown both ways; WSQ records one value, with a warning.
  j = info("aniso.png", dir.path());
  EXPECT_EQ(j["ppi"], 500);
  EXPECT_EQ(j["ppi_y"], 250);
  r = run_tool({"encode", "aniso.png", "aniso.wsq"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("500 x 250 ppi"), std::string::npos) << r.err;
  EXPECT_EQ(info("aniso.wsq", dir.path())["ppi"], 500);
  ok({"encode", "aniso.png", "chosen.wsq", "--ppi", "250"}, dir.path());
  EXPECT_EQ(info("chosen.wsq", dir.path())["ppi"], 250);
}

TEST(CliMetadata, PagesAndOrientation) {
  if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  fs::copy_file(kPlain, dir / "a.pgm");
  ASSERT_TRUE(magick(dir.path(), "a.pgm -negate b.pgm"));
  ASSERT_TRUE(magick(dir.path(), "a.pgm b.pgm -compress none two.tif"));
  ASSERT_TRUE(magick(dir.path(), "a.pgm -orient RightTop turned.tif"));

  EXPECT_EQ(info("two.tif", dir.path())["page_count"], 2);
  ToolRun r = run_tool({"encode", "two.tif", "first.wsq"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("2 pages; the first is read"), std::string::npos) << r.err;
  ok({"convert", "two.tif", "page2.pgm", "--page", "2"}, dir.path());
  EXPECT_TRUE(read_pgm(dir / "page2.pgm").pixels == read_pgm(dir / "b.pgm").pixels);
  r = run_tool({"convert", "two.tif", "page3.pgm", "--page", "3"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("two.tif: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "page3.pgm"));

  // The orientation a TIFF records is reported.
  EXPECT_EQ(info("turned.tif", dir.path())["orientation"], 6);
  r = run_tool({"encode", "turned.tif", "turned.wsq"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("orientation 6"), std::string::npos) << r.err;

  // A JPEG whose EXIF block says "turn clockwise" (orientation 6): reported, left as stored,
  // or turned upright with --auto-orient.
  ok({"convert", "a.pgm", "plain.jpg"}, dir.path());
  const std::string jpeg = slurp(dir / "plain.jpg");
  const std::string exif("\xFF\xE1\x00\x22" "Exif\0\0" "MM\0\x2A\0\0\0\x08" "\0\x01"
                         "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" "\0\0\0\0", 36);
  spit(dir / "turned.jpg", jpeg.substr(0, 2) + exif + jpeg.substr(2));
  EXPECT_EQ(info("turned.jpg", dir.path())["orientation"], 6);
  r = run_tool({"convert", "turned.jpg", "stored.pgm"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("orientation 6"), std::string::npos) << r.err;
  ok({"convert", "turned.jpg", "upright.pgm", "--auto-orient"}, dir.path());
  const Gray st = read_pgm(dir / "stored.pgm"), up = read_pgm(dir / "upright.pgm");
  ASSERT_EQ(st.width, 97);
  ASSERT_EQ(up.width, 131);
  ASSERT_EQ(up.height, 97);
  // Turned clockwise: the stored picture's bottom-left pixel is the upright one's top-left.
  for (int y = 0; y < up.height; ++y) {
    for (int x = 0; x < up.width; ++x) {
      ASSERT_EQ(up.pixels[y * up.width + x], st.pixels[(st.height - 1 - x) * st.width + y]) << x << "," << y;
    }
  }
}

// Every TIFF orientation: without --auto-orient the pixels are the stored ones (as the warning
// says), with it they are turned once by the whole orientation, as ImageMagick turns them.
TEST(CliMetadata, TiffOrientationsAreTurnedOnce) {
  if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  fs::copy_file(kPlain, dir / "a.pgm");
  static const char* const kNames[] = {"TopRight", "BottomRight", "BottomLeft", "LeftTop",
                                       "RightTop", "RightBottom", "LeftBottom"};
  const Gray stored = read_pgm(dir / "a.pgm");
  for (int o = 2; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const std::string t = "o" + std::to_string(o);
    ASSERT_TRUE(magick(dir.path(), "a.pgm -compress none -orient " + std::string(kNames[o - 2]) + " " + t + ".tif"));
    ASSERT_EQ(info(t + ".tif", dir.path())["orientation"], o);
    ASSERT_TRUE(magick(dir.path(), t + ".tif -auto-orient " + t + "_peer.pgm"));
    const ToolRun r = run_tool({"convert", t + ".tif", t + "_stored.pgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("used as stored"), std::string::npos) << r.err;
    ok({"convert", t + ".tif", t + "_upright.pgm", "--auto-orient"}, dir.path());
    const Gray as_stored = read_pgm(dir / (t + "_stored.pgm"));
    EXPECT_TRUE(as_stored.width == stored.width && as_stored.pixels == stored.pixels);
    const Gray upright = read_pgm(dir / (t + "_upright.pgm")), peer = read_pgm(dir / (t + "_peer.pgm"));
    EXPECT_EQ(upright.width, peer.width);
    EXPECT_TRUE(upright.pixels == peer.pixels);
  }
}
