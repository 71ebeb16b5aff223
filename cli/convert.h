// The conversion every picture command shares: load any picture, write it in any format the
// library writes, through an atomic output (or standard output for "-").
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/formats.h"
#include "cli/library.h"

namespace rp::cli {

inline constexpr double kDefaultBitrate = 0.75;
// The resolution a WSQ stream records when neither --ppi nor the picture gives one.
inline constexpr int32_t kDefaultPpi = 500;

// What a WSQ output is encoded with. Unset values take the defaults, or for the resolution
// the picture's own when it records one.
struct EncodeOptions {
  std::optional<double> bitrate;
  std::optional<int32_t> ppi;
  std::optional<std::string> comment;
  std::optional<int64_t> target_size;  // bytes: the rate is searched to fit
};

// How the input is read.
struct ReadOptions {
  std::optional<int32_t> page;  // from 1
  bool auto_orient = false;     // turn pixels upright by the recorded orientation
};

struct WriteOptions {
  EncodeOptions encode;
  ReadOptions read;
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

// --bitrate, --target-size, --ppi, --comment.
void add_encode_options(CLI::App& command, EncodeOptions& options);
// --page, --auto-orient.
void add_read_options(CLI::App& command, ReadOptions& options);
// --format NAME (checked against the format table); the help names the formats after `help`.
void add_format_option(CLI::App& command, std::optional<std::string>& format,
                       const std::string& help = "output format, when the output's name has no extension (or is -)");
// --force.
void add_force_option(CLI::App& command, bool& force);

// The format to write: --format when given, else the extension of `out`. A usage Failure
// when neither names a format the library writes, when both name different formats (a file
// is never written in a format other than its name says), or when `out` is standard output
// and --format is missing.
const Format& choose_output_format(const std::string& out, const std::optional<std::string>& format);
// For commands that write one format only (encode: WSQ): a usage Failure when the name of
// `out` says another.
void check_output_name(const std::string& out, const Format& format, const std::string& hint);

// Reads `in` with the read options: the page asked for, upright when asked, with a warning
// for a further page or orientation that is left alone.
Picture read_picture(const std::string& in, const ReadOptions& options);

// The WSQ stream of a picture: the resolution is --ppi, else the picture's own, else 500
// (a note under -v); with a target size the rate is searched.
std::vector<uint8_t> encode_picture(const Picture& picture, const EncodeOptions& options,
                                    const std::string& in, const std::string& out);

// Writes a picture under `out` whole or not at all.
void write_picture(const Picture& picture, const std::string& in, const std::string& out,
                   const Format& format, const WriteOptions& options);

// Loads `in` and writes it to `out`. With wsq_only, `in` must be a WSQ stream.
void convert_file(const std::string& in, const std::string& out, const Format& format,
                  const WriteOptions& options, bool wsq_only = false);

// Turns pixels upright by an EXIF/TIFF orientation (1..8; others leave them).
void apply_orientation(Picture& picture, int32_t orientation);

}  // namespace rp::cli
