// `ridgepak info --json` against its published schema (cli/info.schema.json), on every kind
// of file it describes: WSQ streams whole and damaged, pictures, files it cannot describe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tests/cli/tool.h"

using namespace rp::test;
using json = nlohmann::json;

namespace {

// Validates with python3's jsonschema; the reason when it cannot run.
bool validator_available(std::string& why) {
  // The import's output is discarded, so only the exit status decides. It is non-zero when python3
  // is absent or jsonschema fails to import.
  if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0) {
    why = "python3 with jsonschema (Debian: python3-jsonschema) is not installed";
    return false;
  }
  return true;
}

}  // namespace

TEST(CliInfoSchema, OutputFollowsTheSchema) {
  std::string why;
  if (!validator_available(why)) GTEST_SKIP() << why;
  TempDir dir;
  const Gray g = read_pgm(std::string(RIDGEPAK_CORPUS_DIR) + "/plain_97x131.pgm");
  const std::string stream = encode_with_library(g, 0.75, 500, "left index");
  spit(dir / "print.wsq", stream);
  spit(dir / "cut.wsq", stream.substr(0, stream.size() / 2));
  spit(dir / "print.pgm", pgm(g.width, g.height, g.pixels));
  spit(dir / "notes.txt", "not a picture");
  std::string rgb;
  // Each pixel takes three bytes: i, 255 - i and 3i, each narrowed to char. So 256 pixels make the
  // 768-byte body of a 16 x 16 P6 picture.
  for (int i = 0; i < 16 * 16; ++i) rgb += {char(i), char(255 - i), char(i * 3)};
  spit(dir / "colour.ppm", "P6\n16 16\n255\n" + rgb);
  ok({"decode", "print.wsq", "print.png"}, dir.path());
  ok({"decode", "print.wsq", "named.jpg", "--format", "jpeg"}, dir.path());
  std::filesystem::rename(dir / "named.jpg", dir / "lies.png");  // a JPEG named .png

  // The order of these eight names fixes the indices of `all` below. Index 0 is the whole stream,
  // 2 the PGM, 3 the PNG, 4 the JPEG named .png, 5 the text file, 6 the missing file and 7 the
  // colour PPM.
  const ToolRun r = run_tool({"info", "--json", "print.wsq", "cut.wsq", "print.pgm", "print.png", "lies.png",
                              "notes.txt", "missing.tif", "colour.ppm"},
                             dir.path());
  // The three are the half stream, the text file and the missing file. The run still prints one
  // description per name.
  EXPECT_EQ(r.status, 1) << "three files cannot be described whole";
  const json all = json::parse(r.out);
  ASSERT_EQ(all.size(), 8u);
  for (const json& j : all) EXPECT_EQ(j["schema_version"], 1) << j["file"];
  EXPECT_EQ(all[0]["format"], "wsq");
  EXPECT_EQ(all[0]["bit_depth"], 8);
  // The rate is 8 times the stream's byte count over 97 * 131 = 12707 pixels.
  EXPECT_DOUBLE_EQ(all[0]["compressed_bits_per_pixel"].get<double>(), 8.0 * stream.size() / (97 * 131));
  EXPECT_EQ(all[2]["format"], "pgm");
  EXPECT_EQ(all[2]["bit_depth"], 8) << "gray, whatever bitmap the loader makes of it";
  EXPECT_EQ(all[7]["bit_depth"], 24);
  EXPECT_EQ(all[2]["ppi"], nullptr) << "a PGM records no resolution";
  EXPECT_EQ(all[2]["encode_ppi"], 500);
  EXPECT_EQ(all[3]["ppi"], 500) << "the PNG records the stream's resolution";
  EXPECT_EQ(all[4]["format"], "jpeg") << "the format comes from the content, not the name";
  EXPECT_TRUE(all[5].contains("error"));
  EXPECT_TRUE(all[6].contains("error"));

  spit(dir / "out.json", r.out);
  const std::string schema = std::string(RIDGEPAK_SOURCE_DIR) + "/cli/info.schema.json";
  // The one-liner first checks the schema itself against Draft 2020-12, then validates out.json
  // against it. Python's error output goes to why.txt for the failure message.
  const std::string check = "python3 -c 'import json, sys, jsonschema; "
                            "s = json.load(open(sys.argv[1])); jsonschema.Draft202012Validator.check_schema(s); "
                            "jsonschema.Draft202012Validator(s).validate(json.load(open(sys.argv[2])))' " +
                            schema + " " + (dir / "out.json") + " 2>" + (dir / "why.txt");
  EXPECT_EQ(std::system(check.c_str()), 0) << slurp(dir / "why.txt");

  // And the schema rejects what it should: a description without its version.
  json broken = all;
  // Removing the version from one entry must make the same check fail, which shows the schema
  // requires schema_version.
  broken[0].erase("schema_version");
  spit(dir / "out.json", broken.dump());
  EXPECT_NE(std::system(check.c_str()), 0);
}
