// Captures the diagnostic lines of code linked directly into a test.
#pragma once

#include <string>
#include <vector>

#include "platform/diag.h"

namespace rp::test {

class DiagCapture {
 public:
  DiagCapture() {
    platform::set_diag_handler(
        [](const char* text, void* user) { static_cast<DiagCapture*>(user)->lines_.emplace_back(text); },
        this);
  }
  ~DiagCapture() { platform::set_diag_handler(nullptr, nullptr); }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  // Everything printed since the capture started (or was cleared), concatenated.
  std::string text() const {
    std::string s;
    for (const auto& l : lines_) s += l;
    return s;
  }
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace rp::test
