// ridgepak convert IN OUT
#include <memory>

#include "cli/commands.h"
#include "cli/convert.h"

namespace rp::cli {

Command add_convert_command(CLI::App& app) {
  struct Args {
    std::string in, out;
    WriteOptions write;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("convert", "Convert a picture from any supported format to any other");
  cmd->add_option("IN", args->in, "picture to read")->required();
  cmd->add_option("OUT", args->out, "picture to write; its extension chooses the format")->required();
  add_format_option(*cmd, args->write.format);
  add_encode_options(*cmd, args->write.encode);
  add_force_option(*cmd, args->write.force);
  cmd->footer(
      "Pictures become 8-bit gray on the way. The WSQ options apply when the output is WSQ.\n"
      "Example: ridgepak convert scan.tif scan.png");
  return {cmd, [args] {
            const Format& format = choose_output_format(args->out, args->write.format);
            convert_file(args->in, args->out, format, args->write);
            return 0;
          }};
}

}  // namespace rp::cli
