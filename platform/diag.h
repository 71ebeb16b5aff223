// Diagnostics and message boxes: the two ways the library speaks to a person.
//
// Every "ERROR : ..." line of the codecs goes through diag(); every message box of the file
// paths goes through message_box(). Both write one line to standard error by default and can
// be redirected by the host (the exported SetDiagnosticHandler / SetMessageBoxHandler), which
// is how the tests capture exact texts.
#pragma once

#include <cstdint>

namespace rp::platform {

// Formats one diagnostic text (it carries its own "\n") and hands it to the handler; the
// default handler writes it to standard error and flushes.
void diag(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Same, for the few messages that go to standard output by default.
void diag_stdout(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

using DiagHandler = void (*)(const char* text, void* user);
// A null handler restores the default.
void set_diag_handler(DiagHandler handler, void* user);

enum class Icon : int32_t { None = 0, Error = 1, Information = 2, Warning = 3 };

void message_box(const char* caption, const char* text, Icon icon);

using MessageBoxHandler = void (*)(const char* caption, const char* text, int32_t icon,
                                   void* user);
void set_message_box_handler(MessageBoxHandler handler, void* user);

}  // namespace rp::platform
