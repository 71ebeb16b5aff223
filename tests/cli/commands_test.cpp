// The commands' main paths over picture files, through the built tool, checked against the
// library itself: the tool's outputs carry the same bytes and pixels as the library's own
// calls. Disabled until the library's file functions (CreateBMPFromFile, SaveBMPToFile,
// ConvertHBITMAPtoGrayScale256) are in: today they only fail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ridgepak.h"
#include "tests/cli/tool.h"

using namespace rp::test;
using json = nlohmann::json;

namespace {

const std::string kCorpus = RIDGEPAK_CORPUS_DIR;

json run_json(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  const ToolRun r = run_tool(args, cwd);
  EXPECT_EQ(r.status, 0) << show(args) << "\n" << r.err;
  return r.status == 0 ? json::parse(r.out) : json();
}

}  // namespace

TEST(CliCommands, EncodeWritesTheLibrarysStream) {
  TempDir dir;
  const std::string pgm_path = kCorpus + "/plain_97x131.pgm";
  const Gray g = read_pgm(pgm_path);
  ASSERT_EQ(g.width, 97);
  const EncodeCase cases[] = {
      {{}, 0.75, 500, nullptr},
      {{"--bitrate", "2.25", "--ppi", "1000", "--comment", "left index"}, 2.25, 1000, "left index"},
      {{"--comment", ""}, 0.75, 500, ""},  // an empty comment is a comment segment of its own
  };
  for (const EncodeCase& c : cases) {
    std::vector<std::string> args{"encode", pgm_path, "out.wsq", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ok(args, dir.path());
    EXPECT_EQ(slurp(dir / "out.wsq"), encode_with_library(g, c.bitrate, c.ppi, c.comment)) << show(args);
  }
  // A colour picture becomes gray by the library's rule: the tool writes what the library's
  // own WSQ save writes from the same file.
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 97 * 131; ++i) {
    rgb.push_back(uint8_t(g.pixels[i]));
    rgb.push_back(uint8_t(255 - g.pixels[i]));
    rgb.push_back(uint8_t(i * 7));
  }
  spit(dir / "colour.ppm", "P6\n97 131\n255\n" + std::string(rgb.begin(), rgb.end()));
  ok({"encode", "colour.ppm", "colour.wsq"}, dir.path());
  HBITMAP loaded = CreateBMPFromFile((dir / "colour.ppm").c_str());
  ASSERT_NE(loaded, nullptr);
  WriteWSQ_ppi(500);
  WriteWSQ_bitrate(0.75);
  WriteWSQ_comment(nullptr);
  ASSERT_EQ(SaveBMPToFile(loaded, (dir / "library.wsq").c_str(), RIDGEPAK_FORMAT_WSQ), 1);
  EXPECT_EQ(slurp(dir / "colour.wsq"), slurp(dir / "library.wsq"));
}

TEST(CliCommands, DecodeGivesTheLibrarysPixelsInEveryLosslessFormat) {
  TempDir dir;
  const Gray g = read_pgm(kCorpus + "/plain_545x622.pgm");
  const std::string stream = encode_with_library(g, 0.75, 1000, nullptr);
  spit(dir / "print.wsq", stream);
  int ppi = 0;
  const Gray decoded = decode_with_library(stream, &ppi);
  ASSERT_EQ(ppi, 1000);

  ok({"decode", "print.wsq", "print.pgm"}, dir.path());
  const Gray got = read_pgm(dir.path() / "print.pgm");
  EXPECT_EQ(got.width, decoded.width);
  EXPECT_EQ(got.height, decoded.height);
  EXPECT_TRUE(got.pixels == decoded.pixels) << "decoded pixels differ";

  // Lossless formats keep every pixel; those that record a resolution keep 1000 ppi, and
  // encoding the others takes 500.
  struct Case {
    const char* name;
    bool records_ppi;
  };
  const Case cases[] = {{"print.png", true}, {"print.bmp", true}, {"print.tif", true}, {"print.tga", false},
                        {"print.pcx", true}, {"print.ras", false}, {"print.gif", false}};
  for (const Case& c : cases) {
    ok({"decode", "print.wsq", c.name}, dir.path());
    const json d = run_json({"compare", "--json", "print.pgm", c.name}, dir.path());
    EXPECT_EQ(d["identical"], true) << c.name << " " << d;
    const json info = run_json({"info", "--json", c.name}, dir.path());
    EXPECT_EQ(info[0]["width"], decoded.width) << c.name;
    if (c.records_ppi) {
      EXPECT_EQ(info[0]["ppi"], 1000) << c.name;
      // Encoding it again takes the recorded resolution.
      ok({"encode", c.name, "again.wsq", "--force"}, dir.path());
      EXPECT_EQ(run_json({"info", "--json", "again.wsq"}, dir.path())[0]["ppi"], 1000) << c.name;
    } else {
      ok({"encode", c.name, "again.wsq", "--force"}, dir.path());
      EXPECT_EQ(run_json({"info", "--json", "again.wsq"}, dir.path())[0]["ppi"], 500) << c.name;
    }
  }
}

TEST(CliCommands, ConvertAndCompare) {
  TempDir dir;
  const std::string src = kCorpus + "/plain_97x131.pgm";
  ok({"convert", src, "a.png"}, dir.path());
  ok({"convert", "a.png", "b.bmp"}, dir.path());
  ok({"convert", "b.bmp", "c.pgm"}, dir.path());
  EXPECT_EQ(read_pgm(dir.path() / "c.pgm").pixels, read_pgm(src).pixels);
  // The format can be named when the extension does not tell it.
  ok({"convert", "c.pgm", "d.out", "--format", "png"}, dir.path());
  EXPECT_EQ(slurp(dir / "d.out").substr(1, 3), "PNG");
  ok({"convert", "a.png", "e.wsq", "--bitrate", "1.5"}, dir.path());
  EXPECT_EQ(slurp(dir / "e.wsq"), encode_with_library(read_pgm(src), 1.5, 500, nullptr));

  const ToolRun same = run_tool({"compare", src, "a.png"}, dir.path());
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "PSNR inf dB (identical)\nRMSE 0.0000\nSSIM 1.000000\nmean absolute difference 0.0000\n"
                      "maximum absolute difference 0\ndiffering pixels 0 of 12707\n");
  ok({"convert", kCorpus + "/plain_416x416.pgm", "big.png"}, dir.path());
  const ToolRun sizes = run_tool({"compare", "a.png", "big.png"}, dir.path());
  EXPECT_EQ(sizes.status, 1);
  EXPECT_EQ(sizes.err, "ridgepak: big.png: is 416 x 416, a.png is 97 x 131\n");
}

TEST(CliCommands, BatchEncodesPicturesAndDecodesToPng) {
  TempDir dir;
  const auto in = dir.path() / "in";
  std::filesystem::create_directories(in / "left");
  std::filesystem::copy_file(kCorpus + "/plain_97x131.pgm", in / "a.pgm");
  std::filesystem::copy_file(kCorpus + "/plain_416x416.pgm", in / "left/b.pgm");
  std::filesystem::copy_file(kCorpus + "/latent_600x500.pgm", in / "left/c.pgm");
  spit(in / "broken.pgm", "P5\n100 100\n255\nshort");
  spit(in / "notes.txt", "not a picture");

  const std::vector<std::string> args{"batch", "encode", "in", "out", "--jobs", "2", "--bitrate", "1.5"};
  // A picture met in the folder that does not read is skipped with a line, not failed.
  ToolRun r = run_tool(args, dir.path());
  EXPECT_EQ(r.status, 0);
  auto ls = lines(r.err);
  ASSERT_EQ(ls.size(), 1u) << r.err;
  EXPECT_EQ(ls[0].rfind("ridgepak: in/broken.pgm: ", 0), 0u) << ls[0];
  EXPECT_NE(ls[0].find("; skipped"), std::string::npos) << ls[0];
  r = run_tool({"batch", "encode", "in", "again", "-v"}, dir.path());
  ls = lines(r.err);
  ASSERT_FALSE(ls.empty());
  EXPECT_EQ(ls.back().rfind("ridgepak: batch encode: 4 files, 3 written, 0 failed, 2 skipped in ", 0), 0u) << r.err;
  std::filesystem::remove_all(dir.path() / "again");
  for (const char* f : {"a", "left/b", "left/c"}) {
    const std::string want = encode_with_library(read_pgm((in / (std::string(f) + ".pgm")).string()), 1.5, 500, nullptr);
    EXPECT_EQ(slurp(dir.path() / "out" / (std::string(f) + ".wsq")), want) << f;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"in", "in/a.pgm", "in/broken.pgm", "in/left", "in/left/b.pgm",
                                                   "in/left/c.pgm", "in/notes.txt", "out", "out/a.wsq", "out/left",
                                                   "out/left/b.wsq", "out/left/c.wsq"}));

  // Decoding the batch's outputs on one thread and on two gives the same files.
  ok({"batch", "decode", "out", "png1", "--jobs", "1"}, dir.path());
  ok({"batch", "decode", "out", "png2", "--jobs", "2", "--format", "png"}, dir.path());
  for (const char* f : {"a.png", "left/b.png", "left/c.png"}) {
    EXPECT_EQ(slurp(dir.path() / "png1" / f), slurp(dir.path() / "png2" / f)) << f;
    const Gray decoded = decode_with_library(slurp(dir.path() / "out" / (std::filesystem::path(f).replace_extension(".wsq"))));
    ok({"convert", (dir.path() / "png1" / f).string(), "check.pgm", "--force"}, dir.path());
    EXPECT_TRUE(read_pgm(dir.path() / "check.pgm").pixels == decoded.pixels) << f;
  }
}
