// How the tool reports what went wrong: one line "ridgepak: FILE: what" on standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace rp::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A failure tied to one file (or, with an empty name, to the run). Thrown by every piece
// that works on a file; the command turns it into the error line and exit status.
class Failure : public std::runtime_error {
 public:
  Failure(std::string file, const std::string& what, int status = kExitFailure)
      : std::runtime_error(what), file_(std::move(file)), status_(status) {}
  const std::string& file() const { return file_; }
  int status() const { return status_; }
  // Set when the file is not a picture the library reads (a walk skips such files).
  bool unreadable() const { return unreadable_; }
  Failure& mark_unreadable() {
    unreadable_ = true;
    return *this;
  }
  // "ridgepak: FILE: what" (or "ridgepak: what" without a file).
  std::string line() const;

 private:
  std::string file_;
  int status_;
  bool unreadable_ = false;
};

// The text of errno for a failed system call.
std::string errno_text(int err);

}  // namespace rp::cli
