/*
 * Routes diagnostic text and message boxes to whichever sink applies. diag and diag_stdout format
 * printf-style text and pass it to emit. emit prefers the calling thread's innermost DiagCapture,
 * then the process-wide handler, then the given standard stream. Captures form a per-thread stack
 * through t_capture and outer_, so they must end in reverse order of creation on the same thread.
 * Handlers and their user pointers share one mutex-guarded Sinks object; they are read under the
 * lock but called outside it.
 */
#include "platform/diag.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace rp::platform {

// Declared here so that emit, inside the anonymous namespace, can call this friend of DiagCapture.
void deliver(const std::string& text, bool from_library);

namespace {

struct Sinks {
  std::mutex lock;
  DiagHandler diag = nullptr;
  void* diag_user = nullptr;
  MessageBoxHandler box = nullptr;
  void* box_user = nullptr;
};

// A function-local static, created on first use.
Sinks& sinks() {
  static Sinks s;
  return s;
}

// Formats into a 512-byte stack buffer first. vsnprintf reports the full length, so a longer text
// is formatted again into a string of that size; the first pass uses a copy because a va_list is
// consumed by use. A 600-character text gives n = 600, a 601-byte string, then a resize to 600
// that drops the terminator.
std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  // A formatting error yields an empty text.
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

thread_local DiagCapture* t_capture = nullptr;

void emit(FILE* fallback, const std::string& text) {
  // A live capture on this thread takes the text, bypassing both the handler and the stream.
  if (t_capture) {
    deliver(text, false);
    return;
  }
  DiagHandler handler;
  void* user;
  {
    std::lock_guard<std::mutex> g(sinks().lock);
    handler = sinks().diag;
    user = sinks().diag_user;
  }
  // The handler runs after the lock is released, so it may call set_diag_handler itself without
  // deadlocking.
  if (handler) {
    handler(text.c_str(), user);
  } else {
    std::fputs(text.c_str(), fallback);
    std::fflush(fallback);
  }
}

}  // namespace

// Hands a text to the calling thread's capture: a diagnostic, or a library message line.
void deliver(const std::string& text, bool from_library) {
  DiagCapture* c = t_capture;
  if (!c) return;
  // Bounded: a codec that repeats itself must not grow the text without end.
  constexpr size_t kMaxKept = 4096;
  std::string& into = from_library ? c->library_messages_ : c->diagnostics_;
  // Appends only up to the 4096-byte cap: with 4000 bytes kept, a 200-byte text adds its first 96
  // bytes, and later texts add nothing.
  if (into.size() < kMaxKept) into.append(text, 0, kMaxKept - into.size());
}

// Pushes this capture on the thread's stack; the destructor restores the outer one.
DiagCapture::DiagCapture() : outer_(t_capture) { t_capture = this; }
DiagCapture::~DiagCapture() { t_capture = outer_; }

void library_message(const char* library, const char* text) {
  if (!t_capture || !text) return;
  std::string line = std::string(library) + ": " + text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  for (char& ch : line)
    if (ch == '\n' || ch == '\r') ch = ' ';
  deliver(line + "\n", true);
}

void diag(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  emit(stderr, text);
}

void diag_stdout(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  emit(stdout, text);
}

void set_diag_handler(DiagHandler handler, void* user) {
  std::lock_guard<std::mutex> g(sinks().lock);
  sinks().diag = handler;
  // Restoring the default also drops the user pointer.
  sinks().diag_user = handler ? user : nullptr;
}

void message_box(const char* caption, const char* text, Icon icon) {
  MessageBoxHandler handler;
  void* user;
  {
    std::lock_guard<std::mutex> g(sinks().lock);
    handler = sinks().box;
    user = sinks().box_user;
  }
  // Without a handler the message becomes one line on standard error, and the icon is not used.
  if (handler) {
    handler(caption, text, static_cast<int32_t>(icon), user);
    return;
  }
  // One line: newlines inside the text would break it apart, so show them as spaces.
  std::string line = std::string(caption) + ": " + text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void set_message_box_handler(MessageBoxHandler handler, void* user) {
  std::lock_guard<std::mutex> g(sinks().lock);
  sinks().box = handler;
  sinks().box_user = handler ? user : nullptr;
}

}  // namespace rp::platform
