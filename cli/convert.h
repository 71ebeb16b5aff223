// The conversion every picture command shares: load any picture, write it in any format the
// library writes, through an atomic output.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/formats.h"
#include "cli/library.h"

namespace rp::cli {

inline constexpr double kDefaultBitrate = 0.75;
inline constexpr int32_t kDefaultPpi = 500;
// What the library's loader reports for a picture that records no resolution.
inline constexpr int32_t kLibraryUnknownPpi = 96;

// What a WSQ output is encoded with. Unset values take the defaults, or for the resolution
// the picture's own when it records one.
struct EncodeOptions {
  std::optional<double> bitrate;
  std::optional<int32_t> ppi;
  std::optional<std::string> comment;
};

struct WriteOptions {
  EncodeOptions encode;
  std::optional<std::string> format;  // --format; else the output's extension decides
  bool force = false;
};

// The arguments of the one-picture commands.
struct InOutArgs {
  std::string in, out;
  WriteOptions write;
};
// Adds a command taking IN and OUT, with --force.
CLI::App* add_in_out_command(CLI::App& app, const char* name, const char* description,
                             InOutArgs& args, const char* in_help, const char* out_help);

// --bitrate, --ppi, --comment.
void add_encode_options(CLI::App& command, EncodeOptions& options);
// --format NAME (checked against the format table); the help names the formats after `help`.
void add_format_option(CLI::App& command, std::optional<std::string>& format,
                       const std::string& help = "output format, instead of the output's extension");
// --force.
void add_force_option(CLI::App& command, bool& force);

// The format to write: --format when given, else the extension of `out`. A usage Failure
// when neither names a format the library writes.
const Format& choose_output_format(const std::string& out, const std::optional<std::string>& format);

// Writes a picture under `out` whole or not at all.
void write_picture(const Picture& picture, const std::string& out, const Format& format,
                   const WriteOptions& options);

// Loads `in` and writes it to `out`. With wsq_only, `in` must be a WSQ stream.
void convert_file(const std::string& in, const std::string& out, const Format& format,
                  const WriteOptions& options, bool wsq_only = false);

}  // namespace rp::cli
