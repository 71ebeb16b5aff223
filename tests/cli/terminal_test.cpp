// On a terminal the batch draws a progress bar on standard error and erases it before the
// summary; elsewhere it draws nothing.
#include <gtest/gtest.h>
#include <pty.h>

#include <cerrno>
#include <cstring>

#include "tests/cli/tool.h"

using namespace rp::test;

namespace {

// Why this machine gives no pseudo-terminal (a minimal container), or "" when it does.
std::string no_terminal_reason() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return std::string("no pseudo-terminal on this machine: ") + std::strerror(errno);
  close(master);
  close(slave);
  return {};
}

// Runs the tool with standard error on a pseudo-terminal of 80 columns; returns what the
// terminal received and the exit status.
std::pair<int, std::string> run_on_terminal(const std::vector<std::string>& args,
                                            const std::filesystem::path& cwd) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 24;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    std::vector<std::string> copy = args;
    std::string exe = RIDGEPAK_CLI;
    std::vector<char*> argv{exe.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, seen};
}

}  // namespace

TEST(CliTerminal, BatchProgressBarOnlyOnATerminal) {
  if (const std::string why = no_terminal_reason(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "in");
  // Damaged pictures named one by one: every file fails, and each failure is a line above
  // the bar.
  spit(dir / "in/one.png", "not a png");
  spit(dir / "in/two.png", "not a png either");
  const std::vector<std::string> args{"batch", "encode", "in/one.png", "in/two.png", "out", "--jobs", "1"};

  const auto [status, seen] = run_on_terminal(args, dir.path());
  EXPECT_EQ(status, 1);
  EXPECT_NE(seen.find("[....."), std::string::npos) << seen;
  EXPECT_NE(seen.find("2/2"), std::string::npos) << seen;
  EXPECT_NE(seen.find("files/s"), std::string::npos) << seen;
  EXPECT_NE(seen.find("2 failed"), std::string::npos) << seen;
  // Each error line and the summary start on a cleared line.
  EXPECT_NE(seen.find("\r\033[Kridgepak: in/one.png: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\033[Kridgepak: batch encode: 2 files, 0 written, 2 failed"), std::string::npos) << seen;
  // The bar is gone at the end: the summary is the last thing on the screen.
  const std::string last = seen.substr(seen.rfind("\r\033[K") + 4);
  EXPECT_EQ(last.find("["), std::string::npos) << last;

  const ToolRun plain = run_tool(args, dir.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("\033"), std::string::npos) << plain.err;
}
