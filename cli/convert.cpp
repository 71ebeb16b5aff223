#include "cli/convert.h"

#include <cmath>
#include <cstdlib>

#include "cli/console.h"
#include "cli/failure.h"
#include "cli/output.h"

namespace rp::cli {

namespace {

// A validator with no text in the help; `accepts` says whether a value is good, and a bad
// one is reported as "bad WHAT 'VALUE': HINT".
CLI::Validator checked(bool (*accepts)(const char* text), std::string what, std::string hint) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        return accepts(text.c_str()) ? std::string() : "bad " + what + " '" + text + "': " + hint;
      },
      "");
}

bool good_bitrate(const char* text) {
  char* end = nullptr;
  const double r = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(r) && r > 0 && r < 8;
}

bool good_ppi(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && v >= 1 && v <= 1000000;
}

}  // namespace

CLI::App* add_in_out_command(CLI::App& app, const char* name, const char* description,
                             InOutArgs& args, const char* in_help, const char* out_help) {
  CLI::App* cmd = app.add_subcommand(name, description);
  cmd->add_option("IN", args.in, in_help)->required();
  cmd->add_option("OUT", args.out, out_help)->required();
  add_force_option(*cmd, args.write.force);
  return cmd;
}

void add_encode_options(CLI::App& command, EncodeOptions& options) {
  command
      .add_option("--bitrate", options.bitrate,
                  "WSQ bit rate in bits per pixel, above 0 and below 8 (default 0.75)")
      ->type_name("R")
      ->check(checked(good_bitrate, "bit rate", "give a number of bits per pixel above 0 and below 8"));
  command
      .add_option("--ppi", options.ppi,
                  "resolution recorded in the WSQ stream (default: the picture's own, else 500)")
      ->type_name("N")
      ->check(checked(good_ppi, "resolution", "give a whole number of pixels per inch from 1 to 1000000"));
  command.add_option("--comment", options.comment, "comment stored in the WSQ stream")
      ->type_name("TEXT");
}

void add_format_option(CLI::App& command, std::optional<std::string>& format, const std::string& help) {
  command
      .add_option("--format", format, help + ": " + writable_format_names())
      ->type_name("NAME")
      ->check(CLI::Validator(
          [](std::string& name) -> std::string {
            if (!format_by_name(name)) {
              return "unknown format '" + name + "' (formats: " + writable_format_names() + ")";
            }
            return {};
          },
          ""));
}

void add_force_option(CLI::App& command, bool& force) {
  command.add_flag("-f,--force", force, "overwrite existing output files");
}

const Format& choose_output_format(const std::string& out, const std::optional<std::string>& format) {
  const Format* f = format ? format_by_name(*format) : format_by_extension(out);
  if (!f) {
    throw Failure(out, "cannot tell the output format from the name (use --format: " +
                           writable_format_names() + ")",
                  kExitUsage);
  }
  if (!f->writable) {
    throw Failure(out, std::string("the library does not write ") + f->description, kExitUsage);
  }
  return *f;
}

void write_picture(const Picture& picture, const std::string& out, const Format& format,
                   const WriteOptions& options) {
  if (format.code == wsq_format().code) {
    const EncodeOptions& e = options.encode;
    const int32_t ppi = e.ppi ? *e.ppi : picture.ppi > 0 ? picture.ppi : kDefaultPpi;
    const std::vector<uint8_t> stream =
        encode_wsq(picture, e.bitrate.value_or(kDefaultBitrate), ppi,
                   e.comment ? e.comment->c_str() : nullptr, out);
    AtomicOutput file(out, format.extension, options.force);
    file.write(stream);
    file.commit();
    return;
  }
  AtomicOutput file(out, format.extension, options.force);
  save_picture(picture, file.temp_path(), format.code, out);
  file.commit();
}

void convert_file(const std::string& in, const std::string& out, const Format& format,
                  const WriteOptions& options, bool wsq_only) {
  check_writable(out, options.force);  // before the work, not after it
  if (wsq_only && !looks_like_wsq(read_head(in, 2))) throw Failure(in, "not a WSQ file");
  const Picture picture = load_picture(in);
  write_picture(picture, out, format, options);
  note(in + " -> " + out + " (" + format.name + ", " + std::to_string(picture.width) + " x " +
       std::to_string(picture.height) + ")");
}

}  // namespace rp::cli
