// ridgepak info on WSQ streams the library wrote: every segment, the comments and the
// NIST_COM entries, the blocks and the tables, as text and as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ridgepak.h"
#include "tests/cli/tool.h"

using namespace rp::test;
using json = nlohmann::json;

namespace {

// A stream of the corpus's small odd-sized print, made by the library itself.
std::string library_stream(const char* comment) {
  const Gray g = read_pgm(std::string(RIDGEPAK_CORPUS_DIR) + "/plain_97x131.pgm");
  EXPECT_EQ(g.width, 97);
  return encode_with_library(g, 0.75, 500, comment);
}

}  // namespace

TEST(CliInfo, WsqLayoutAsJson) {
  TempDir dir;
  const std::string stream = library_stream("left index");
  ASSERT_FALSE(stream.empty());
  spit(dir / "print.wsq", stream);
  spit(dir / "print.bin", stream);  // a WSQ stream is known by its first marker too

  const ToolRun r = run_tool({"info", "--json", "print.wsq", "print.bin"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const json all = json::parse(r.out);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["file"], "print.wsq");
  EXPECT_EQ(all[1]["file"], "print.bin");
  for (const json& j : all) {
    EXPECT_EQ(j["format"], "wsq");
    EXPECT_EQ(j["size"], stream.size());
    EXPECT_EQ(j["width"], 97);
    EXPECT_EQ(j["height"], 131);
    EXPECT_EQ(j["ppi"], 500);
    EXPECT_EQ(j["encoder"], 2);
    EXPECT_EQ(j["software"], 11280);
    EXPECT_DOUBLE_EQ(j["bits_per_pixel"].get<double>(), 8.0 * stream.size() / (97 * 131));
    EXPECT_TRUE(j["complete"].get<bool>());

    // The segments tile the file in the order the encoder writes them.
    std::vector<std::string> markers;
    size_t next = 0;
    for (const json& s : j["segments"]) {
      markers.push_back(s["marker"]);
      EXPECT_EQ(s["offset"], next) << s;
      next = s["offset"].get<size_t>() + s["length"].get<size_t>();
    }
    EXPECT_EQ(next, stream.size());
    EXPECT_EQ(markers, (std::vector<std::string>{"SOI", "COM", "COM", "DTT", "DQT", "SOF", "DHT", "SOB",
                                                 "DHT", "SOB", "SOB", "EOI"}));
    // Each segment's first bytes are its marker in the file.
    static const std::map<std::string, uint8_t> code{{"SOI", 0xA0}, {"EOI", 0xA1}, {"SOF", 0xA2},
                                                     {"SOB", 0xA3}, {"DTT", 0xA4}, {"DQT", 0xA5},
                                                     {"DHT", 0xA6}, {"COM", 0xA8}};
    for (const json& s : j["segments"]) {
      const size_t at = s["offset"];
      EXPECT_EQ(uint8_t(stream[at]), 0xFF);
      EXPECT_EQ(uint8_t(stream[at + 1]), code.at(s["marker"]));
    }

    ASSERT_EQ(j["comments"].size(), 2u);
    const json& nist = j["comments"][0]["nist_com"];
    EXPECT_EQ(nist["PIX_WIDTH"], "97");
    EXPECT_EQ(nist["PIX_HEIGHT"], "131");
    EXPECT_EQ(nist["PPI"], "500");
    EXPECT_EQ(nist["COMPRESSION"], "WSQ");
    EXPECT_EQ(j["comments"][1]["text"], "left index");
    EXPECT_FALSE(j["comments"][1].contains("nist_com"));

    EXPECT_EQ(j["huffman_tables"], json::array({0, 1}));
    ASSERT_EQ(j["blocks"].size(), 3u);
    const int tables[] = {0, 1, 1};
    int64_t coefficients = 0;
    for (size_t b = 0; b < 3; ++b) {
      const json& block = j["blocks"][b];
      EXPECT_EQ(block["table"], tables[b]);
      EXPECT_GT(block["data_length"].get<int>(), 0);
      coefficients += block["coefficients"].get<int64_t>();
    }
    EXPECT_GT(coefficients, 0);
    EXPECT_LE(coefficients, 97 * 131);
    const json& subbands = j["quantization"]["subbands"];
    ASSERT_EQ(subbands.size(), 64u);
    for (size_t i = 0; i < 64; ++i) {
      // Subbands 60..63 are never coded; every coded one has Z above Q.
      if (i >= 60) {
        EXPECT_EQ(subbands[i]["q"], 0) << i;
      }
      if (subbands[i]["q"] != 0) {
        EXPECT_GT(subbands[i]["z"].get<double>(), subbands[i]["q"].get<double>());
      }
    }
  }

  const ToolRun text = run_tool({"info", "print.wsq"}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* says : {"print.wsq: WSQ stream, ", "97 x 131, 500 ppi", "encoder        2, software 11280",
                           "\"left index\"", "PPI 500", "SOB     "}) {
    EXPECT_NE(text.out.find(says), std::string::npos) << says << "\n" << text.out;
  }
}

TEST(CliInfo, DamagedStreamShowsWhatWasReadAndFails) {
  TempDir dir;
  const std::string stream = library_stream(nullptr);
  ASSERT_GT(stream.size(), 700u);
  struct Case {
    std::string bytes;
    std::string error;
    size_t segments;  // read before the damage (0: not checked)
    bool frame_read;
  };
  std::string bad_marker = stream;
  bad_marker[2] = 0x12;  // the byte after SOI is no marker
  const Case cases[] = {
      {stream.substr(0, stream.size() - 10), "stream ends before its EOI marker", 10, true},
      {stream.substr(0, stream.size() - 1), "stream ends before its EOI marker", 10, true},
      {bad_marker, "a marker was expected", 1, false},
  };
  for (const Case& c : cases) {
    spit(dir / "cut.wsq", c.bytes);
    const ToolRun r = run_tool({"info", "--json", "cut.wsq"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.bytes.size();
    const auto ls = lines(r.err);
    ASSERT_EQ(ls.size(), 1u) << r.err;
    EXPECT_EQ(ls[0].rfind("ridgepak: cut.wsq: damaged WSQ stream at offset ", 0), 0u) << ls[0];
    EXPECT_NE(ls[0].find(c.error), std::string::npos) << ls[0];
    const json j = json::parse(r.out).at(0);
    EXPECT_FALSE(j["complete"].get<bool>());
    if (c.segments) {
      EXPECT_EQ(j["segments"].size(), c.segments);
    }
    if (c.frame_read) {
      EXPECT_EQ(j["width"], 97);  // the frame header was read
    }
  }
  // An empty file is no stream at all: described by its error only.
  spit(dir / "cut.wsq", "");
  const ToolRun r = run_tool({"info", "--json", "cut.wsq"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ridgepak: cut.wsq: not a WSQ stream", 0), 0u) << r.err;
  const json j = json::parse(r.out).at(0);
  EXPECT_TRUE(j["error"].is_string()) << j;
  EXPECT_FALSE(j.contains("segments")) << j;
}
