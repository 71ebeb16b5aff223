// 'ridgepak help', the manual page written from the help texts, and the bash completion
// that reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "tests/cli/tool.h"

using namespace rp::test;

namespace {

// Splits on runs of whitespace, so an empty or all-blank string gives an empty vector and "type8
// encode" gives two words.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Each command path whose help is checked. Multi-word entries are split into separate arguments
// before the tool runs. The manual-page test skips "help".
const char* const kCommands[] = {"encode",       "decode", "convert",      "info",
                                 "compare",      "type8",  "type8 encode", "type8 decode",
                                 "batch",        "batch encode", "batch decode", "batch convert",
                                 "help"};

// What the completion offers for the words typed (the last one is being completed).
std::set<std::string> complete(const std::string& typed, const std::filesystem::path& cwd) {
  std::vector<std::string> words = split(typed);
  // A trailing space means a new, still empty word is being completed, so "" is pushed. For
  // example, "ridgepak type8 " becomes {"ridgepak", "type8", ""} with COMP_CWORD 2. The text typed
  // must hold at least one word, since words[0] is overwritten next.
  if (!typed.empty() && typed.back() == ' ') words.push_back("");
  // Bash puts the command as typed in COMP_WORDS[0]. Here it becomes the built tool's path.
  words[0] = RIDGEPAK_CLI;
  // The script sources the completion file, sets COMP_WORDS and COMP_CWORD as bash would, calls
  // _ridgepak, then prints each COMPREPLY entry on its own line.
  std::string script = "source '" RIDGEPAK_SOURCE_DIR "/cli/completion/ridgepak'\nCOMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
            "\n_ridgepak\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  spit(cwd / "complete.sh", script);
  // Running in cwd lets file-name completion see the files the test placed there, such as
  // scan.pgm.
  const std::string command = "cd '" + cwd.string() + "' && bash complete.sh";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  // Reads until end of output. If popen failed, out stays empty and no candidate is returned.
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) pclose(p);
  std::set<std::string> offered;
  // A set drops order and duplicates, so the cases can only test whether a word is offered, not
  // how often or where.
  for (const std::string& w : split(out)) offered.insert(w);
  return offered;
}

}  // namespace

TEST(CliHelp, HelpCommandShowsWhatHelpOptionShows) {
  TempDir dir;
  const ToolRun top = run_tool({"help"}, dir.path());
  EXPECT_EQ(top.status, 0);
  // 'help' with no command must print exactly the top-level --help text.
  EXPECT_EQ(top.out, run_tool({"--help"}, dir.path()).out);
  EXPECT_NE(top.out.find("help"), std::string::npos);
  for (const char* c : kCommands) {
    std::vector<std::string> args{"help"};
    // "help type8 encode" must match "type8 encode --help" byte for byte, and must succeed with
    // nothing on standard error.
    for (const std::string& w : split(c)) args.push_back(w);
    const ToolRun r = run_tool(args, dir.path());
    std::vector<std::string> option_args = split(c);
    option_args.push_back("--help");
    EXPECT_EQ(r.status, 0) << c;
    EXPECT_EQ(r.err, "") << c;
    EXPECT_EQ(r.out, run_tool(option_args, dir.path()).out) << c;
    EXPECT_NE(r.out.find(std::string("Usage: ridgepak ") + c), std::string::npos) << c << "\n" << r.out;
    // The tool-wide -v is told in every command's help.
    EXPECT_NE(r.out.find("-v, --verbose"), std::string::npos) << c << "\n" << r.out;
  }
}

TEST(CliHelp, HelpForAnUnknownCommandIsAUsageError) {
  TempDir dir;
  // Words after a known command are joined into the quoted unknown name. Each case is a usage
  // error: status 2 and nothing on standard output.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"help", "nosuch"}, "ridgepak: unknown command 'nosuch' (see 'ridgepak help')\n"},
      {{"help", "type8", "nosuch"}, "ridgepak: unknown command 'type8 nosuch' (see 'ridgepak help')\n"},
      {{"help", "encode", "more"}, "ridgepak: unknown command 'encode more' (see 'ridgepak help')\n"},
  };
  for (const auto& [args, line] : cases) {
    const ToolRun r = run_tool(args, dir.path());
    EXPECT_EQ(r.status, 2) << show(args);
    EXPECT_EQ(r.out, "") << show(args);
    EXPECT_EQ(r.err, line) << show(args);
  }
}

TEST(CliHelp, ManualPageHoldsEveryCommandsHelp) {
  const std::string page = slurp(RIDGEPAK_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << RIDGEPAK_MAN_PAGE;
  // rfind at position 0 is a prefix test, so the page must open with the .TH line for manual
  // section 1.
  EXPECT_EQ(page.rfind(".TH RIDGEPAK 1 ", 0), 0u);
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS"})
    EXPECT_NE(page.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
  for (const char* c : kCommands) {
    if (std::string(c) == "help") continue;
    EXPECT_NE(page.find(std::string("\n.SS ") + c + "\n"), std::string::npos) << c;
  }
  // roff escapes each hyphen as \-, so --bitrate appears as \-\-bitrate in the page source.
  EXPECT_NE(page.find("\\-\\-bitrate"), std::string::npos);
  EXPECT_NE(page.find("\\-v, \\-\\-verbose"), std::string::npos);
  // Every help text line is literal: none may start a roff request.
  for (const std::string& line : lines(page)) {
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    // The request is the text between the leading '.' or '\'' and the first space, or the two
    // characters after it when there is no space. For example, ".SH NAME" gives "SH", ".B x" gives
    // "B" and ".nf" gives "nf".
    const std::string request = line.substr(1, line.find(' ') == std::string::npos ? 2 : line.find(' ') - 1);
    EXPECT_TRUE(std::set<std::string>({"TH", "SH", "SS", "nf", "fi", "B", "br"}).count(request)) << line;
  }
}

TEST(CliHelp, BashCompletionOffersCommandsOptionsAndFiles) {
  // compgen and compopt exist only in a bash built with programmable completion. Without them the
  // test is skipped rather than failed.
  if (std::system("bash -c 'type compgen compopt' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "bash with programmable completion is not installed";
  TempDir dir;
  // A one-pixel PGM gives the "ridgepak encode sc" case a real file name to complete.
  spit(dir / "scan.pgm", "P5\n1 1\n255\n\x80");
  struct Case {
    const char* typed;
    std::vector<std::string> offered, not_offered;
  } const cases[] = {
      {"ridgepak ", {"encode", "decode", "type8", "batch", "help"}, {"--bitrate"}},
      {"ridgepak ty", {"type8"}, {"encode"}},
      {"ridgepak type8 ", {"encode", "decode"}, {"batch"}},
      {"ridgepak batch en", {"encode"}, {"decode"}},
      {"ridgepak encode --bit", {"--bitrate"}, {"--jobs"}},
      {"ridgepak encode --verb", {"--verbose"}, {}},
      {"ridgepak batch encode --jo", {"--jobs"}, {}},
      {"ridgepak help ", {"encode", "type8"}, {"--help"}},
      {"ridgepak help type8 ", {"encode", "decode"}, {}},
      {"ridgepak encode sc", {"scan.pgm"}, {"encode"}},
  };
  for (const Case& c : cases) {
    const std::set<std::string> got = complete(c.typed, dir.path());
    for (const std::string& w : c.offered) EXPECT_TRUE(got.count(w)) << "'" << c.typed << "' lacks " << w;
    for (const std::string& w : c.not_offered) EXPECT_FALSE(got.count(w)) << "'" << c.typed << "' offers " << w;
  }
}
