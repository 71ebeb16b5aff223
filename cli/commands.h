// The commands of the tool. Each adds its subcommand to the application and returns what
// runs it; a Failure thrown by a command becomes its error line and exit status.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace rp::cli {

struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

Command add_encode_command(CLI::App& app);
Command add_decode_command(CLI::App& app);
Command add_convert_command(CLI::App& app);
Command add_info_command(CLI::App& app);
Command add_compare_command(CLI::App& app);
Command add_type8_command(CLI::App& app);
Command add_batch_command(CLI::App& app);
Command add_nist_command(CLI::App& app);

// Builds the whole command line (the tests parse with it too) and runs it: the exit status.
int run_tool(int argc, const char* const* argv);

}  // namespace rp::cli
