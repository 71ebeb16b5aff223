#include "cli/output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>

#include "cli/failure.h"

namespace rp::cli {
namespace {

namespace fs = std::filesystem;

// Temporary names under way, for the interrupt handler. A fixed table of pointers: the
// handler may only read them and call unlink. Outputs beyond its size are simply not
// cleaned up on interrupt.
constexpr int kCleanupSlots = 256;
std::atomic<const char*> g_cleanup[kCleanupSlots];

int claim_slot(const char* name) {
  for (int i = 0; i < kCleanupSlots; ++i) {
    const char* expected = nullptr;
    if (g_cleanup[i].compare_exchange_strong(expected, name)) return i;
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) g_cleanup[slot].store(nullptr);
}

extern "C" void remove_temporaries_and_die(int sig) {
  for (auto& slot : g_cleanup) {
    if (const char* name = slot.load()) unlink(name);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

mode_t file_creation_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Renames without replacing an existing file (the check and the rename are one step).
int rename_noreplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot do it in one step: a hard link refuses to replace too.
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

}  // namespace

void install_interrupt_cleanup() {
  file_creation_mode();  // reads the umask now, while one thread runs
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_die;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

void check_writable(const std::string& path, bool force) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::exists(st)) return;
  if (fs::is_directory(st)) throw Failure(path, "is a folder");
  if (!force) throw Failure(path, "already exists (use --force to overwrite it)");
}

AtomicOutput::AtomicOutput(std::string path, const std::string& suffix, bool force)
    : path_(std::move(path)), force_(force) {
  check_writable(path_, force_);
  const fs::path target(path_);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // Hidden, recognisable, ending in the suffix the library's save path wants, and short:
  // that path keeps names in a buffer of 260 UTF-16 units.
  std::string base = ".ridgepak-XXXXXX";
  base += suffix;
  std::string name = (dir / base).string();
  const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    const int err = errno;
    throw Failure(path_, "cannot create a file in " + dir.string() + ": " + errno_text(err));
  }
  close(fd);
  temp_ = std::move(name);
  slot_ = claim_slot(temp_.c_str());
}

AtomicOutput::~AtomicOutput() {
  release_slot(slot_);
  if (!committed_) unlink(temp_.c_str());
}

void AtomicOutput::write(const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(temp_.c_str(), "wb");
  if (!f) {
    const int err = errno;
    throw Failure(path_, "cannot write: " + errno_text(err));
  }
  const size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  const int write_err = errno;
  const bool closed = std::fclose(f) == 0;
  if (n != bytes.size() || !closed) {
    throw Failure(path_, "cannot write: " + errno_text(n != bytes.size() ? write_err : errno));
  }
}

void AtomicOutput::commit() {
  // mkstemps made the file readable by its owner only; outputs get the usual mode.
  chmod(temp_.c_str(), file_creation_mode());
  const int rc = force_ ? std::rename(temp_.c_str(), path_.c_str())
                        : rename_noreplace(temp_.c_str(), path_.c_str());
  if (rc != 0) {
    const int err = errno;
    if (err == EEXIST) throw Failure(path_, "already exists (use --force to overwrite it)");
    throw Failure(path_, "cannot write: " + errno_text(err));
  }
  committed_ = true;
}

std::vector<uint8_t> read_head(const std::string& path, size_t n) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    const int err = errno;
    throw Failure(path, errno_text(err));
  }
  std::vector<uint8_t> data;
  uint8_t buf[1 << 16];
  while (data.size() < n) {
    const size_t want = std::min(sizeof buf, n - data.size());
    const size_t got = std::fread(buf, 1, want, f);
    data.insert(data.end(), buf, buf + got);
    if (got < want) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) throw Failure(path, err == EISDIR ? "is a folder" : "cannot read: " + errno_text(err));
  return data;
}

std::vector<uint8_t> read_file(const std::string& path) {
  // Pictures above 2 GiB are beyond every codec's 32-bit lengths.
  constexpr size_t kMax = size_t{INT_MAX};
  std::vector<uint8_t> data = read_head(path, kMax + 1);
  if (data.size() > kMax) throw Failure(path, "file too large");
  return data;
}

}  // namespace rp::cli
