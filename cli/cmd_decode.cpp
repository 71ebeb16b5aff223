// ridgepak decode IN.wsq OUT
#include <memory>

#include "cli/commands.h"
#include "cli/convert.h"
#include "cli/failure.h"

namespace rp::cli {

Command add_decode_command(CLI::App& app) {
  auto args = std::make_shared<InOutArgs>();
  CLI::App* cmd = add_in_out_command(app, "decode", "Decompress a WSQ file into another picture format", *args,
                                     "WSQ file, or - for standard input",
                                     "picture to write; its extension chooses the format (- writes standard output, with --format)");
  add_format_option(*cmd, args->write.format);
  cmd->footer(
      "The output records the stream's resolution where its format can.\n"
      "Examples: ridgepak decode scan.wsq scan.png\n"
      "          ridgepak decode - - --format png < scan.wsq > scan.png");
  return {cmd, [args] {
            const Format& format = choose_output_format(args->out, args->write.format);
            // The address comparison catches a WSQ output whether it was chosen by the extension
            // or by --format.
            if (&format == &wsq_format()) {
              throw Failure(args->out, "decode writes other picture formats; to re-encode a WSQ file use convert",
                            kExitUsage);
            }
            // The true argument limits the input to WSQ streams; any other format and the options
            // are passed on unchanged.
            convert_file(args->in, args->out, format, args->write, /*wsq_only=*/true);
            return 0;
          }};
}

}  // namespace rp::cli
