// ridgepak nist info|validate|extract|build: ANSI/NIST-ITL transaction files, through the
// library's NIST_ exports only.
//
// The build description is a JSON file:
//   {
//     "type1":   {"4": "CAR", "7": "WVMEDS000", "8": "WVATF0800", "9": "TCN-1"},
//     "records": [
//       {"type": 2,  "fields": {"18": ["DOE", "JOHN"]}},
//       {"type": 4,  "image": "right_index.png", "compression": "WSQ20", "bitrate": 0.75,
//        "fields": {"4": "2"}},
//       {"type": 8,  "image": "signature.png", "compression": "G4"},
//       {"type": 14, "image": "left_thumb.pgm", "ppi": 500}
//     ]
//   }
// Field keys are field numbers ("18" or "2.018"); a value is a string, a list of subfields,
// or a list of subfields that are lists of information items. Image paths are relative to
// the description's folder; ppi defaults to the picture's own, else 500; compression to WSQ20
// for Types 4, 13, 14 and 15, G4 for Type-8 and JPEGB for Type-10.
#include <filesystem>
#include <fstream>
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
namespace fs = std::filesystem;

// Every failure in this file takes its message from the NIST_ side of the library through this
// helper.
std::string last_error() { return NIST_last_error(); }

// An open transaction, closed when it goes.
class Transaction {
 public:
  // If opening fails, the throw happens before any handle is held, and the destructor does not run
  // because construction never completed.
  explicit Transaction(const std::string& path) : path_(path) {
    if (NIST_open_file(path.c_str(), &handle_) != RP_OK) throw Failure(path, last_error());
  }
  ~Transaction() { NIST_close(handle_); }
  // Copying is deleted so that each open handle is closed by exactly one object.
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  NistTransaction handle() const { return handle_; }
  int32_t records() const { return NIST_record_count(handle_); }
  int32_t type(int32_t record) const { return NIST_record_type(handle_, record); }
  // Tags are gathered by position, from 0 to NIST_field_count minus one. A count of zero or less
  // yields an empty list.
  std::vector<int32_t> tags(int32_t record) const {
    std::vector<int32_t> out;
    const int32_t n = NIST_field_count(handle_, record);
    for (int32_t i = 0; i < n; ++i) out.push_back(NIST_field_tag(handle_, record, i));
    return out;
  }
  // Gives nullopt when the library reports no such field. Otherwise the size bytes are copied into
  // a string, which may hold separators or NUL bytes.
  std::optional<std::string> field(int32_t record, int32_t tag) const {
    const uint8_t* value = nullptr;
    size_t size = 0;
    if (NIST_field(handle_, record, tag, &value, &size) != RP_OK) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value), size);
  }
  // A negative finding count throws with the file's path. Any single finding the library fails to
  // return is skipped.
  std::vector<std::string> findings() const {
    std::vector<std::string> out;
    const int32_t n = NIST_finding_count(handle_);
    if (n < 0) throw Failure(path_, last_error());
    for (int32_t i = 0; i < n; ++i) {
      NistFinding f{};
      if (NIST_finding(handle_, i, &f) == RP_OK) out.push_back(f.text);
    }
    return out;
  }

 private:
  // Used only to name the file in failures raised after opening.
  std::string path_;
  NistTransaction handle_ = nullptr;
};

// A decoded image, its pixels released when it goes.
struct Image {
  // Zero-initialised before NIST_image fills it. The destructor frees its pixels whether or not
  // decoding succeeded.
  NistImage image{};
  // RP_ERR_UNSUPPORTED is how callers tell a record without an image; they skip it rather than
  // report it. Any other non-OK status carries the library's message in error.
  int32_t status = RP_OK;
  std::string error;
  Image(const Transaction& t, int32_t record) {
    status = NIST_image(t.handle(), record, &image);
    if (status != RP_OK) error = last_error();
  }
  ~Image() { NIST_free(image.pixels); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
};

bool is_binary(int32_t type) { return type >= 3 && type <= 8; }
// Picks the tag that holds a record's data: 8 for Type-8, 3 for Type-7, 9 for Types 3 to 6, and
// 999 for every other type. For example, type 4 gives 9 and type 14 gives 999.
int32_t data_tag(int32_t type) { return type == 8 ? 8 : type == 7 ? 3 : is_binary(type) ? 9 : 999; }

// For example, label(2, 18) gives "2.018".
std::string label(int32_t type, int32_t tag) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%03d", type, tag);
  return buf;
}

// A text value shown with its separators: RS as " | ", US as " / ".
std::string shown(const std::string& value) {
  std::string out;
  // Other control bytes below 0x20 and DEL become '?'. Bytes of 0x80 and above pass through
  // unchanged.
  for (char c : value) {
    if (c == 0x1E) out += " | ";
    else if (c == 0x1F) out += " / ";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += '?';
    else out += c;
  }
  return out;
}

json record_json(const Transaction& t, int32_t record) {
  const int32_t type = t.type(record);
  json fields = json::object();
  for (int32_t tag : t.tags(record)) {
    // A field the library cannot return is treated as empty.
    const std::string value = t.field(record, tag).value_or("");
    // The data field is summarised by its byte count instead of being emitted as text.
    if (tag == data_tag(type)) fields[label(type, tag)] = json{{"bytes", value.size()}};
    else fields[label(type, tag)] = value;
  }
  json j{{"index", record}, {"type", type}, {"fields", fields}};
  // Every record is tried as an image. Records the library does not support get no "image" key,
  // and other decode failures get an error object.
  Image image(t, record);
  if (image.status == RP_OK)
    j["image"] = json{{"compression", image.image.compression}, {"width", image.image.width},
                      {"height", image.image.height}, {"ppi", image.image.ppi}, {"bytes", image.image.data_size}};
  else if (image.status != RP_ERR_UNSUPPORTED)
    j["image"] = json{{"error", image.error}};
  return j;
}

std::string record_line(const Transaction& t, int32_t record) {
  const int32_t type = t.type(record);
  char head[64];
  // Columns are the record index, the type and field 1, shown under the "length" heading. A
  // missing field 1 prints "?".
  std::snprintf(head, sizeof head, "  %-7d %-5d %-9s ", record, type, t.field(record, 1).value_or("?").c_str());
  std::string line = head;
  // A Type-1 record shows fields 2, 4, 5, 8 and 9, printing "?" for any that are absent. It is not
  // tried as an image.
  if (type == 1) {
    line += "version " + t.field(record, 2).value_or("?") + ", " + shown(t.field(record, 4).value_or("?")) +
            ", dated " + t.field(record, 5).value_or("?") + ", from " + shown(t.field(record, 8).value_or("?")) +
            ", TCN " + shown(t.field(record, 9).value_or("?"));
    return line;
  }
  Image image(t, record);
  if (image.status == RP_OK) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s image %d x %d, %g ppi, %zu bytes", image.image.compression,
                  image.image.width, image.image.height, image.image.ppi, image.image.data_size);
    return line + buf;
  }
  if (image.status != RP_ERR_UNSUPPORTED) return line + "image: " + image.error;
  // A record without an image shows only how many fields it has.
  return line + std::to_string(t.tags(record).size()) + " fields";
}

int run_info(const std::vector<std::string>& files, bool as_json) {
  json all = json::array();
  for (const std::string& file : files) {
    // A file that fails to open throws out of run_info, so later files are not read and JSON
    // gathered so far is not printed.
    Transaction t(file);
    const int32_t n = t.records();
    if (as_json) {
      json records = json::array();
      for (int32_t i = 0; i < n; ++i) records.push_back(record_json(t, i));
      all.push_back(json{{"file", file}, {"format", "ansi-nist"}, {"records", records}});
      continue;
    }
    std::cout << file << ": ANSI/NIST-ITL transaction, " << n << " records\n";
    std::cout << "  record  type  length    content\n";
    for (int32_t i = 0; i < n; ++i) std::cout << record_line(t, i) << "\n";
  }
  // Text fields may hold bytes that are not UTF-8 (older files use Latin-1): shown as U+FFFD.
  if (as_json) std::cout << (all.size() == 1 ? all[0] : all).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  return kExitOk;
}

int run_validate(const std::vector<std::string>& files) {
  int status = kExitOk;
  for (const std::string& file : files) {
    try {
      // An open failure is reported and marks the exit status, but checking goes on with the next
      // file.
      Transaction t(file);
      const auto findings = t.findings();
      for (const std::string& f : findings) std::cout << file << ": " << f << "\n";
      // Any finding makes the exit status a failure. A file with none is mentioned only in verbose
      // mode.
      if (!findings.empty()) status = kExitFailure;
      else if (verbose()) note(file + ": well formed");
    } catch (const Failure& f) {
      print_line(f.line());
      status = kExitFailure;
    }
  }
  return status;
}

const char* stored_extension(const std::string& compression) {
  // Only codings whose stored bytes already form a picture file get an extension; JPEGB and JPEGL
  // both map to .jpg.
  if (compression == "WSQ20") return ".wsq";
  if (compression == "JPEGB" || compression == "JPEGL") return ".jpg";
  if (compression == "JP2" || compression == "JP2L") return ".jp2";
  if (compression == "PNG") return ".png";
  return nullptr;  // no file format of its own: decoded
}

int run_extract(const std::string& file, const std::string& out_dir, const std::optional<std::string>& format,
                bool force) {
  Transaction t(file);
  std::error_code ec;
  // create_directories reports no error when the folder already exists.
  fs::create_directories(out_dir, ec);
  if (ec) throw Failure(out_dir, "cannot be created: " + ec.message());
  const std::string stem = fs::path(file).stem().string();
  int status = kExitOk;
  // Records the library does not support are skipped. Decode errors are reported and set a failing
  // status, while the remaining images are still extracted.
  for (int32_t i = 0; i < t.records(); ++i) {
    Image image(t, i);
    if (image.status == RP_ERR_UNSUPPORTED) continue;
    const int32_t type = t.type(i);
    // For scan.eft, record 3 of type 14 and OUT_DIR out, this gives out/scan_3_type14, and the
    // extension is added later.
    const std::string base = (fs::path(out_dir) / (stem + "_" + std::to_string(i) + "_type" + std::to_string(type))).string();
    if (image.status != RP_OK) {
      print_line("ridgepak: " + file + ": " + image.error);
      status = kExitFailure;
      continue;
    }
    const char* ext = stored_extension(image.image.compression);
    // Faces keep their own bytes (and colour); other images too when no format is asked for
    // and they are stored as a picture file.
    if (ext && (type == 10 || !format)) {
      // Stored bytes go through AtomicOutput unchanged and take effect only at commit.
      const std::string out = base + ext;
      check_writable(out, force);
      AtomicOutput output(out, ext, force);
      output.write(std::vector<uint8_t>(image.image.data, image.image.data + image.image.data_size));
      output.commit();
      if (verbose()) note(out);
      continue;
    }
    // The name is made from the format, so the format decides (png when none is asked for).
    const Format* named = format_by_name(format ? *format : std::string("png"));
    // Receives the base name with the named format's extension, or the bare base when the name is
    // unknown, together with the format that was asked for.
    const Format& f = choose_output_format(base + (named ? named->extension : std::string()), format);
    Picture p;
    p.width = image.image.width;
    p.height = image.image.height;
    p.ppi_x = p.ppi_y = image.image.ppi;
    // Copies width times height bytes, one gray byte per pixel, from the decoded buffer.
    p.gray.assign(image.image.pixels, image.image.pixels + static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    WriteOptions options;
    options.force = force;
    // Rounds to the nearest integer, so 499.5 gives 500. With no resolution, the encode options
    // keep their default.
    if (p.ppi_x > 0) options.encode.ppi = static_cast<int32_t>(p.ppi_x + 0.5);
    const std::string out = base + f.extension;
    check_writable(out, force);
    write_picture(p, file, out, f, options);
    if (verbose()) note(out);
  }
  return status;
}

// A description's field value: a string, subfields, or subfields of items.
std::string field_value(const json& v, const std::string& where) {
  // Integers become decimal text, so {"4": 2} sets the same value as {"4": "2"}.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (!v.is_array()) throw Failure(where, "a field value is a string or a list");
  std::string out;
  // Subfields are joined with 0x1E and the items inside a subfield with 0x1F. For example,
  // [["DOE","JOHN"],"X"] gives DOE 0x1F JOHN 0x1E X.
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += '\x1E';
    if (v[i].is_array()) {
      for (size_t k = 0; k < v[i].size(); ++k) {
        if (k) out += '\x1F';
        out += field_value(v[i][k], where);
      }
    } else {
      out += field_value(v[i], where);
    }
  }
  return out;
}

// Only the digits after the first dot are used, so the type part of "2.018" is not checked and the
// result is 18. An empty part, more than three digits or a non-digit is rejected, so "1234" fails.
int32_t field_number(const std::string& key, const std::string& where) {
  const size_t dot = key.find('.');
  const std::string digits = dot == std::string::npos ? key : key.substr(dot + 1);
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
    throw Failure(where, "\"" + key + "\" is not a field number");
  return std::stoi(digits);
}

// A null fields value sets nothing. Each value is encoded before its key is parsed, so a bad value
// is reported ahead of a bad key.
void set_fields(NistBuilder b, int32_t record, const json& fields, const std::string& where) {
  if (fields.is_null()) return;
  if (!fields.is_object()) throw Failure(where, "\"fields\" is an object of field numbers");
  for (const auto& [key, value] : fields.items()) {
    const std::string v = field_value(value, where);
    if (NIST_builder_set_field(b, record, field_number(key, where), reinterpret_cast<const uint8_t*>(v.data()),
                               v.size()) != RP_OK)
      throw Failure(where, last_error());
  }
}

const char* default_compression(int32_t type) {
  // Types 5 and 6 also default to G4, and every type not listed here defaults to WSQ20.
  if (type == 8 || type == 5 || type == 6) return "G4";
  if (type == 10) return "JPEGB";
  return "WSQ20";
}

int run_build(const std::string& description, const std::string& out, bool force) {
  // An existing output is refused before any reading. The file is written through AtomicOutput
  // only after the whole transaction is built.
  check_writable(out, force);
  const auto text = read_file(description);
  json d;
  try {
    d = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    throw Failure(description, std::string("not a JSON description: ") + e.what());
  }
  if (!d.is_object() || !d.contains("type1") || !d["type1"].is_object())
    throw Failure(description, "the description has no \"type1\" object");
  const fs::path folder = fs::path(description).parent_path();
  // The builder is owned from the moment NIST_builder_new succeeds, so every later throw frees it.
  std::unique_ptr<NistBuilder_, void (*)(NistBuilder)> builder(nullptr, [](NistBuilder b) { NIST_builder_free(b); });
  NistBuilder b = nullptr;
  if (NIST_builder_new(&b) != RP_OK) throw Failure(description, last_error());
  builder.reset(b);
  // The description's type1 fields are set on record index 0.
  set_fields(b, 0, d["type1"], description);
  const json records = d.value("records", json::array());
  if (!records.is_array()) throw Failure(description, "\"records\" is a list");
  for (size_t i = 0; i < records.size(); ++i) {
    const json& r = records[i];
    const std::string where = description + ": records[" + std::to_string(i) + "]";
    if (!r.is_object() || !r.contains("type") || !r["type"].is_number_integer())
      throw Failure(where, "a record is an object with a \"type\"");
    const int32_t type = r["type"].get<int32_t>();
    int32_t index = -1;
    if (r.contains("image")) {
      if (!r["image"].is_string()) throw Failure(where, "\"image\" is a file name");
      const fs::path image_path = folder / r["image"].get<std::string>();
      const Picture p = load_picture(image_path.string());
      // The resolution is taken from the record's "ppi", else the picture's rounded horizontal
      // resolution, else kDefaultPpi.
      const int32_t ppi = r.value("ppi", p.ppi_x > 0 ? static_cast<int32_t>(p.ppi_x + 0.5) : kDefaultPpi);
      const std::string compression = r.value("compression", std::string(default_compression(type)));
      // "bitrate" takes precedence over "quality". With neither present, 0.0 is passed.
      const double rate = r.value("bitrate", r.value("quality", 0.0));
      if (NIST_builder_add_image(b, type, p.gray.data(), p.width, p.height, ppi, compression.c_str(), rate, &index) !=
          RP_OK)
        throw Failure(where, last_error());
    } else if (NIST_builder_add_record(b, type, &index) != RP_OK) {
      throw Failure(where, last_error());
    }
    // Fields are set only after the record exists, using the index the library returned for it.
    set_fields(b, index, r.contains("fields") ? r["fields"] : json(), where);
  }
  uint8_t* bytes = nullptr;
  size_t size = 0;
  // The finished bytes are copied out and the library buffer is freed before anything is written.
  if (NIST_builder_finish(b, &bytes, &size) != RP_OK) throw Failure(description, last_error());
  std::vector<uint8_t> data(bytes, bytes + size);
  NIST_free(bytes);
  AtomicOutput output(out, fs::path(out).extension().string(), force);
  output.write(data);
  output.commit();
  // The record count adds one for the Type-1 record.
  if (verbose()) note(out + ": " + std::to_string(size) + " bytes, " + std::to_string(records.size() + 1) + " records");
  return kExitOk;
}

}  // namespace

Command add_nist_command(CLI::App& app) {
  struct Args {
    std::vector<std::string> files;
    bool json = false;
    std::string in, out;
    std::optional<std::string> format;
    bool force = false;
  };
  // One Args object is shared by all four subcommands. Only the fields of the subcommand that was
  // parsed are read.
  auto a = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("nist", "Read, check, unpack and build ANSI/NIST-ITL transaction files");
  // Exactly one subcommand is required, so when info, validate and extract were not parsed, the
  // callback runs build.
  cmd->require_subcommand(1);

  CLI::App* info = cmd->add_subcommand("info", "List the records of transactions");
  info->add_option("FILES", a->files, "transaction files (.eft, .an2, .nist...)")->required();
  info->add_flag("--json", a->json, "print JSON");

  CLI::App* validate = cmd->add_subcommand("validate", "Check transactions; exit status 1 when anything is found");
  validate->add_option("FILES", a->files, "transaction files")->required();

  CLI::App* extract = cmd->add_subcommand("extract", "Write every image of a transaction into a folder");
  extract->add_option("FILE", a->in, "transaction file")->required();
  extract->add_option("OUT_DIR", a->out, "folder to write into (made if missing)")->required();
  add_format_option(*extract, a->format, "decode every image to this format (faces stay as stored)");
  add_force_option(*extract, a->force);
  extract->footer(
      "Files are named FILE_RECORD_typeTYPE.EXT. Without --format, WSQ, JPEG, JPEG 2000 and PNG\n"
      "images are written as stored and uncompressed or Group 4 images as PNG.");

  CLI::App* build = cmd->add_subcommand("build", "Make a transaction from a JSON description");
  build->add_option("DESCRIPTION", a->in, "JSON description (see below)")->required();
  build->add_option("OUT", a->out, "transaction file to write")->required();
  add_force_option(*build, a->force);
  build->footer(
      "Description: {\"type1\": {\"4\": \"CAR\", \"7\": \"DAI\", \"8\": \"ORI\", \"9\": \"TCN\"},\n"
      "  \"records\": [{\"type\": 2, \"fields\": {\"18\": [\"DOE\", \"JOHN\"]}},\n"
      "               {\"type\": 4, \"image\": \"finger.png\", \"compression\": \"WSQ20\", \"bitrate\": 0.75,\n"
      "                \"ppi\": 500, \"fields\": {\"4\": \"2\"}}]}\n"
      "Types 4, 13, 14, 15 default to WSQ20, 8 to G4, 10 to JPEGB. Image paths are relative to the\n"
      "description. Type-1 needs 4 TOT, 7 DAI, 8 ORI and 9 TCN; the rest is filled in.");

  return {cmd, [a, info, validate, extract, build] {
            if (info->parsed()) return run_info(a->files, a->json);
            if (validate->parsed()) return run_validate(a->files);
            if (extract->parsed()) return run_extract(a->in, a->out, a->format, a->force);
            return run_build(a->in, a->out, a->force);
          }};
}

}  // namespace rp::cli
