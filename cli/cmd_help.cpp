// ridgepak help [COMMAND [SUBCOMMAND]]: the same text as 'ridgepak COMMAND --help'. Also
// puts the tool-wide -v in every command's help, since it is read before or after the
// command's name. Registered after every other command, so that it sees them all.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/failure.h"

namespace rp::cli {
namespace {

// Every command below app (not app itself), depth first.
void each_command(CLI::App& app, const std::function<void(CLI::App&)>& visit) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    visit(*sub);
    each_command(*sub, visit);
  }
}

}  // namespace

Command add_help_command(CLI::App& app) {
  auto words = std::make_shared<std::vector<std::string>>();

  CLI::App* cmd = app.add_subcommand("help", "Show the help of the tool or of a command");
  cmd->add_option("COMMAND", *words, "a command and its subcommand, e.g. 'type8 encode'");
  cmd->footer("Example: ridgepak help batch encode");

  if (const CLI::Option* verbose = app.get_option_no_throw("--verbose")) {
    const std::string line = "-v, --verbose (before or after the command): " + verbose->get_description();
    each_command(app, [line](CLI::App& sub) { sub.footer([line] { return line; }); });
  }
  return {cmd, [&app, words] {
            CLI::App* shown = &app;
            std::string path = app.get_name();  // the names up to and including shown
            for (const std::string& word : *words) {
              CLI::App* sub = nullptr;
              for (CLI::App* s : shown->get_subcommands([](CLI::App*) { return true; }))
                if (s->get_name() == word) sub = s;
              path += " " + word;
              if (!sub) {
                print_line("ridgepak: unknown command '" + path.substr(app.get_name().size() + 1) +
                           "' (see 'ridgepak help')");
                return kExitUsage;
              }
              shown = sub;
            }
            // The formatter directly: App::help() would follow the parsed 'help' command.
            std::cout << shown->get_formatter()->make_help(shown, path, CLI::AppFormatMode::Normal);
            return kExitOk;
          }};
}

}  // namespace rp::cli
