/*
 * Serializes every write to standard error behind one mutex-guarded console, so a status line kept
 * at the bottom of a terminal is erased before text goes out and drawn again once a line is
 * complete. A process-wide flag switches the verbose notes on and off. The terminal width comes
 * from the window-size query on standard error, falling back to 80 columns.
 */
#include "cli/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cli/failure.h"

namespace rp::cli {
namespace {

// Relaxed ordering is enough because the flag is read on its own and orders no other data.
std::atomic<bool> g_verbose{false};

struct Console {
  std::mutex lock;
  std::string status;  // drawn on the terminal's last line
};

// A function-local static, so the console exists from its first use on.
Console& console() {
  static Console c;
  return c;
}

// Erases the status line (cursor to column 0, clear to end of line).
void hide_status(const Console& c) {
  if (!c.status.empty()) std::fputs("\r\033[K", stderr);
}
void show_status(const Console& c) {
  if (!c.status.empty()) std::fputs(c.status.c_str(), stderr);
}

}  // namespace

std::string Failure::line() const {
  std::string s = "ridgepak: ";
  if (!file_.empty()) s += file_ + ": ";
  return s + what();
}

std::string errno_text(int err) {
  char buf[256];
  // The GNU strerror_r returns the text (which may not be buf).
  return strerror_r(err, buf, sizeof buf);
}

bool verbose() { return g_verbose.load(std::memory_order_relaxed); }
void set_verbose(bool on) { g_verbose.store(on, std::memory_order_relaxed); }

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

int terminal_columns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void print_line(const std::string& line) { print_raw(line + "\n"); }

void print_raw(const std::string& text) {
  Console& c = console();
  std::lock_guard<std::mutex> g(c.lock);
  hide_status(c);
  std::fputs(text.c_str(), stderr);
  // The status is redrawn only after text ending in a newline, so it never lands on the same line
  // as a partial write.
  if (!text.empty() && text.back() == '\n') show_status(c);
  std::fflush(stderr);
}

void note(const std::string& line) {
  if (verbose()) print_line(line);
}

void set_status(const std::string& line) {
  Console& c = console();
  std::lock_guard<std::mutex> g(c.lock);
  // The old status is erased first; an empty line then stays erased, because show_status draws
  // nothing for it.
  hide_status(c);
  c.status = line;
  show_status(c);
  std::fflush(stderr);
}

}  // namespace rp::cli
