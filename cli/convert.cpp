/*
 * Wires the options shared by the picture commands into CLI11 and carries one picture from input
 * to output. Each option's text is checked by a small validator that must parse all of it, and
 * choose_output_format reconciles --format with the output's extension. A conversion checks the
 * output first, then reads the picture (page choice, undoing TIFF flips, an optional upright
 * turn). It writes WSQ through encode_picture, which may search the bit rate for a target size,
 * and every other format through the library's saver. Failures carry the file name and an exit
 * status.
 */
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
  // CLI11 takes an empty string as acceptance and any other string as the error; the empty
  // description keeps the validator out of the help. The lambda captures by copy, so what and hint
  // outlive this call.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        return accepts(text.c_str()) ? std::string() : "bad " + what + " '" + text + "': " + hint;
      },
      "");
}

// The whole text must be a finite number strictly between 0 and 8: "0.75x" fails because end stops
// at 'x', and "inf" fails isfinite.
bool good_bitrate(const char* text) {
  char* end = nullptr;
  const double r = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(r) && r > 0 && r < 8;
}

// errno is cleared first because strtoll only sets it on overflow, so "99999999999999999999" fails
// even though it clamps into range. Empty text fails since end stays at text; both bounds are
// inclusive.
bool whole_in(const char* text, long long low, long long high) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && v >= low && v <= high;
}

bool good_ppi(const char* text) { return whole_in(text, 1, 1000000); }
bool good_size(const char* text) { return whole_in(text, 1, INT32_MAX); }
bool good_page(const char* text) { return whole_in(text, 1, 1000000); }

// %g drops trailing zeros: 500.0 prints "500" and 0.01 prints "0.01".
std::string ppi_text(double ppi) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", ppi);
  return buf;
}

// The rates a target size is searched between, and the steps of the search.
constexpr double kLowestRate = 0.01, kHighestRate = 7.99;
// Each step halves the logarithm of high / low: the starting ratio 799 (ln about 6.68) shrinks
// after 14 steps to about 1.0004, so the rate found is within roughly 0.04% of the bound.
constexpr int kSearchSteps = 14;

}  // namespace

CLI::App* add_in_out_command(CLI::App& app, const char* name, const char* description,
                             InOutArgs& args, const char* in_help, const char* out_help) {
  CLI::App* cmd = app.add_subcommand(name, description);
  // Both positionals are required, so parsing fails before any run when either is missing.
  cmd->add_option("IN", args.in, in_help)->required();
  cmd->add_option("OUT", args.out, out_help)->required();
  add_force_option(*cmd, args.write.force);
  return cmd;
}

void add_encode_options(CLI::App& command, EncodeOptions& options) {
  // Kept so that --target-size below can exclude it.
  CLI::Option* rate =
      command
          .add_option("--bitrate", options.bitrate,
                      "nominal WSQ bit rate in bits per pixel, above 0 and below 8 (default 0.75); the "
                      "encoder's target, which fingerprints usually undershoot (0.75 gives about 0.5)")
          ->type_name("R")
          ->check(checked(good_bitrate, "bit rate", "give a number of bits per pixel above 0 and below 8"));
  // excludes(rate) makes giving both --bitrate and --target-size a parse error.
  command
      .add_option("--target-size", options.target_size,
                  "search the bit rate for the largest WSQ stream of at most BYTES bytes")
      ->type_name("BYTES")
      ->check(checked(good_size, "target size", "give a whole number of bytes from 1 to 2147483647"))
      ->excludes(rate);
  command
      .add_option("--ppi", options.ppi,
                  "resolution recorded in the WSQ stream (default: the picture's own, else 500)")
      ->type_name("N")
      ->check(checked(good_ppi, "resolution", "give a whole number of pixels per inch from 1 to 1000000"));
  command.add_option("--comment", options.comment, "comment stored in the WSQ stream")
      ->type_name("TEXT");
}

void add_read_options(CLI::App& command, ReadOptions& options) {
  command.add_option("--page", options.page, "page or frame of a multi-page input to read (default 1)")
      ->type_name("N")
      ->check(checked(good_page, "page", "give a page number from 1"));
  command.add_flag("--auto-orient", options.auto_orient,
                   "turn the pixels upright by the orientation the file records (EXIF, TIFF)");
}

// The check accepts any entry of the table, found by name or extension ("tif" passes); a format
// the library only reads passes here and is refused by choose_output_format.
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
  command.add_flag("-f,--force", force,
                   "overwrite existing output files (in place through symbolic and hard links, "
                   "keeping their permissions)");
}

// For example, "out.tif" alone picks TIFF by its extension, "out.tif" with --format bmp is
// refused, and "-" needs --format. An extension naming no format, with --format given, is accepted
// because named stays null.
const Format& choose_output_format(const std::string& out, const std::optional<std::string>& format) {
  const Format* named = is_stdio(out) ? nullptr : format_by_extension(out);
  const Format* f = format ? format_by_name(*format) : named;
  if (!f) {
    throw Failure(out,
                  is_stdio(out) ? "standard output needs --format (" + writable_format_names() + ")"
                                : "cannot tell the output format from the name (use --format: " +
                                      writable_format_names() + ")",
                  kExitUsage);
  }
  // Both lookups return entries of the one static table, so pointer inequality means different
  // formats; "tif" and "tiff" resolve to the same entry and agree.
  if (named && named != f) {
    throw Failure(out,
                  "the name says " + named->name + " but --format is " + f->name +
                      " (name the file " + f->extension + ", or drop --format)",
                  kExitUsage);
  }
  if (!f->writable) {
    throw Failure(out, "the library reads " + f->name + " but does not write it", kExitUsage);
  }
  return *f;
}

void check_output_name(const std::string& out, const Format& format, const std::string& hint) {
  const Format* named = is_stdio(out) ? nullptr : format_by_extension(out);
  // Standard output, or a name whose extension names no format, passes.
  if (named && named != &format) {
    throw Failure(out, "the name says " + named->name + ", but this command writes " + format.name +
                           " (" + hint + ")",
                  kExitUsage);
  }
}

// Each output pixel reads the source pixel it comes from; orientations 5 to 8 swap width and
// height. For example, orientation 6 turns a 3 x 2 picture into 2 x 3, and output (0, 0) reads
// source (0, 1), so the bottom-left pixel becomes the top-left one.
void apply_orientation(Picture& p, int32_t orientation) {
  if (orientation < 2 || orientation > 8) return;
  const int64_t w = p.width, h = p.height;
  const bool swap = orientation >= 5;
  const int64_t ow = swap ? h : w, oh = swap ? w : h;
  std::vector<uint8_t> out(p.gray.size());
  for (int64_t y = 0; y < oh; ++y) {
    for (int64_t x = 0; x < ow; ++x) {
      int64_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                   // mirrored left to right
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;   // upside down
        case 4: sy = h - 1 - y; break;                   // mirrored top to bottom
        case 5: sx = y; sy = x; break;                   // transposed
        case 6: sx = y; sy = h - 1 - x; break;           // to be turned clockwise
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;   // transversed
        case 8: sx = w - 1 - y; sy = x; break;           // to be turned anticlockwise
      }
      out[static_cast<size_t>(y * ow + x)] = p.gray[static_cast<size_t>(sy * w + sx)];
    }
  }
  p.gray = std::move(out);
  p.width = static_cast<int32_t>(ow);
  p.height = static_cast<int32_t>(oh);
  // The resolution axes follow the pixels when they are transposed.
  if (swap) std::swap(p.ppi_x, p.ppi_y);
  // The pixels are now upright; recording 1 keeps a later call from turning them again.
  p.orientation = 1;
}

Picture read_picture(const std::string& in, const ReadOptions& options) {
  LoadOptions load;
  // The option counts pages from 1, the library from 0.
  if (options.page) load.page = *options.page - 1;
  Picture p = load_picture(in, load);
  // The count is known only after loading, so "--page 3" on a 2-page file fails here with "has 2
  // pages, no page 3".
  if (options.page && *options.page > p.page_count) {
    throw Failure(in, "has " + std::to_string(p.page_count) + " page" + (p.page_count == 1 ? "" : "s") +
                          ", no page " + std::to_string(*options.page));
  }
  if (!options.page && p.page_count > 1) {
    print_line("ridgepak: " + in + ": warning: " + std::to_string(p.page_count) +
               " pages; the first is read (--page N reads another)");
  }
  if (p.orientation >= 2 && p.orientation <= 8) {
    // The library hands TIFF pixels out with the tag's flips applied (orientations 5 to 8 get
    // the flip of 1 to 4 and stay transposed); undo them so that, as for EXIF, the picture
    // starts from the pixels as stored and is turned once, by the whole orientation.
    if (p.format == "tiff") {
      // Orientations 5 to 8 map to the flips 1 to 4 (6 gives 2); the flips of cases 2 to 4 are
      // their own inverses, so applying one again undoes it. The recorded value is restored
      // because apply_orientation sets the orientation to 1.
      const int32_t recorded = p.orientation;
      apply_orientation(p, recorded <= 4 ? recorded : recorded - 4);
      p.orientation = recorded;
    }
    if (options.auto_orient) {
      note(in + ": turned upright (orientation " + std::to_string(p.orientation) + ")");
      apply_orientation(p, p.orientation);
    } else {
      print_line("ridgepak: " + in + ": warning: the file records orientation " + std::to_string(p.orientation) +
                 "; the pixels are used as stored (--auto-orient turns them upright)");
    }
  }
  return p;
}

std::vector<uint8_t> encode_picture(const Picture& picture, const EncodeOptions& e, const std::string& in,
                                    const std::string& out) {
  // Precedence: --ppi, then the picture's horizontal resolution, then 500.
  int32_t ppi = kDefaultPpi;
  if (e.ppi) {
    ppi = *e.ppi;
  } else if (picture.ppi_x > 0) {
    // Rounded to the nearest whole value: 499.5 gives 500.
    ppi = static_cast<int32_t>(std::lround(picture.ppi_x));
    // The warning needs both resolutions known and different; a missing vertical one gives none.
    if (picture.ppi_y > 0 && picture.ppi_y != picture.ppi_x) {
      print_line("ridgepak: " + in + ": warning: the resolution is " + ppi_text(picture.ppi_x) + " x " +
                 ppi_text(picture.ppi_y) + " ppi; a WSQ stream records one value: " + std::to_string(ppi) +
                 " (--ppi chooses)");
    }
  } else {
    note(in + ": records no resolution; the WSQ stream records " + std::to_string(kDefaultPpi) + " ppi");
  }
  const char* comment = e.comment ? e.comment->c_str() : nullptr;
  // Without a target size there is one encoding, at --bitrate or 0.75.
  if (!e.target_size) return encode_wsq(picture, e.bitrate.value_or(kDefaultBitrate), ppi, comment, out);

  // The stream grows with the rate: keep the largest rate whose stream fits.
  const size_t target = static_cast<size_t>(*e.target_size);
  // If even the lowest rate overshoots, the search cannot help, so it fails before searching.
  std::vector<uint8_t> best = encode_wsq(picture, kLowestRate, ppi, comment, out);
  if (best.size() > target) {
    throw Failure(out, "even at the lowest rate (" + ppi_text(kLowestRate) + " bits per pixel) the stream takes " +
                           std::to_string(best.size()) + " bytes, more than the target " + std::to_string(target));
  }
  double low = kLowestRate, high = kHighestRate, best_rate = kLowestRate;
  // When the highest rate fits, its stream is taken without a search.
  std::vector<uint8_t> top = encode_wsq(picture, high, ppi, comment, out);
  if (top.size() <= target) {
    best = std::move(top);
    best_rate = high;
  } else {
    for (int step = 0; step < kSearchSteps; ++step) {
      // The first midpoint is sqrt(0.01 x 7.99), about 0.283, not the arithmetic 4.0.
      const double mid = std::sqrt(low * high);  // the size follows the rate's logarithm more evenly
      std::vector<uint8_t> s = encode_wsq(picture, mid, ppi, comment, out);
      // low only rises on a fit, so best and best_rate always hold the last fitting stream and
      // rate; a step that overshoots only lowers high.
      if (s.size() <= target) {
        low = mid;
        best = std::move(s);
        best_rate = mid;
      } else {
        high = mid;
      }
    }
  }
  note(out + ": nominal rate " + ppi_text(best_rate) + " gives " + std::to_string(best.size()) + " bytes (target " +
       std::to_string(target) + ")");
  return best;
}

void write_picture(const Picture& picture, const std::string& in, const std::string& out, const Format& format,
                   const WriteOptions& options) {
  // Pointer identity with the table's WSQ entry chooses the WSQ encoder over the library's saver.
  if (&format == &wsq_format()) {
    write_output(out, encode_picture(picture, options.encode, in, out), options.force, format.extension);
  } else {
    // save_picture records the rounded horizontal resolution only, hence this warning when the two
    // differ.
    if (picture.ppi_x > 0 && picture.ppi_y > 0 && picture.ppi_x != picture.ppi_y) {
      print_line("ridgepak: " + in + ": warning: the resolution is " + ppi_text(picture.ppi_x) + " x " +
                 ppi_text(picture.ppi_y) + " ppi; " + out + " records " + ppi_text(picture.ppi_x) +
                 " both ways");
    }
    write_output(out, save_picture(picture, format, out), options.force, format.extension);
  }
}

void convert_file(const std::string& in, const std::string& out, const Format& format, const WriteOptions& options,
                  bool wsq_only) {
  check_writable(out, options.force);  // before the work, not after it
  // Only the first two bytes are read, enough for the marker that looks_like_wsq checks, so a
  // non-WSQ input fails without a full load.
  if (wsq_only && !looks_like_wsq(read_head(in, 2))) throw Failure(in, "not a WSQ file");
  Picture picture;
  // Read failures are marked unreadable so a folder walk can skip the file; failures from checking
  // or writing the output stay unmarked.
  try {
    picture = read_picture(in, options.read);
  } catch (Failure& f) {
    throw std::move(f.mark_unreadable());
  }
  write_picture(picture, in, out, format, options);
  note(in + " -> " + out + " (" + format.name + ", " + std::to_string(picture.width) + " x " +
       std::to_string(picture.height) + ")");
}

}  // namespace rp::cli
