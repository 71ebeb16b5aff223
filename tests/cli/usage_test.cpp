// The tool's command line: help, version, usage errors (status 2) and file errors
// (status 1), each reported as one line on standard error with nothing on standard output.
#include <gtest/gtest.h>

#include <algorithm>


#include "tests/cli/tool.h"

using namespace rp::test;

namespace {

const char* const kCommands[] = {"encode", "decode", "convert", "info", "compare",
                                 "type8", "type8 encode", "type8 decode", "batch",
                                 "batch encode", "batch decode", "batch convert"};

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

TEST(CliUsage, HelpForTheToolAndEveryCommand) {
  TempDir dir;
  // Help must succeed silently on standard error, and its top-level text must name each command's
  // first word.
  const ToolRun top = run_tool({"--help"}, dir.path());
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.err, "");
  // Each entry is a command path: its first word is looked for in the top-level help, and the
  // whole path plus --help must print "Usage: ridgepak" followed by that path.
  for (const char* c : kCommands) {
    // Only the first word is searched for here, so "batch convert" only needs "batch" in the
    // top-level text.
    EXPECT_NE(top.out.find(words(c)[0]), std::string::npos) << c;
    std::vector<std::string> args = words(c);
    args.push_back("--help");
    const ToolRun r = run_tool(args, dir.path());
    EXPECT_EQ(r.status, 0) << c;
    EXPECT_EQ(r.err, "") << c;
    // For a path of two words, such as "batch convert", the expected text is "Usage: ridgepak
    // batch convert".
    EXPECT_NE(r.out.find(std::string("Usage: ridgepak ") + c), std::string::npos) << c << "\n" << r.out;
    EXPECT_NE(r.out.find("-v,--verbose"), std::string::npos) << c << ": -v works here, the help says so";
  }
  const ToolRun v = run_tool({"--version"}, dir.path());
  EXPECT_EQ(v.status, 0);
  // Version output is exactly one line, built from the RIDGEPAK_VERSION the build defines.
  EXPECT_EQ(v.out, std::string("ridgepak ") + RIDGEPAK_VERSION + "\n");
  // Help and version must leave the working folder empty.
  EXPECT_TRUE(dir.names().empty()) << "help wrote files";
}

TEST(CliUsage, UsageErrorsExitTwoWithOneLine) {
  TempDir dir;
  // A valid 8 x 8 input, so that any failure here comes from the arguments and not from the file.
  spit(dir / "in.pgm", pgm(8, 8, std::vector<uint8_t>(64, 100)));
  struct Case {
    std::string args;
    std::string says;  // part of the error line
  };
  // The bit-rate cases cover zero, a negative value, one too large, nan, a unit suffix and a value
  // that overflows a double. The decode and type8 cases name in.wsq and in.fld, which do not
  // exist, yet they still expect status 2, so option errors must be found before any input is
  // opened.
  const Case cases[] = {
      {"", "subcommand is required"},
      {"squash in.pgm out.wsq", "squash"},
      {"encode in.pgm", "OUT is required"},
      {"encode in.pgm out.wsq --bitrate 0", "bad bit rate '0'"},
      {"encode in.pgm out.wsq --bitrate -1", "bad bit rate '-1'"},
      {"encode in.pgm out.wsq --bitrate 8", "bad bit rate '8'"},
      {"encode in.pgm out.wsq --bitrate nan", "bad bit rate 'nan'"},
      {"encode in.pgm out.wsq --bitrate 0.75bpp", "bad bit rate '0.75bpp'"},
      {"convert in.pgm out.wsq --bitrate 1e999", "bad bit rate '1e999'"},
      {"encode in.pgm out.wsq --ppi 0", "bad resolution '0'"},
      {"encode in.pgm out.wsq --ppi 500dpi", "bad resolution '500dpi'"},
      {"encode in.pgm out.wsq --quality 9", "--quality"},
      {"decode in.wsq out.png --bitrate 1", "--bitrate"},
      {"convert in.pgm out.png --format webp", "unknown format 'webp'"},
      {"convert in.pgm out.xyz", "out.xyz: cannot tell the output format"},
      {"convert in.pgm noextension", "noextension: cannot tell the output format"},
      {"convert in.pgm out.ico", "out.ico: the library reads ico but does not write it"},
      {"decode in.wsq out --format psd", "the library reads psd but does not write it"},
      {"info", "FILE is required"},
      {"compare in.pgm", "B is required"},
      {"type8", "subcommand is required"},
      {"type8 decode in.fld out.png --width 8", "--height is required"},
      {"type8 decode in.fld out.png --width 0 --height 8", "--width"},
      {"batch convert in out", "--format is required"},
      {"batch encode in out --jobs 0", "--jobs"},
  };
  for (const Case& c : cases) {
    // words("") is empty, so the first case runs the tool with no arguments at all.
    const ToolRun r = run_tool(words(c.args), dir.path());
    EXPECT_EQ(r.status, 2) << show(words(c.args)) << "\n" << r.err;
    EXPECT_EQ(r.out, "") << show(words(c.args));
    const auto ls = lines(r.err);
    // ASSERT ends the test here, so ls[0] below is never read from an empty vector.
    ASSERT_EQ(ls.size(), 1u) << show(words(c.args)) << "\n" << r.err;
    // rfind with position 0 tests whether the line starts with "ridgepak: ".
    EXPECT_EQ(ls[0].rfind("ridgepak: ", 0), 0u) << ls[0];
    EXPECT_NE(ls[0].find(c.says), std::string::npos) << show(words(c.args)) << "\n" << ls[0];
  }
  // Only the prepared input may remain, so no failing case left an output or a partial file
  // behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"in.pgm"}) << "a usage error wrote a file";
}

TEST(CliUsage, FileErrorsExitOneNamingTheFile) {
  TempDir dir;
  spit(dir / "in.pgm", pgm(8, 8, std::vector<uint8_t>(64, 100)));
  spit(dir / "notes.txt", "not a picture\n");
  spit(dir / "fake.wsq", "not a WSQ stream at all");
  spit(dir / "taken.wsq", "keep me");
  // A real library stream, for cases whose input is readable so that the failure is on the output
  // side.
  spit(dir / "print.wsq", encode_with_library(read_pgm(std::string(RIDGEPAK_CORPUS_DIR) + "/plain_97x131.pgm"),
                                              0.75, 500, nullptr));
  std::filesystem::create_directory(dir.path() / "folder");
  struct Case {
    std::string args;
    std::string line;  // the error line, or its beginning
  };
  // Where only a prefix such as "notes.txt: " is given, the wording after it is not pinned down.
  // The type8 case reads notes.txt, which is 14 bytes, while 400 x 80 pixels at one bit each need
  // 400 / 8 × 80 = 4000 bytes.
  const Case cases[] = {
      {"encode missing.pgm out.wsq", "ridgepak: missing.pgm: No such file or directory"},
      {"encode folder out.wsq", "ridgepak: folder: is a folder"},
      {"encode notes.txt out.wsq", "ridgepak: notes.txt: "},
      {"decode in.pgm out.png", "ridgepak: in.pgm: not a WSQ file"},
      {"decode fake.wsq out.png", "ridgepak: fake.wsq: not a WSQ file"},
      {"convert fake.wsq out.png", "ridgepak: fake.wsq: WSQ decoding failed (-88): getc_marker_wsq : No SOI marker"},
      {"encode in.pgm taken.wsq", "ridgepak: taken.wsq: already exists (use --force to overwrite it)"},
      {"encode in.pgm folder", "ridgepak: folder: is a folder"},
      {"encode print.wsq nowhere/out.wsq", "ridgepak: nowhere/out.wsq: cannot create a file in nowhere: No such file or directory"},
      {"info missing.wsq", "ridgepak: missing.wsq: No such file or directory"},
      {"info notes.txt", "ridgepak: notes.txt: "},
      {"info fake.wsq", "ridgepak: fake.wsq: not a WSQ stream"},
      {"compare print.wsq missing.pgm", "ridgepak: missing.pgm: No such file or directory"},
      {"type8 decode missing.fld out.png --width 8 --height 8", "ridgepak: missing.fld: No such file or directory"},
      {"type8 decode notes.txt out.png --width 400 --height 80",
       "ridgepak: notes.txt: holds 14 bytes; an uncompressed 400 x 80 field needs 4000"},
      {"batch encode nodir out", "ridgepak: nodir: no such file or folder"},
      {"batch encode folder in.pgm", "ridgepak: in.pgm: not a folder"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(words(c.args), dir.path());
    // Every file error exits with status 1, unlike the usage errors above, which exit with 2.
    EXPECT_EQ(r.status, 1) << show(words(c.args)) << "\n" << r.err;
    const auto ls = lines(r.err);
    ASSERT_FALSE(ls.empty()) << show(words(c.args));
    // The line itself (a batch adds its summary after it).
    EXPECT_TRUE(std::any_of(ls.begin(), ls.end(), [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }))
        << show(words(c.args)) << "\n" << r.err;
  }
  // Without --force the existing taken.wsq keeps its bytes.
  EXPECT_EQ(slurp(dir.path() / "taken.wsq"), "keep me");
  // No output and no temporary file was left behind by any failure.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fake.wsq", "folder", "in.pgm", "notes.txt", "print.wsq", "taken.wsq"}));
}
