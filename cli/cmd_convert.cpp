// ridgepak convert IN OUT
#include <memory>

#include "cli/commands.h"
#include "cli/convert.h"

namespace rp::cli {

// The options bind into args, which the callback keeps alive through the shared_ptr.
Command add_convert_command(CLI::App& app) {
  auto args = std::make_shared<InOutArgs>();
  CLI::App* cmd = add_in_out_command(app, "convert", "Convert a picture from any supported format to any other", *args,
                                     "picture to read; - reads standard input",
                                     "picture to write; its extension chooses the format (- writes standard output, with --format)");
  add_format_option(*cmd, args->write.format);
  add_encode_options(*cmd, args->write.encode);
  add_read_options(*cmd, args->write.read);
  cmd->footer(
      "Pictures become 8-bit gray on the way. The WSQ options apply when the output is WSQ.\n"
      "A resolution the input records is kept; none stays none, except in WSQ (500).\n"
      "Examples: ridgepak convert scan.tif scan.png\n"
      "          ridgepak convert scan.tif - --format jpeg | viewer -");
  return {cmd, [args] {
            // The output name's extension or --format decides the format, and any readable input
            // is converted to it.
            const Format& format = choose_output_format(args->out, args->write.format);
            convert_file(args->in, args->out, format, args->write);
            return 0;
          }};
}

}  // namespace rp::cli
