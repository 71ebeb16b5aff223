// ridgepak info FILE...
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/convert.h"
#include "cli/failure.h"
#include "cli/formats.h"
#include "cli/library.h"
#include "cli/output.h"
#include "ridgepak.h"

namespace rp::cli {
namespace {

using json = nlohmann::ordered_json;

// Formats with at most six significant digits in %g style, so 500.0 prints as "500" and
// 0.123456789 as "0.123457". Every %.6g result fits in 32 bytes.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Written as the first key of every JSON object this command emits, including the error-only
// entries made for files that fail.
constexpr int kInfoSchemaVersion = 1;

// The description of a WSQ stream, as the library gives it.
json describe_wsq(const std::vector<uint8_t>& bytes, const std::string& file) {
  // The library allocates text, and it is handed to rp_free on both the failure path and the
  // success path.
  char* text = nullptr;
  // data() of an empty vector may be null, so the address of a static zero byte is passed instead,
  // with the size still 0.
  static const uint8_t kNone = 0;
  if (rp_wsq_describe(bytes.empty() ? &kNone : bytes.data(), bytes.size(), &text) != RP_OK) {
    const char* why = rp_last_error();
    rp_free(text);
    // Falls back to a fixed message when the library's error text is null or empty.
    throw Failure(file, why && *why ? why : "not a WSQ stream");
  }
  // Parsing without exceptions turns malformed text into a discarded value, which the is_object
  // test below rejects.
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  rp_free(text);
  if (!j.is_object()) throw Failure(file, "the library's description of the stream is not a JSON object");
  return j;
}

// Strings print without quotes and floats go through num. Everything else, such as integers, null
// or objects, prints as its JSON dump, so a null scale shows as "null".
std::string text_of(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return num(v.get<double>());
  return v.dump();
}

// The text form of a WSQ description.
void print_wsq_text(const std::string& file, const json& j) {
  std::ostream& o = std::cout;
  o << file << ": WSQ stream, " << j.value("size", size_t{0}) << " bytes\n";
  // The image, frame and encoder lines appear only when the description has a width. They then
  // read height, ppi, black, white, shift, scale, encoder and software as present.
  if (j.contains("width")) {
    o << "  image          " << j["width"] << " x " << j["height"] << ", "
      << (j["ppi"].is_number() ? text_of(j["ppi"]) + " ppi" : std::string("no resolution (encode records 500 ppi)"))
      << ", " << num(j["compressed_bits_per_pixel"].get<double>()) << " bits per pixel\n";
    o << "  frame          black " << j["black"] << ", white " << j["white"] << ", shift " << text_of(j["shift"])
      << ", scale " << text_of(j["scale"]) << "\n";
    o << "  encoder        " << j["encoder"] << ", software " << j["software"] << "\n";
  }
  // Each comment is either a parsed NIST_COM block of name/value entries or raw text. A null entry
  // value prints the name alone.
  for (const json& c : j.value("comments", json::array())) {
    o << "  comment        at " << c["offset"] << ": ";
    if (c.contains("nist_com")) {
      o << "NIST_COM, " << c["nist_com"].size() << " entries\n";
      for (const auto& [name, value] : c["nist_com"].items()) {
        o << "                   " << name << (value.is_null() ? std::string() : " " + value.get<std::string>()) << "\n";
      }
    } else {
      o << "\"" << c["text"].get<std::string>() << "\"\n";
    }
  }
  o << "  segments       marker  offset    length\n";
  for (const json& s : j.value("segments", json::array())) {
    char line[96];
    // The marker column is padded to 6 characters and the offset column to 8. A wider value pushes
    // later columns right rather than being cut.
    std::snprintf(line, sizeof line, "                 %-6s  %-8zu  %zu\n", s["marker"].get<std::string>().c_str(),
                  s["offset"].get<size_t>(), s["length"].get<size_t>());
    o << line;
  }
  o << "  blocks         table  coded bytes  coefficients\n";
  for (const json& b : j.value("blocks", json::array())) {
    char line[96];
    std::snprintf(line, sizeof line, "                 %-5d  %-11zu  %lld\n", b["table"].get<int>(),
                  b["data_length"].get<size_t>(), b["coefficients"].get<long long>());
    o << line;
  }
  if (j.contains("quantization")) {
    const json& q = j["quantization"];
    o << "  quantization   bin centre " << text_of(q["bin_center"]) << "; subband: Q Z\n";
    std::string row;
    const json& subbands = q["subbands"];
    // Cells are grouped four to a row. With 6 subbands, a row is flushed after index 3 and again
    // after index 5, so the last row is partial.
    for (size_t i = 0; i < subbands.size(); ++i) {
      char cell[64];
      std::snprintf(cell, sizeof cell, "%2zu: %-9s %-9s  ", i, text_of(subbands[i]["q"]).c_str(),
                    text_of(subbands[i]["z"]).c_str());
      row += cell;
      if (i % 4 == 3 || i + 1 == subbands.size()) {
        // Strips the padding left by the row's last cell before the row is printed.
        row.erase(row.find_last_not_of(' ') + 1);
        o << "                 " << row << "\n";
        row.clear();
      }
    }
  }
  // A damaged stream is still described up to the fault, with this line last. The command callback
  // then also reports the file as failed.
  if (j.contains("error")) {
    o << "  damaged        at offset " << j["error"]["offset"] << ": " << j["error"]["what"].get<std::string>() << "\n";
  }
}

// What the tool adds to every description: the schema's version, the file, and the
// resolution as encode sees it.
void complete(json& j, const std::string& file, double ppi_x, double ppi_y) {
  // Rebuilds the object so that schema_version and file lead the ordered JSON, and every other key
  // follows in its original order. Any keys of those two names that the library gave are dropped.
  json lead{{"schema_version", kInfoSchemaVersion}, {"file", file}};
  for (auto& [key, value] : j.items()) {
    if (key != "schema_version" && key != "file") lead[key] = std::move(value);
  }
  j = std::move(lead);
  // A non-positive resolution means none is known and is stored as null. encode_ppi is the rounded
  // horizontal resolution (499.6 gives 500), or kDefaultPpi when none is known.
  j["ppi"] = ppi_x > 0 ? json(ppi_x) : json(nullptr);
  j["ppi_y"] = ppi_y > 0 ? json(ppi_y) : json(nullptr);
  j["encode_ppi"] = ppi_x > 0 ? static_cast<int32_t>(std::lround(ppi_x)) : kDefaultPpi;
}

json picture_json(const std::string& file, size_t size, int32_t bit_depth, const Picture& b) {
  json j{{"format", b.format.empty() ? json(nullptr) : json(b.format)},
         {"size", size},
         {"width", b.width},
         {"height", b.height},
         {"bit_depth", bit_depth},
         {"compressed_bits_per_pixel", 8.0 * static_cast<double>(size) / (double(b.width) * b.height)},
         {"page_count", b.page_count},
         {"orientation", b.orientation}};
  complete(j, file, b.ppi_x, b.ppi_y);
  return j;
}

void print_picture_text(const std::string& file, size_t size, int32_t bit_depth, const Picture& b) {
  std::cout << file << ": " << (b.format.empty() ? std::string("picture") : b.format) << ", " << b.width << " x "
            << b.height << ", " << bit_depth << " bits per pixel";
  if (b.ppi_x > 0) {
    std::cout << ", " << num(b.ppi_x);
    // A second figure appears only when the vertical resolution differs, as in "300 x 600 ppi".
    if (b.ppi_y != b.ppi_x) std::cout << " x " << num(b.ppi_y);
    std::cout << " ppi";
  } else {
    std::cout << ", no resolution (encode records " << kDefaultPpi << " ppi)";
  }
  std::cout << ", " << num(8.0 * static_cast<double>(size) / (double(b.width) * b.height))
            << " bits per pixel compressed";
  // Page count and orientation are shown only when they are not the single-page, orientation-1
  // case.
  if (b.page_count > 1) std::cout << ", " << b.page_count << " pages";
  if (b.orientation != 1) std::cout << ", orientation " << b.orientation;
  std::cout << "\n";
}

}  // namespace

Command add_info_command(CLI::App& app) {
  struct Args {
    std::vector<std::string> files;
    bool json = false;
  };
  // The parsed option values are written into this shared object. The returned callback holds it,
  // so the values outlive this function.
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("info", "Describe pictures: WSQ segments and tables, or what the loader sees");
  cmd->add_option("FILE", args->files, "files to describe")->required();
  cmd->add_flag("--json", args->json, "print one JSON array, an object per file");
  cmd->footer(
      "For WSQ files: size, resolution, encoder and software numbers, comments and NIST_COM\n"
      "entries, every segment with its offset and length, the Huffman blocks and the Q and Z\n"
      "table. For other pictures: the bitmap the library's loader makes of them.");
  return {cmd, [args] {
            int status = 0;
            json all = json::array();
            for (size_t i = 0; i < args->files.size(); ++i) {
              const std::string& file = args->files[i];
              try {
                // A file takes the WSQ path if its first two bytes pass looks_like_wsq or
                // lower_extension gives "wsq". Everything else goes through the picture loader.
                if (looks_like_wsq(read_head(file, 2)) || lower_extension(file) == "wsq") {
                  json j = describe_wsq(read_file(file), file);
                  // The stream's own resolution is used for both axes. With none, -1 makes
                  // complete store null and fall back to the default encode resolution.
                  const double ppi = j.contains("ppi") && j["ppi"].is_number() ? j["ppi"].get<double>() : -1;
                  complete(j, file, ppi, ppi);
                  if (args->json) {
                    all.push_back(j);
                  } else {
                    if (i > 0) std::cout << "\n";
                    print_wsq_text(file, j);
                  }
                  // The description is printed or collected before this throw. A damaged stream
                  // therefore yields both its description and an error line, and the catch sees
                  // the file already in the array and adds no second entry.
                  if (j.contains("error")) {
                    throw Failure(file, "damaged WSQ stream at offset " + j["error"]["offset"].dump() + ": " +
                                            j["error"]["what"].get<std::string>());
                  }
                } else {
                  // The whole file is read only for its byte count, which the compressed
                  // bits-per-pixel figure needs.
                  const size_t size = read_file(file).size();
                  const Picture b = load_picture(file);
                  const int32_t depth = loaded_bit_depth(file);
                  if (args->json) {
                    // A non-positive depth from loaded_bit_depth is reported as 8.
                    all.push_back(picture_json(file, size, depth > 0 ? depth : 8, b));
                  } else {
                    if (i > 0) std::cout << "\n";
                    print_picture_text(file, size, depth > 0 ? depth : 8, b);
                  }
                }
              } catch (const Failure& f) {
                // Standard output is flushed before the error line, so text already written for
                // earlier files is not held behind it.
                std::cout.flush();
                print_line(f.line());
                status = kExitFailure;
                // An error-only entry is added unless this file's description is already the last
                // element, which is the damaged-WSQ case.
                if (args->json && (all.empty() || all.back()["file"] != file)) {
                  all.push_back({{"schema_version", kInfoSchemaVersion}, {"file", file}, {"error", f.what()}});
                }
              }
            }
            // Nothing is printed per file in JSON mode. One array, indented by two spaces, is
            // printed after all files, even when some failed.
            if (args->json) std::cout << all.dump(2) << "\n";
            return status;
          }};
}

}  // namespace rp::cli
