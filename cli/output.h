// Output files appear whole or not at all: the work is written under a temporary name in
// the destination folder, flushed to the disk and renamed to the requested name when it is
// complete. "-" names standard input or standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rp::cli {

// Whether a file argument names standard input or output.
inline bool is_stdio(const std::string& path) { return path == "-"; }

// Fails (Failure on `path`) when the file exists and overwriting was not allowed.
void check_writable(const std::string& path, bool force);

class AtomicOutput {
 public:
  // Reserves a new temporary file beside `path` (beside the file a symbolic link names when
  // forced), named ".ridgepak-XXXXXX" + suffix. Stale temporaries of earlier runs in that
  // folder are removed first (sweep_stale_temporaries).
  AtomicOutput(std::string path, const std::string& suffix, bool force);
  ~AtomicOutput();  // removes the temporary file unless it was committed
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  const std::string& temp_path() const { return temp_; }
  const std::string& path() const { return path_; }
  // Writes bytes to the temporary file.
  void write(const std::vector<uint8_t>& bytes);
  // Flushes the temporary file to the disk and puts it in place. A new file gets the usual
  // permissions. A file that is replaced (--force) keeps its mode, and its owner and group
  // where the system allows (else its group and other bits are cleared, so the data never
  // becomes readable by more people than before); a file with other hard links is written
  // through, so every name sees the new content.
  void commit();

 private:
  std::string path_;    // as requested
  std::string target_;  // what is replaced: path_, or the file a symbolic link names
  std::string temp_;
  bool force_;
  bool committed_ = false;
  int fd_ = -1;    // the temporary, open and locked while it is ours
  int slot_ = -1;  // entry in the interrupt clean-up table
};

// Writes bytes to `path` whole (AtomicOutput), or to standard output for "-".
void write_output(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
                  const std::string& suffix = "");

// Removes the temporaries ".ridgepak-XXXXXX*" a killed run left in `dir`: regular files of
// ours, last changed before this run started, that no process holds locked (a run holds
// each of its temporaries locked while it lives). Each folder is swept once per run.
// Returns how many were removed.
int sweep_stale_temporaries(const std::string& dir);
// Whether a file name is one of the temporaries' names.
bool is_temporary_name(const std::string& name);

// Removes the temporary files of the outputs under way when the process is interrupted.
void install_interrupt_cleanup();

// Reads a whole file, or standard input for "-" (Failure on `path`).
std::vector<uint8_t> read_file(const std::string& path);
// Reads up to n bytes from the start of a file (Failure on `path`).
std::vector<uint8_t> read_head(const std::string& path, size_t n);

}  // namespace rp::cli
