/*
 * Wraps file access by UTF-16 name on a POSIX system. Names are converted to UTF-8 by
 * utf16_to_utf8 (utf8_to_utf16 goes the other way), and malformed input is replaced by U+FFFD
 * rather than refused. open_file refuses folders; read_whole_file and write_whole_file build on it
 * to move whole files with a status. replace_file_whole writes a new file beside the link-resolved
 * target, syncs it and renames it into place. It reports failures in words built by
 * system_error_text and folder_of.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace rp::platform {

std::u16string utf8_to_utf16(const char* utf8) {
  std::u16string out;
  if (!utf8) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  constexpr char32_t kReplacement = 0xFFFD;
  while (*s) {
    const unsigned char c = *s;
    char32_t cp;
    int extra;
    char32_t min;
    // Each lead byte sets the number of continuation bytes and the lowest code point that length
    // may encode: 0xC3 starts a two-byte sequence with a minimum of 0x80.
    if (c < 0x80) {
      cp = c;
      extra = 0;
      min = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
      min = 0x10000;
    } else {
      // A continuation byte without a lead, or a lead byte no sequence starts with.
      out.push_back(kReplacement);
      ++s;
      continue;
    }
    ++s;
    bool malformed = false;
    for (int i = 0; i < extra; ++i) {
      if ((*s & 0xC0) != 0x80) {  // also stops at the terminating zero
        malformed = true;
        break;
      }
      // Worked example: C3 A9 gives (0x03 << 6) | 0x29, which is U+00E9.
      cp = (cp << 6) | (*s & 0x3F);
      ++s;
    }
    // Overlong forms such as C0 80, surrogate code points and values past U+10FFFF each become one
    // U+FFFD. A malformed sequence consumes only the bytes read before the bad one.
    if (malformed || cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      out.push_back(kReplacement);
    } else if (cp > 0xFFFF) {
      // Above U+FFFF a surrogate pair is written: U+1F600 gives 0xD83D 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(const std::u16string& utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // A high surrogate followed by a low one joins into one code point: 0xD83D 0xDE00 gives
    // U+1F600 and skips the second unit.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

File open_file(const std::u16string& name, const char* mode) {
  const std::string path = utf16_to_utf8(name);
  // An empty name is refused without calling fopen.
  if (path.empty()) return nullptr;
  File f(std::fopen(path.c_str(), mode));
  // A folder opens for reading here but is no file: refuse it as a name that cannot be opened.
  struct stat st;
  if (f && fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return f;
}

ReadStatus read_whole_file(const std::u16string& name, std::vector<uint8_t>& data,
                           uint64_t max_bytes) {
  data.clear();
  File f = open_file(name, "rb");
  if (!f) return ReadStatus::OpenFailed;
  // The size comes from seeking to the end, so a stream that cannot seek, or reports a negative
  // position, counts as a short read.
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return ReadStatus::ShortRead;
  const long size = std::ftell(f.get());
  if (size < 0) return ReadStatus::ShortRead;
  // Checked before resizing, so an oversized file allocates nothing.
  if (static_cast<uint64_t>(size) > max_bytes) return ReadStatus::TooLarge;
  std::rewind(f.get());
  data.resize(static_cast<size_t>(size));
  // A file that shrank after its size was taken reads short, and data is cleared.
  if (size > 0 && std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
    data.clear();
    return ReadStatus::ShortRead;
  }
  return ReadStatus::Ok;
}

WriteStatus write_whole_file(const std::u16string& name, const void* data, size_t size) {
  File f = open_file(name, "wb");
  if (!f) return WriteStatus::OpenFailed;
  if (size > 0 && std::fwrite(data, 1, size, f.get()) != size) return WriteStatus::ShortWrite;
  // fclose is checked because buffered bytes may fail only when flushed; release hands the stream
  // over so File no longer holds it.
  if (std::fclose(f.release()) != 0) return WriteStatus::ShortWrite;
  return WriteStatus::Ok;
}

namespace {

// Where a write to `path` lands: the file a symbolic link points to (followed link by link,
// relative targets taken from the link's folder), else the path itself.
std::string write_target(std::string path) {
  // At most 40 links are followed; a longer chain or a loop leaves the path reached after the last
  // hop.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // st_size gives a link's target length; a size of 0 falls back to PATH_MAX. The extra byte
    // shows when readlink truncated the target.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) return path;
    link.resize(static_cast<size_t>(n));
    // A relative target is resolved against the link's folder: link "a/b" pointing to "c" becomes
    // "a/c". A link path without a slash keeps its target as it is.
    if (link.empty() || link[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    }
    path = std::move(link);
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Worked examples: "/x" gives "/", "a/b/c" gives "a/b", and "c" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string system_error_text(int error) {
  char buf[256];
  // The GNU form returns the text (maybe not in buf); the XSI form fills buf.
  auto text = [&](auto r) -> std::string {
    // A failure in either form falls back to "error" followed by the number.
    if constexpr (std::is_same_v<decltype(r), int>) return r == 0 ? buf : "error " + std::to_string(error);
    else return r ? r : "error " + std::to_string(error);
  };
  return text(strerror_r(error, buf, sizeof buf));
}

std::string open_failure_text(const std::u16string& name, int error) {
  struct stat st;
  // A folder is reported as such whatever the open error was; otherwise an error of 0 gives a
  // generic text.
  if (stat(utf16_to_utf8(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "is a folder";
  return error ? system_error_text(error) : "cannot be opened";
}

WriteStatus replace_file_whole(const std::string& utf8_name, const void* data, size_t size,
                               std::string& reason) {
  reason.clear();
  if (utf8_name.empty()) {
    reason = "empty file name";
    return WriteStatus::OpenFailed;
  }
  // Links are resolved first, so the rename replaces the file the link points to and the link
  // itself stays.
  const std::string target = write_target(utf8_name);
  struct stat existing;
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    reason = "is a folder";
    return WriteStatus::OpenFailed;
  }
  // A unique name in the target's folder: the rename then stays on one file system.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  // O_EXCL makes creation fail on an existing name. Only that case moves on to the next counter,
  // up to 100 times; any other error stops at once. A name looks like "out.nist.tmp-123-0".
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    reason = "cannot create a file in " + folder_of(target) + ": " + system_error_text(errno);
    return WriteStatus::OpenFailed;
  }
  // An existing file keeps its permission bits.
  if (exists) (void)fchmod(fd, existing.st_mode & 07777);
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  int error = 0;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    // An interrupted write is retried; a write of zero bytes counts as EIO, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data is synced before the rename, so the name is moved onto content already on disk.
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  // rename replaces the target in one step; until it succeeds, the target keeps its old content.
  if (!error && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    // On any failure the temporary file is removed and the target is left as it was.
    unlink(temp.c_str());
    reason = "cannot write " + target + ": " + system_error_text(error);
    return WriteStatus::ShortWrite;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder is best effort: if it cannot be opened or synced, the result is still Ok.
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  return WriteStatus::Ok;
}

}  // namespace rp::platform
