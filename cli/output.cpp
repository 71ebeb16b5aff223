#include "cli/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "cli/failure.h"

namespace rp::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char kTempPrefix[] = ".ridgepak-";
constexpr size_t kTempRandom = 6;  // the XXXXXX of mkstemps

// Temporary names under way, for the interrupt handler. A fixed table of pointers: the
// handler may only read them and call unlink. Outputs beyond its size are simply not
// cleaned up on interrupt (a later run sweeps them).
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

// When this run started: temporaries changed before it cannot be this run's own.
const timespec& run_start() {
  static const timespec start = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
  }();
  return start;
}

bool before_run(const timespec& t) {
  const timespec& s = run_start();
  return t.tv_sec < s.tv_sec || (t.tv_sec == s.tv_sec && t.tv_nsec < s.tv_nsec);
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

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Flushes a folder's entries (a rename is durable only once its folder is).
void sync_folder(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string folder_of(const std::string& path) {
  const fs::path dir = fs::path(path).parent_path();
  return dir.empty() ? std::string(".") : dir.string();
}

// The file a forced write replaces: the final target of a chain of symbolic links (a
// dangling link names the file to create).
std::string resolve_links(const std::string& path) {
  fs::path p(path);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) return p.string();
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  throw Failure(path, "too many levels of symbolic links");
}

// Copies what fd holds over the file at `target`, in place (its inode, links, mode and
// owner stay), and flushes it.
void write_through(int fd, const std::string& target, const std::string& report) {
  const int out = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    throw Failure(report, "cannot write: " + errno_text(err));
  }
  bool good = lseek(fd, 0, SEEK_SET) == 0;
  uint8_t buf[1 << 16];
  while (good) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      good = n == 0;
      break;
    }
    good = write_all(out, buf, static_cast<size_t>(n));
  }
  const int err = errno;
  good = good && fsync(out) == 0;
  if (close(out) != 0) good = false;
  if (!good) throw Failure(report, "cannot write: " + errno_text(err ? err : errno));
}

// Standard input, read once and kept: the commands peek at it and then read it whole.
struct StdinCache {
  std::mutex lock;
  std::optional<std::vector<uint8_t>> data;
};
StdinCache& stdin_cache() {
  static StdinCache c;
  return c;
}

const std::vector<uint8_t>& read_stdin() {
  StdinCache& c = stdin_cache();
  std::lock_guard<std::mutex> g(c.lock);
  if (!c.data) {
    std::vector<uint8_t> data;
    uint8_t buf[1 << 16];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        throw Failure("-", "cannot read standard input: " + errno_text(err));
      }
      if (n == 0) break;
      // Pictures above 2 GiB are beyond every codec's 32-bit lengths.
      if (data.size() + static_cast<size_t>(n) > size_t{INT_MAX}) throw Failure("-", "standard input too large");
      data.insert(data.end(), buf, buf + n);
    }
    c.data = std::move(data);
  }
  return *c.data;
}

}  // namespace

void install_interrupt_cleanup() {
  file_creation_mode();  // reads the umask now, while one thread runs
  run_start();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_die;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

void check_writable(const std::string& path, bool force) {
  if (is_stdio(path)) return;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::exists(st) && !fs::is_symlink(st)) return;
  if (fs::is_directory(fs::status(path, ec))) throw Failure(path, "is a folder");
  if (!force) throw Failure(path, "already exists (use --force to overwrite it)");
}

bool is_temporary_name(const std::string& name) {
  const size_t n = sizeof kTempPrefix - 1;
  if (name.size() < n + kTempRandom || name.compare(0, n, kTempPrefix) != 0) return false;
  for (size_t i = n; i < n + kTempRandom; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return name.size() == n + kTempRandom || name[n + kTempRandom] == '.';
}

int sweep_stale_temporaries(const std::string& dir) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> g(lock);
    std::error_code ec;
    const fs::path key = fs::weakly_canonical(dir, ec);
    if (!swept.insert(ec ? dir : key.string()).second) return 0;
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;
  DIR* d = fdopendir(dfd);
  if (!d) {
    close(dfd);
    return 0;
  }
  int removed = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (!is_temporary_name(name)) continue;
    const int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Ours, a plain file, older than this run, and locked by no living run.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && before_run(st.st_mtim) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (unlinkat(dfd, name.c_str(), 0) == 0) ++removed;
    }
    close(fd);
  }
  closedir(d);
  return removed;
}

AtomicOutput::AtomicOutput(std::string path, const std::string& suffix, bool force)
    : path_(std::move(path)), force_(force) {
  check_writable(path_, force_);
  target_ = force_ ? resolve_links(path_) : path_;
  const std::string dir = folder_of(target_);
  sweep_stale_temporaries(dir);
  std::string name = (fs::path(dir) / (kTempPrefix + std::string(kTempRandom, 'X') + suffix)).string();
  const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    const int err = errno;
    throw Failure(path_, "cannot create a file in " + dir + ": " + errno_text(err));
  }
  // The lock tells a later run's sweep that this temporary is in use.
  flock(fd, LOCK_EX | LOCK_NB);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fd_ = fd;
  temp_ = std::move(name);
  slot_ = claim_slot(temp_.c_str());
}

AtomicOutput::~AtomicOutput() {
  release_slot(slot_);
  if (!committed_) unlink(temp_.c_str());
  if (fd_ >= 0) close(fd_);
}

void AtomicOutput::write(const std::vector<uint8_t>& bytes) {
  if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0 || !write_all(fd_, bytes.data(), bytes.size())) {
    const int err = errno;
    throw Failure(path_, "cannot write: " + errno_text(err));
  }
}

void AtomicOutput::commit() {
  if (fsync(fd_) != 0) {
    const int err = errno;
    throw Failure(path_, "cannot write: " + errno_text(err));
  }
  struct stat old {};
  const bool replacing = force_ && lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing && old.st_nlink > 1) {
    write_through(fd_, target_, path_);
    unlink(temp_.c_str());
    committed_ = true;
    return;
  }
  if (replacing) {
    mode_t mode = old.st_mode & 07777;
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Not the owner's to give: keep at least the group, else let no group or other
      // user read what only the owner and the group could before.
      if (fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) mode &= ~static_cast<mode_t>(070);
      mode &= ~static_cast<mode_t>(06000);
    }
    fchmod(fd_, mode);
  } else {
    // mkstemps made the file readable by its owner only; new outputs get the usual mode.
    fchmod(fd_, file_creation_mode());
  }
  const int rc = force_ ? std::rename(temp_.c_str(), target_.c_str())
                        : rename_noreplace(temp_.c_str(), target_.c_str());
  if (rc != 0) {
    const int err = errno;
    if (err == EEXIST) throw Failure(path_, "already exists (use --force to overwrite it)");
    throw Failure(path_, "cannot write: " + errno_text(err));
  }
  committed_ = true;
  sync_folder(folder_of(target_));
}

void write_output(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
                  const std::string& suffix) {
  if (is_stdio(path)) {
    if (!write_all(STDOUT_FILENO, bytes.data(), bytes.size())) {
      const int err = errno;
      throw Failure("-", "cannot write standard output: " + errno_text(err));
    }
    return;
  }
  AtomicOutput file(path, suffix, force);
  file.write(bytes);
  file.commit();
}

std::vector<uint8_t> read_head(const std::string& path, size_t n) {
  if (is_stdio(path)) {
    const std::vector<uint8_t>& all = read_stdin();
    return std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
  }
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
  if (is_stdio(path)) return read_stdin();
  // Pictures above 2 GiB are beyond every codec's 32-bit lengths.
  constexpr size_t kMax = size_t{INT_MAX};
  std::vector<uint8_t> data = read_head(path, kMax + 1);
  if (data.size() > kMax) throw Failure(path, "file too large");
  return data;
}

}  // namespace rp::cli
