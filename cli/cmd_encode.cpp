// ridgepak encode IN OUT.wsq
#include <memory>

#include "cli/commands.h"
#include "cli/convert.h"

namespace rp::cli {

Command add_encode_command(CLI::App& app) {
  auto args = std::make_shared<InOutArgs>();
  CLI::App* cmd = add_in_out_command(app, "encode", "Compress a picture into a WSQ file", *args,
                                     "picture to compress: any format the library reads, gray or colour",
                                     "WSQ file to write");
  add_encode_options(*cmd, args->write.encode);
  cmd->footer(
      "Colour pictures are converted to gray with the library's luminance rule.\n"
      "Example: ridgepak encode scan.png scan.wsq --bitrate 2.25");
  return {cmd, [args] {
            convert_file(args->in, args->out, wsq_format(), args->write);
            return 0;
          }};
}

}  // namespace rp::cli
