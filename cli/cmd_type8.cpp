// ridgepak type8 encode|decode: the image field of NIST Type-8 signature records.
#include <climits>
#include <memory>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/convert.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ridgepak.h"

namespace rp::cli {
namespace {

std::string kind(bool compressed) { return compressed ? "compressed" : "uncompressed"; }

// Returns the library's last error text, or fallback when that text is null or empty.
std::string reason(const char* fallback) {
  const char* e = rp_last_error();
  return e && *e ? std::string(e) : std::string(fallback);
}

std::vector<uint8_t> make_field(const Picture& p, bool compressed, const std::string& name) {
  uint8_t* field = nullptr;
  size_t size = 0;
  // Passes the picture's 8-bit gray pixels. The library's buffer is copied into a vector and then
  // released with rp_free.
  if (rp_type8_encode(p.gray.data(), p.width, p.height, compressed ? 1 : 0, &field, &size) != RP_OK) {
    throw Failure(name, "the library could not make the " + kind(compressed) + " field: " + reason("no reason given"));
  }
  std::vector<uint8_t> out(field, field + size);
  rp_free(field);
  return out;
}

Picture read_field(const std::vector<uint8_t>& field, int32_t width, int32_t height, bool compressed,
                   const std::string& name) {
  uint8_t* image = nullptr;
  // A call that returns RP_OK but leaves image null is also treated as a failure. The buffer goes
  // to rp_free on both paths.
  if (rp_type8_decode(field.data(), field.size(), width, height, compressed ? 1 : 0, &image) != RP_OK || !image) {
    rp_free(image);
    throw Failure(name, "the " + kind(compressed) + " field does not decode: " + reason("no reason given"));
  }
  Picture p;
  p.width = width;
  p.height = height;
  // Copies width times height bytes, one gray byte per pixel.
  p.gray.assign(image, image + static_cast<size_t>(width) * static_cast<size_t>(height));
  rp_free(image);
  return p;
}

}  // namespace

Command add_type8_command(CLI::App& app) {
  struct Args {
    std::string in, out;
    bool compressed = false;
    int32_t width = 0, height = 0;
    WriteOptions write;
  };
  // Each subcommand has its own Args, so options parsed for one never reach the other.
  auto enc = std::make_shared<Args>();
  auto dec = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("type8", "Make or read the image field of a NIST Type-8 signature record");
  cmd->require_subcommand(1);

  CLI::App* e = cmd->add_subcommand("encode", "Picture to Type-8 field bytes");
  e->add_option("IN", enc->in, "picture (any readable format)")->required();
  e->add_option("OUT", enc->out, "file to receive the field bytes")->required();
  e->add_flag("--compressed", enc->compressed, "CCITT Group 4 field (default: uncompressed, 1 bit per pixel)");
  add_force_option(*e, enc->write.force);
  e->footer(
      "Pixels above 128 are light, the others dark. The field does not record its size:\n"
      "keep the width and height (-v prints them) to read it back.");

  CLI::App* d = cmd->add_subcommand("decode", "Type-8 field bytes to a picture");
  d->add_option("IN", dec->in, "file holding the field bytes")->required();
  d->add_option("OUT", dec->out, "picture to write; its extension chooses the format")->required();
  // Each side is limited to 1 through 2^20. The empty description keeps the range text out of the
  // help.
  d->add_option("--width", dec->width, "image width in pixels")->required()->check(CLI::Range(1, 1 << 20).description(""));
  d->add_option("--height", dec->height, "image height in pixels")->required()->check(CLI::Range(1, 1 << 20).description(""));
  d->add_flag("--compressed", dec->compressed, "the field is CCITT Group 4 coded");
  add_format_option(*d, dec->write.format);
  add_force_option(*d, dec->write.force);

  return {cmd, [e, d, enc, dec] {
            if (e->parsed()) {
              check_writable(enc->out, enc->write.force);
              const Picture p = load_picture(enc->in);
              const std::vector<uint8_t> field = make_field(p, enc->compressed, enc->in);
              write_output(enc->out, field, enc->write.force);
              // The dimensions are printed because the field does not store them, and decode
              // requires them.
              note(enc->out + ": " + kind(enc->compressed) + " field of " + std::to_string(field.size()) +
                   " bytes for " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                   " (read it back with --width " + std::to_string(p.width) + " --height " +
                   std::to_string(p.height) + (enc->compressed ? " --compressed)" : ")"));
              return 0;
            }
            // The output format is chosen before any reading, so a bad output name fails first.
            const Format& format = choose_output_format(dec->out, dec->write.format);
            // Each side may be up to 2^20, so the product can reach 2^40, and it is computed in 64
            // bits. Anything above INT_MAX pixels is refused; 65536 x 65536 = 2^32 fails here.
            if (int64_t{dec->width} * dec->height > INT_MAX) {
              throw Failure(dec->in, "a " + std::to_string(dec->width) + " x " + std::to_string(dec->height) +
                                         " image is too large");
            }
            check_writable(dec->out, dec->write.force);
            const std::vector<uint8_t> field = read_file(dec->in);
            if (field.empty()) throw Failure(dec->in, "empty field");
            // Uncompressed fields use one bit per pixel, with each row rounded up to whole bytes.
            // A 100 x 50 image needs 50 times 13, or 650 bytes. Compressed fields skip this length
            // check.
            const int64_t needed = int64_t{dec->height} * ((dec->width + 7) / 8);
            if (!dec->compressed && static_cast<int64_t>(field.size()) < needed) {
              throw Failure(dec->in, "holds " + std::to_string(field.size()) + " bytes; an uncompressed " +
                                         std::to_string(dec->width) + " x " + std::to_string(dec->height) +
                                         " field needs " + std::to_string(needed));
            }
            const Picture p = read_field(field, dec->width, dec->height, dec->compressed, dec->in);
            write_picture(p, dec->in, dec->out, format, dec->write);
            return 0;
          }};
}

}  // namespace rp::cli
