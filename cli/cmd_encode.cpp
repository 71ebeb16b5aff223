// ridgepak encode IN OUT.wsq
#include <memory>

#include "cli/commands.h"
#include "cli/convert.h"

namespace rp::cli {

Command add_encode_command(CLI::App& app) {
  struct Args {
    std::string in, out;
    WriteOptions write;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("encode", "Compress a picture into a WSQ file");
  cmd->add_option("IN", args->in, "picture to compress: any format the library reads, gray or colour")
      ->required();
  cmd->add_option("OUT", args->out, "WSQ file to write")->required();
  add_encode_options(*cmd, args->write.encode);
  add_force_option(*cmd, args->write.force);
  cmd->footer(
      "Colour pictures are converted to gray with the library's luminance rule.\n"
      "Example: ridgepak encode scan.png scan.wsq --bitrate 2.25");
  return {cmd, [args] {
            convert_file(args->in, args->out, wsq_format(), args->write);
            return 0;
          }};
}

}  // namespace rp::cli
