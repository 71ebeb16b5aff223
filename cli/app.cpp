#include <functional>
#include <iostream>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/failure.h"
#include "cli/library.h"
#include "cli/output.h"

namespace rp::cli {

int run_tool(int argc, const char* const* argv) {
  CLI::App app("ridgepak: WSQ fingerprint images and NIST Type-8 fields, to and from common picture formats",
               "ridgepak");
  app.set_version_flag("--version", std::string("ridgepak ") + RIDGEPAK_VERSION);
  bool verbose_flag = false;
  app.add_flag("-v,--verbose", verbose_flag, "tell what is done, with the library's own diagnostics");
  // -v and --help work after a command's name too.
  app.fallthrough();
  app.require_subcommand(1);
  app.footer("Run 'ridgepak help COMMAND' or 'ridgepak COMMAND --help' for a command's options.");

  const std::vector<Command> commands{
      add_encode_command(app), add_decode_command(app),  add_convert_command(app), add_info_command(app),
      add_compare_command(app), add_type8_command(app), add_batch_command(app),
      add_nist_command(app), add_help_command(app)};

  // Every command's help shows -v too (it works before or after the command's name).
  std::function<void(CLI::App*)> add_verbose = [&](CLI::App* parent) {
    for (CLI::App* sub : parent->get_subcommands([](CLI::App*) { return true; })) {
      sub->add_flag("-v,--verbose", verbose_flag, "tell what is done, with the library's own diagnostics");
      add_verbose(sub);
    }
  };
  add_verbose(&app);

  // The first word that is not an option names the command.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    bool known = false;
    for (const Command& c : commands) known = known || c.app->get_name() == argv[i];
    if (!known) {
      print_line(std::string("ridgepak: unknown command '") + argv[i] + "' (see 'ridgepak --help')");
      return kExitUsage;
    }
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // A command's --help arrives here as CallForHelp thrown from within the subcommand.
    if (e.get_exit_code() == 0) return app.exit(e);
    // Point at the help of the command that was being read.
    std::string command = "ridgepak";
    for (const CLI::App* sub = &app; sub;) {
      const auto parsed = sub->get_subcommands();
      sub = parsed.empty() ? nullptr : parsed.front();
      if (sub) command += " " + sub->get_name();
    }
    print_line(std::string("ridgepak: ") + e.what() + " (see '" + command + " --help')");
    return kExitUsage;
  }

  set_verbose(verbose_flag);
  install_library_hooks();
  install_interrupt_cleanup();
  for (const Command& c : commands) {
    if (!c.app->parsed()) continue;
    try {
      return c.run();
    } catch (const Failure& f) {
      std::cout.flush();
      print_line(f.line());
      return f.status();
    } catch (const std::exception& e) {
      print_line(std::string("ridgepak: ") + e.what());
      return kExitFailure;
    }
  }
  return kExitUsage;
}

}  // namespace rp::cli
