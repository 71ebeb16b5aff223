// ridgepak decode IN.wsq OUT
#include <memory>

#include "cli/commands.h"
#include "cli/convert.h"

namespace rp::cli {

Command add_decode_command(CLI::App& app) {
  struct Args {
    std::string in, out;
    WriteOptions write;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("decode", "Decompress a WSQ file into another picture format");
  cmd->add_option("IN", args->in, "WSQ file")->required();
  cmd->add_option("OUT", args->out, "picture to write; its extension chooses the format")->required();
  add_format_option(*cmd, args->write.format);
  add_force_option(*cmd, args->write.force);
  cmd->footer(
      "The output records the stream's resolution where its format can.\n"
      "Example: ridgepak decode scan.wsq scan.png");
  return {cmd, [args] {
            const Format& format = choose_output_format(args->out, args->write.format);
            convert_file(args->in, args->out, format, args->write, /*wsq_only=*/true);
            return 0;
          }};
}

}  // namespace rp::cli
