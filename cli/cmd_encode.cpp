// ridgepak encode IN OUT.wsq
#include <memory>

#include "cli/commands.h"
#include "cli/convert.h"

namespace rp::cli {

Command add_encode_command(CLI::App& app) {
  auto args = std::make_shared<InOutArgs>();
  CLI::App* cmd = add_in_out_command(app, "encode", "Compress a picture into a WSQ file", *args,
                                     "picture to compress: any format the library reads, gray or colour; - reads standard input",
                                     "WSQ file to write, or - for standard output");
  add_encode_options(*cmd, args->write.encode);
  add_read_options(*cmd, args->write.read);
  cmd->footer(
      "Colour pictures are converted to gray with the library's luminance rule.\n"
      "A picture that records no resolution is recorded as 500 ppi (-v says so).\n"
      "Examples: ridgepak encode scan.png scan.wsq --bitrate 2.25\n"
      "          scanner-tool | ridgepak encode - - > scan.wsq");
  return {cmd, [args] {
            // The output name is checked before anything is read, so a name that is not .wsq fails
            // at once. Encode always writes WSQ.
            check_output_name(args->out, wsq_format(), "name it .wsq, or use convert for other formats");
            // Any picture the library reads can be the input; it is converted to gray on the way.
            convert_file(args->in, args->out, wsq_format(), args->write);
            return 0;
          }};
}

}  // namespace rp::cli
