// ridgepak nist: a transaction built from a description, then listed, checked and unpacked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ridgepak.h"
#include "tests/cli/tool.h"

using namespace rp::test;
using json = nlohmann::json;

namespace {

// Type-1 fields and record fields are keyed by field number, either short ("18") or full
// ("2.020"). An array gives subfields; nested arrays give items within each subfield. Each record
// names its type and, for image records, a picture plus optional rate, compression or ppi.
const char* kDescription = R"({
  "type1": {"4": "CAR", "5": "20261213", "7": "WVMEDS000", "8": "WVATF0800", "9": "TCN-1"},
  "records": [
    {"type": 2, "fields": {"18": ["DOE", "JOHN"], "2.020": [["A", "B"], ["C"]], "21": "M\u00dcLLER"}},
    {"type": 4, "image": "plain.pgm", "bitrate": 0.75, "fields": {"4": "2"}},
    {"type": 8, "image": "plain.pgm"},
    {"type": 10, "image": "small.pgm"},
    {"type": 13, "image": "small.pgm", "compression": "JP2L"},
    {"type": 14, "image": "plain.pgm", "ppi": 500},
    {"type": 15, "image": "small.pgm", "compression": "PNG"}
  ]})";

// Every test starts from a fresh folder holding the corpus print, a 40 x 30 gray picture and
// t.eft, which the tool builds from kDescription.
class CliNist : public testing::Test {
 protected:
  void SetUp() override {
    const std::string corpus = RIDGEPAK_CORPUS_DIR;
    std::filesystem::copy_file(corpus + "/plain_97x131.pgm", dir_ / "plain.pgm");
    std::vector<uint8_t> small(40 * 30);
    // i * 7 wraps modulo 256 in the cast, giving a spread of gray values for the lossless round
    // trips.
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 7);
    spit(dir_ / "small.pgm", pgm(40, 30, small));
    spit(dir_ / "t.json", kDescription);
    ok({"nist", "build", "t.json", "t.eft"}, dir_.path());
  }
  TempDir dir_;
};

TEST_F(CliNist, InfoListsEveryRecord) {
  const ToolRun r = run_tool({"nist", "info", "t.eft"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = lines(r.out);
  ASSERT_EQ(l.size(), 10u) << r.out;
  // The header counts the Type-1 record, so seven described records make 8.
  EXPECT_EQ(l[0], "t.eft: ANSI/NIST-ITL transaction, 8 records");
  EXPECT_NE(l[2].find("version 0500, CAR, dated 20261213, from WVATF0800, TCN TCN-1"), std::string::npos) << l[2];
  EXPECT_NE(l[4].find("WSQ20 image 97 x 131, 500 ppi"), std::string::npos) << l[4];
  EXPECT_NE(l[5].find("G4 image 97 x 131, 500 ppi"), std::string::npos) << l[5];
  EXPECT_NE(l[6].find("JPEGB image 40 x 30"), std::string::npos) << l[6];

  const ToolRun j = run_tool({"nist", "info", "--json", "t.eft"}, dir_.path());
  ASSERT_EQ(j.status, 0) << j.err;
  const json doc = json::parse(j.out);
  ASSERT_EQ(doc["records"].size(), 8u);
  const int types[] = {1, 2, 4, 8, 10, 13, 14, 15};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(doc["records"][i]["type"], types[i]);
  // Subfields are joined by 0x1E and items within a subfield by 0x1F. The short key "18" is
  // reported under its full number 2.018.
  EXPECT_EQ(doc["records"][1]["fields"]["2.018"], "DOE\x1EJOHN");
  EXPECT_EQ(doc["records"][1]["fields"]["2.020"], "A\x1F" "B\x1E" "C");
  EXPECT_EQ(doc["records"][1]["fields"]["2.021"], "M\u00dcLLER");
  // A Latin-1 byte in a text field still gives valid JSON.
  std::string bytes = slurp(dir_ / "t.eft");
  // The UTF-8 Ü takes two bytes, so "MÜLLER" is 7 bytes. Its replacement, the one-byte Latin-1 Ü
  // plus '!', is also 7 bytes, so no record or field length in the file changes.
  const size_t at = bytes.find("M\xC3\x9CLLER");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 7, "M\xDCLLER!");
  spit(dir_ / "latin1.eft", bytes);
  const ToolRun latin1 = run_tool({"nist", "info", "--json", "latin1.eft"}, dir_.path());
  ASSERT_EQ(latin1.status, 0) << latin1.err;
  // The byte that is not valid UTF-8 comes back as U+FFFD.
  EXPECT_EQ(json::parse(latin1.out)["records"][1]["fields"]["2.021"], "M\uFFFDLLER!");
  // The given "2" leads the field; the five 255 entries are ones the description never gave.
  EXPECT_EQ(doc["records"][2]["fields"]["4.004"], "2\x1E" "255\x1E" "255\x1E" "255\x1E" "255\x1E" "255");
  // Record index 6 is the Type-14 record. Its picture was given no compression, and it is stored
  // as WSQ20.
  EXPECT_EQ(doc["records"][6]["image"]["compression"], "WSQ20");
}

TEST_F(CliNist, ValidatePassesAndFailsByExitStatus) {
  ok({"nist", "validate", "t.eft"}, dir_.path());
  std::string bytes = slurp(dir_ / "t.eft");
  // The third digit of "131" sits at offset 9 from the match. Changing it to '2' makes the
  // vertical line length 132 without changing the field's length.
  const size_t at = bytes.find("14.007:131");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 9] = '2';  // VLL 132
  spit(dir_ / "bad.eft", bytes);
  const ToolRun r = run_tool({"nist", "validate", "t.eft", "bad.eft"}, dir_.path());
  EXPECT_EQ(r.status, 1);
  // Problems are reported on standard output, one line each; t.eft, which passes, adds nothing.
  EXPECT_EQ(r.out, "bad.eft: record 6 (Type-14) field 14.999 DATA: the WSQ20 image is 97 x 131, HLL x VLL say 97 x 132\n");
  // Cutting at 100 bytes leaves a Type-1 record shorter than it declares. That error goes to
  // standard error, not to the report.
  spit(dir_ / "cut.eft", bytes.substr(0, 100));
  const ToolRun cut = run_tool({"nist", "validate", "cut.eft"}, dir_.path());
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err.rfind("ridgepak: cut.eft: record 0 (Type-1) field 1.001 LEN: ", 0), 0u) << cut.err;
}

TEST_F(CliNist, ExtractedWsqIsPixelIdenticalToDecodingTheStream) {
  ok({"nist", "extract", "t.eft", "as_stored"}, dir_.path());
  ok({"nist", "extract", "t.eft", "decoded", "--format", "pgm"}, dir_.path());
  // Names are the transaction stem, the record index and its type, with the extension of the
  // stored format.
  const std::vector<std::string> stored{"t_2_type4.wsq", "t_3_type8.png", "t_4_type10.jpg", "t_5_type13.jp2",
                                        "t_6_type14.wsq", "t_7_type15.png"};
  for (const std::string& name : stored) EXPECT_TRUE(std::filesystem::exists(dir_.path() / "as_stored" / name)) << name;
  for (const char* stem : {"t_2_type4", "t_6_type14"}) {
    // Decoding the extracted stream with the library must give the same pixels as extract --format
    // pgm.
    const Gray direct = decode_with_library(slurp(dir_.path() / "as_stored" / (std::string(stem) + ".wsq")));
    const Gray extracted = read_pgm(dir_.path() / "decoded" / (std::string(stem) + ".pgm"));
    EXPECT_EQ(extracted.width, 97);
    EXPECT_EQ(extracted.pixels, direct.pixels) << stem;
  }
  // Lossless records come back as the pictures they were made from.
  const Gray small = read_pgm(dir_.path() / "small.pgm");
  EXPECT_EQ(read_pgm(dir_.path() / "decoded" / "t_5_type13.pgm").pixels, small.pixels);
  EXPECT_EQ(read_pgm(dir_.path() / "decoded" / "t_7_type15.pgm").pixels, small.pixels);
  // The face keeps its own bytes whatever the format.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "decoded" / "t_4_type10.jpg"));
  // Existing files are kept unless forced.
  const ToolRun again = run_tool({"nist", "extract", "t.eft", "as_stored"}, dir_.path());
  // Outputs from the first extract already exist, so the rerun fails with status 1 until --force
  // is given.
  EXPECT_EQ(again.status, 1);
  ok({"nist", "extract", "t.eft", "as_stored", "--force"}, dir_.path());
}

TEST_F(CliNist, BuildRefusesBadDescriptions) {
  struct Case {
    const char* description;
    const char* error;
  };
  const Case cases[] = {
      {"[1, 2]", "ridgepak: d.json: the description has no \"type1\" object\n"},
      {"{\"type1\": {\"4\": \"X\"}}", "ridgepak: d.json: record 0 (Type-1) field 1.007 DAI: must be given\n"},
      {"{\"type1\": {\"x4\": \"X\"}}", "ridgepak: d.json: \"x4\" is not a field number\n"},
      {R"({"type1": {}, "records": [{"type": 8, "image": "plain.pgm", "compression": "WSQ20"}]})",
       "ridgepak: d.json: records[0]: Type-8 record: bi-level records take NONE or G4, not \"WSQ20\"\n"},
      {R"({"type1": {}, "records": [{"type": 4, "image": "missing.pgm"}]})", nullptr},
  };
  for (const Case& c : cases) {
    spit(dir_ / "d.json", c.description);
    const ToolRun r = run_tool({"nist", "build", "d.json", "d.eft"}, dir_.path());
    EXPECT_EQ(r.status, 1) << c.description;
    if (c.error) {
      EXPECT_EQ(r.err, c.error) << c.description;
    }
    // On every refusal, no partial d.eft may be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "d.eft")) << c.description;
  }
}

}  // namespace
