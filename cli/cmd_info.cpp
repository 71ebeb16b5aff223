// ridgepak info FILE...
#include <charconv>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/failure.h"
#include "cli/formats.h"
#include "cli/library.h"
#include "cli/output.h"
#include "cli/wsq_layout.h"

namespace rp::cli {
namespace {

using json = nlohmann::ordered_json;

// A stored single-precision value as the double of its shortest decimal form, so that
// JSON shows 157.61 and not 157.61000061035156.
double shortest(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

double bits_per_pixel(const WsqLayout& l) {
  if (!l.frame || l.frame->width == 0 || l.frame->height == 0) return 0;
  return 8.0 * static_cast<double>(l.size) / (static_cast<double>(l.frame->width) * l.frame->height);
}

json wsq_json(const std::string& file, const WsqLayout& l) {
  json j{{"file", file}, {"format", "wsq"}, {"size", l.size}};
  if (l.frame) {
    const auto& f = *l.frame;
    j["width"] = f.width;
    j["height"] = f.height;
    j["ppi"] = l.ppi;
    j["bits_per_pixel"] = bits_per_pixel(l);
    j["black"] = f.black;
    j["white"] = f.white;
    j["shift"] = shortest(f.m_shift);
    j["scale"] = shortest(f.r_scale);
    j["encoder"] = f.wsq_encoder;
    j["software"] = f.software;
  }
  json comments = json::array();
  for (const auto& c : l.comments) {
    json jc{{"offset", c.offset}, {"text", c.text}};
    if (c.nistcom) {
      json entries = json::object();
      for (const auto& [name, value] : c.entries) entries[name] = value ? json(*value) : json(nullptr);
      jc["nist_com"] = entries;
    }
    comments.push_back(jc);
  }
  j["comments"] = comments;
  json segments = json::array();
  for (const auto& s : l.segments) segments.push_back({{"marker", s.name}, {"offset", s.offset}, {"length", s.length}});
  j["segments"] = segments;
  j["huffman_tables"] = l.huffman_tables;
  json blocks = json::array();
  for (const auto& b : l.blocks) {
    blocks.push_back({{"table", b.table}, {"offset", b.offset}, {"data_length", b.data_length},
                      {"coefficients", b.coefficients}});
  }
  j["blocks"] = blocks;
  if (l.quantization) {
    json subbands = json::array();
    for (int i = 0; i < wsq::MAX_SUBBANDS; ++i) {
      subbands.push_back({{"q", shortest(l.quantization->q[i])}, {"z", shortest(l.quantization->z[i])}});
    }
    j["quantization"] = {{"bin_center", shortest(l.quantization->cr)}, {"subbands", subbands}};
  }
  j["complete"] = l.complete;
  if (!l.error.empty()) j["error"] = {{"offset", l.error_offset}, {"what", l.error}};
  return j;
}

void print_wsq_text(const std::string& file, const WsqLayout& l) {
  std::ostream& o = std::cout;
  o << file << ": WSQ stream, " << l.size << " bytes\n";
  if (l.frame) {
    const auto& f = *l.frame;
    o << "  image          " << f.width << " x " << f.height << ", "
      << (l.ppi > 0 ? std::to_string(l.ppi) + " ppi" : std::string("no resolution")) << ", "
      << num(bits_per_pixel(l)) << " bits per pixel\n";
    o << "  frame          black " << int{f.black} << ", white " << int{f.white} << ", shift "
      << num(f.m_shift) << ", scale " << num(f.r_scale) << "\n";
    o << "  encoder        " << int{f.wsq_encoder} << ", software " << f.software << "\n";
  }
  for (const auto& c : l.comments) {
    o << "  comment        at " << c.offset << ": ";
    if (c.nistcom) {
      o << "NIST_COM, " << c.entries.size() << " entries\n";
      for (const auto& [name, value] : c.entries) {
        o << "                   " << name << (value ? " " + *value : std::string()) << "\n";
      }
    } else {
      o << "\"" << c.text << "\"\n";
    }
  }
  o << "  segments       marker  offset    length\n";
  for (const auto& s : l.segments) {
    char line[96];
    std::snprintf(line, sizeof line, "                 %-6s  %-8zu  %zu\n", s.name.c_str(), s.offset, s.length);
    o << line;
  }
  o << "  blocks         table  coded bytes  coefficients\n";
  for (size_t i = 0; i < l.blocks.size(); ++i) {
    const auto& b = l.blocks[i];
    char line[96];
    std::snprintf(line, sizeof line, "                 %-5d  %-11zu  %" PRId32 "\n", b.table, b.data_length, b.coefficients);
    o << line;
  }
  if (l.quantization) {
    o << "  quantization   bin centre " << num(l.quantization->cr) << "; subband: Q Z\n";
    std::string row;
    for (int i = 0; i < wsq::MAX_SUBBANDS; ++i) {
      char cell[64];
      std::snprintf(cell, sizeof cell, "%2d: %-9s %-9s  ", i, num(l.quantization->q[i]).c_str(),
                    num(l.quantization->z[i]).c_str());
      row += cell;
      if (i % 4 == 3 || i + 1 == wsq::MAX_SUBBANDS) {
        row.erase(row.find_last_not_of(' ') + 1);
        o << "                 " << row << "\n";
        row.clear();
      }
    }
  }
  if (!l.error.empty()) o << "  damaged        at offset " << l.error_offset << ": " << l.error << "\n";
}

json picture_json(const std::string& file, const LoadedBitmap& b) {
  const Format* f = format_by_extension(file);
  return json{{"file", file},
              {"format", f ? json(f->name) : json(lower_extension(file))},
              {"width", b.width},
              {"height", b.height},
              {"bits_per_pixel", b.bits_per_pixel},
              {"palette_size", b.palette_size},
              {"gray_palette", b.gray_palette},
              {"x_ppi", b.x_ppi},
              {"y_ppi", b.y_ppi}};
}

void print_picture_text(const std::string& file, const LoadedBitmap& b) {
  std::cout << file << ": " << b.width << " x " << b.height << ", " << b.bits_per_pixel
            << " bits per pixel";
  if (b.palette_size > 0) {
    std::cout << ", " << (b.gray_palette ? "gray " : "") << "palette of " << b.palette_size;
  }
  if (b.x_ppi > 0) {
    std::cout << ", " << b.x_ppi;
    if (b.y_ppi != b.x_ppi) std::cout << " x " << b.y_ppi;
    std::cout << " ppi";
  } else {
    std::cout << ", no resolution";
  }
  std::cout << "\n";
}

}  // namespace

Command add_info_command(CLI::App& app) {
  struct Args {
    std::vector<std::string> files;
    bool json = false;
  };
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
                if (looks_like_wsq(read_head(file, 2)) || lower_extension(file) == "wsq") {
                  const std::vector<uint8_t> bytes = read_file(file);
                  const WsqLayout layout = walk_wsq(bytes.data(), bytes.size());
                  if (args->json) {
                    all.push_back(wsq_json(file, layout));
                  } else {
                    if (i > 0) std::cout << "\n";
                    print_wsq_text(file, layout);
                  }
                  if (!layout.error.empty()) {
                    throw Failure(file, "damaged WSQ stream at offset " + std::to_string(layout.error_offset) +
                                            ": " + layout.error);
                  }
                } else {
                  const LoadedBitmap b = inspect_picture(file);
                  if (args->json) {
                    all.push_back(picture_json(file, b));
                  } else {
                    if (i > 0) std::cout << "\n";
                    print_picture_text(file, b);
                  }
                }
              } catch (const Failure& f) {
                std::cout.flush();
                print_line(f.line());
                status = kExitFailure;
                if (args->json && (all.empty() || all.back()["file"] != file)) {
                  all.push_back({{"file", file}, {"error", f.what()}});
                }
              }
            }
            if (args->json) std::cout << all.dump(2) << "\n";
            return status;
          }};
}

}  // namespace rp::cli
