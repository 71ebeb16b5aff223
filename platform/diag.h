// Diagnostics and message boxes: the two ways the library speaks to a person.
//
// Every "ERROR : ..." line of the codecs goes through diag(); every message box of the file
// paths goes through message_box(). Both write one line to standard error by default and can
// be redirected by the host (the exported SetDiagnosticHandler / SetMessageBoxHandler), which
// is how the tests capture exact texts.
#pragma once

#include <cstdint>
#include <string>

namespace rp::platform {

// Formats one diagnostic text (it carries its own "\n") and hands it to the handler; the
// default handler writes it to standard error and flushes.
void diag(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Same, for the few messages that go to standard output by default.
void diag_stdout(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

using DiagHandler = void (*)(const char* text, void* user);
// A null handler restores the default.
void set_diag_handler(DiagHandler handler, void* user);

// A per-thread capture. While one is alive on a thread, the diagnostics that thread prints go
// into it instead of the process-wide handler, and the messages the picture libraries give
// while that thread runs them are kept beside them; other threads are not affected. Captures
// nest: the innermost one receives. Used by calls that report their own failures (the
// reentrant rp_ functions) so that two threads never read each other's reasons.
class DiagCapture {
 public:
  DiagCapture();
  ~DiagCapture();
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  // The diagnostic texts, as printed (each carries its "\n").
  const std::string& diagnostics() const { return diagnostics_; }
  // The picture libraries' messages, one a line, each as "library: text".
  const std::string& library_messages() const { return library_messages_; }

 private:
  friend void deliver(const std::string&, bool);
  friend void library_message(const char*, const char*);
  DiagCapture* outer_;
  std::string diagnostics_;
  std::string library_messages_;
};

// An error message of a picture library (libpng, libtiff, ...): kept by the calling thread's
// capture, dropped when there is none (the classic paths stay silent about them).
void library_message(const char* library, const char* text);

enum class Icon : int32_t { None = 0, Error = 1, Information = 2, Warning = 3 };

void message_box(const char* caption, const char* text, Icon icon);

using MessageBoxHandler = void (*)(const char* caption, const char* text, int32_t icon,
                                   void* user);
void set_message_box_handler(MessageBoxHandler handler, void* user);

}  // namespace rp::platform
