// Standard error, shared by error lines, the library's diagnostics (with -v) and the batch
// progress bar. Every write goes through here so that lines never interleave and the
// status line is cleared before a line is printed and drawn again after it.
#pragma once

#include <string>

namespace rp::cli {

// Whether -v was given: the library's diagnostics and the tool's notes are shown.
bool verbose();
void set_verbose(bool on);

bool stderr_is_terminal();
// Columns of the terminal on standard error (80 when unknown).
int terminal_columns();

// Prints one line (a newline is added).
void print_line(const std::string& line);
// Prints text as it is (library diagnostics carry their own newlines).
void print_raw(const std::string& text);
// Prints a note only with -v.
void note(const std::string& line);

// The status line kept at the bottom of a terminal; empty removes it.
void set_status(const std::string& line);

}  // namespace rp::cli
