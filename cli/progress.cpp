#include "cli/progress.h"

#include <cmath>
#include <cstdio>

#include "cli/console.h"

namespace rp::cli {

std::string format_duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  const long long s = std::llround(seconds);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  }
  return buf;
}

std::string progress_line(size_t done, size_t total, size_t failed, double elapsed, int columns) {
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  // Time left from the rate so far: unknown until one file is done.
  const double left = done > 0 && rate > 0 ? static_cast<double>(total - done) / rate : NAN;
  char text[160];
  std::snprintf(text, sizeof text, "  %zu/%zu  %.1f files/s  %s left", done, total, rate,
                format_duration(left).c_str());
  std::string tail = text;
  if (failed > 0) tail += "  " + std::to_string(failed) + " failed";
  // The bar takes what the text leaves, between 10 and 40 cells; on a narrow terminal it goes.
  const int room = columns - 1 - static_cast<int>(tail.size()) - 2;
  if (room < 10) return tail.substr(2, static_cast<size_t>(std::max(columns - 1, 0)));
  const int cells = std::min(room, 40);
  const int filled = total > 0 ? static_cast<int>(static_cast<double>(cells) * done / total) : cells;
  std::string line(1, '[');
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(cells - filled), '.');
  line += ']';
  line += tail;
  return line;
}

ProgressBar::ProgressBar(size_t total, bool enabled)
    : total_(total), enabled_(enabled), start_(Clock::now()) {
  draw(true);
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::advance(bool failed) {
  std::lock_guard<std::mutex> g(lock_);
  ++done_;
  if (failed) ++failed_;
  draw(done_ == total_);
}

double ProgressBar::elapsed() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void ProgressBar::finish() {
  if (!enabled_) return;
  enabled_ = false;
  set_status("");
}

void ProgressBar::draw(bool force) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // Ten redraws a second are plenty, and keep a fast batch from writing more than it works.
  if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  set_status(progress_line(done_, total_, failed_, elapsed(), terminal_columns()));
}

}  // namespace rp::cli
