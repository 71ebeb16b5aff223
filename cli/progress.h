// The batch progress bar: count, rate and time left, drawn on a terminal's last line.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace rp::cli {

// "1:05", "1:02:03"; "--:--" for a time not known yet.
std::string format_duration(double seconds);

// The bar for `done` of `total` files after `elapsed` seconds, fitted into `columns`:
// "[#######.......]  12/40  3.2 files/s  0:09 left  1 failed".
std::string progress_line(size_t done, size_t total, size_t failed, double elapsed, int columns);

class ProgressBar {
 public:
  // Draws nothing unless enabled (standard error is a terminal).
  ProgressBar(size_t total, bool enabled);
  ~ProgressBar();
  void advance(bool failed);
  // Seconds since the bar started.
  double elapsed() const;
  size_t failed() const { return failed_; }
  // Removes the bar.
  void finish();

 private:
  void draw(bool force);
  using Clock = std::chrono::steady_clock;
  std::mutex lock_;
  size_t total_;
  size_t done_ = 0;
  size_t failed_ = 0;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_draw_{};
};

}  // namespace rp::cli
