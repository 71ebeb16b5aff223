// Output files appear whole or not at all: the work is written under a temporary name in
// the destination folder and renamed to the requested name when it is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rp::cli {

// Fails (Failure on `path`) when the file exists and overwriting was not allowed.
void check_writable(const std::string& path, bool force);

class AtomicOutput {
 public:
  // Reserves a new temporary file beside `path` whose name ends in `suffix` (the library's
  // save path appends a format's extension to a name that does not end in it).
  AtomicOutput(std::string path, const std::string& suffix, bool force);
  ~AtomicOutput();  // removes the temporary file unless it was committed
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  const std::string& temp_path() const { return temp_; }
  const std::string& path() const { return path_; }
  // Writes bytes to the temporary file.
  void write(const std::vector<uint8_t>& bytes);
  // Gives the temporary file the usual permissions and renames it to the requested name
  // (without replacing an existing file unless forced).
  void commit();

 private:
  std::string path_;
  std::string temp_;
  bool force_;
  bool committed_ = false;
  int slot_ = -1;  // entry in the interrupt clean-up table
};

// Removes the temporary files of the outputs under way when the process is interrupted.
void install_interrupt_cleanup();

// Reads a whole file (Failure on `path`).
std::vector<uint8_t> read_file(const std::string& path);
// Reads up to n bytes from the start of a file (Failure on `path`).
std::vector<uint8_t> read_head(const std::string& path, size_t n);

}  // namespace rp::cli
