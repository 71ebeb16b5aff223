// The reentrant API's shared pieces: per-thread error text, version, rp_free, the format
// table and rp_format_list.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "api/rp_common.h"

namespace rp::api::rpc {
namespace {

// Each CallFrame clears this at the start of a call, so after a successful rp_ call the thread's
// error text is empty.
thread_local std::string t_error;
// Points at the running call's capture only while its CallFrame exists. Outside a call it is null,
// and then fail adds no detail.
thread_local const platform::DiagCapture* t_capture = nullptr;

// One line from what was captured: the codecs' diagnostics without their "ERROR : " lead,
// then the picture libraries' messages, joined with "; ".
std::string captured_detail() {
  if (!t_capture) return {};
  std::string all = t_capture->diagnostics() + t_capture->library_messages();
  std::string out;
  size_t start = 0;
  // The text is split on '\n', and blank lines are dropped. For example, "ERROR : bad marker\n
  // \nshort read\r\n" becomes "bad marker; short read".
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    start = end + 1;
    // Both leads are tried in turn on the same line, so "ERROR : ERROR: x" is reduced to "x".
    for (const char* lead : {"ERROR : ", "ERROR: "})
      if (line.rfind(lead, 0) == 0) line.erase(0, std::strlen(lead));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (!out.empty()) out += "; ";
    out += line.substr(first);
  }
  return out;
}

// Used only when nothing was captured. Ok gives "", and any value not listed gives "failed".
const char* codec_status_text(raster::CodecStatus s) {
  switch (s) {
    case raster::CodecStatus::Ok: return "";
    case raster::CodecStatus::Corrupt: return "damaged or truncated data";
    case raster::CodecStatus::BadDepth: return "a bit depth the codec does not take";
    case raster::CodecStatus::NoMemory: return "out of memory";
    case raster::CodecStatus::BadSize: return "picture larger than the library's limit of 2^28 bytes of pixels";
    case raster::CodecStatus::OpenFailed: return "cannot open the file";
    case raster::CodecStatus::Unsupported: return "uses a feature this codec does not handle";
    case raster::CodecStatus::ReadFailed: return "read failed";
    case raster::CodecStatus::WriteFailed: return "write failed";
  }
  return "failed";
}

}  // namespace

// Each call starts with an empty error text and makes its capture visible to fail. The destructor
// hides it again, so `t_capture` never points at a destroyed capture.
CallFrame::CallFrame() {
  t_error.clear();
  t_capture = &capture;
}
CallFrame::~CallFrame() { t_capture = nullptr; }

// For example, reason "cannot read" with captured "bad marker" gives "cannot read: bad marker";
// with nothing captured, only "cannot read".
int32_t fail(int32_t status, const std::string& reason) {
  const std::string detail = captured_detail();
  t_error = detail.empty() ? reason : reason + ": " + detail;
  return status;
}

// Captured detail wins over the status. For example, Corrupt with nothing captured gives "reason:
// damaged or truncated data".
int32_t fail_codec(int32_t status, const std::string& reason, raster::CodecStatus codec) {
  const std::string detail = captured_detail();
  if (!detail.empty()) t_error = reason + ": " + detail;
  else t_error = reason + ": " + codec_status_text(codec);
  return status;
}

uint8_t* hand_out(const void* data, size_t size) {
  // At least one byte is requested, so null means only that memory ran out. The caller releases
  // the buffer with rp_free.
  auto* p = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (p && size) std::memcpy(p, data, size);
  return p;
}

char* hand_out_text(const std::string& text) {
  // Copies size+1 bytes so the terminating NUL comes along.
  return reinterpret_cast<char*>(hand_out(text.c_str(), text.size() + 1));
}

int32_t check_pixels(const uint8_t* pixels, int32_t width, int32_t height) {
  if (!pixels) return fail(RP_ERR_ARGUMENT, "pixels is null");
  if (width < 1 || height < 1) {
    return fail(RP_ERR_ARGUMENT,
                "picture size " + std::to_string(width) + " x " + std::to_string(height) + " has a side below 1");
  }
  // The product is computed in 64 bits, so a size such as 70000 × 70000 (4.9e9) cannot wrap before
  // it is compared.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > raster::kMaxImageBytes) {
    return fail(RP_ERR_LIMIT, "picture size " + std::to_string(width) + " x " + std::to_string(height) +
                                  " is above the library's limit of 2^28 pixels");
  }
  return RP_OK;
}

// ---- formats ------------------------------------------------------------------------------

const std::vector<FormatRow>& format_table() {
  // Built once, on the first call; static initialisation makes this safe when several threads race
  // to it. Rows without a name are left out, and the registry's order is kept.
  static const std::vector<FormatRow> table = [] {
    std::vector<FormatRow> listed;
    for (const FormatRow& row : raster::format_rows())
      if (row.name) listed.push_back(row);
    return listed;
  }();
  return table;
}

const FormatRow* format_by_name(const std::string& name) {
  std::string key;
  // ASCII letters are lower-cased and one leading dot is dropped, so ".TIF" is looked up as "tif".
  // An empty key, such as ".", finds nothing.
  for (char c : name) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (!key.empty() && key[0] == '.') key.erase(0, 1);
  if (key.empty()) return nullptr;
  for (const FormatRow& row : format_table()) {
    if (key == row.name) return &row;
    // The extension list is padded with spaces and searched for " key ", so "tif" matches only a
    // whole entry and never the start of "tiff".
    const std::string exts = std::string(" ") + row.extensions + " ";
    if (exts.find(" " + key + " ") != std::string::npos) return &row;
  }
  // "targa" resolves by looking up "tga", and the name is checked only after no row matched.
  if (key == "targa") return format_by_name("tga");
  return nullptr;
}

// ---- JSON text ----------------------------------------------------------------------------

namespace {
// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t utf8_sequence(const std::string& text, size_t i) {
  // The lead byte gives the length. Continuation bytes, overlong forms, values above 0x10FFFF and
  // surrogates all return 0. For example, C0 80 decodes to 0, below the 2-byte minimum 0x80, and
  // ED A0 80 decodes to 0xD800, a surrogate.
  const auto c = static_cast<unsigned char>(text[i]);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text counts as malformed.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

namespace {

// Text as a JSON string; bytes that are not well-formed UTF-8 become U+FFFD.
void write_string(std::string& out, const std::string& text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_sequence(text, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i++]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The shortest text that reads back as the same value, with a ".0" on whole numbers so that
// a reader keeps it a real number.
template <class T>
void shortest_number(std::string& out, T value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  // to_chars without a format gives the shortest round-trip text for the argument's own type, so
  // 0.1f is written as "0.1".
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, r.ptr);
  // A whole value gets ".0": 3.0 gives "3.0". A value such as 1e+20 already has an 'e' and is left
  // as it is.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  out += text;
}
}  // namespace

// The new container counts as an item of its parent for comma placement, then opens a level that
// has no items yet.
JsonWriter& JsonWriter::open(char c) {
  before_value();
  text_ += c;
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::close(char c) {
  if (!has_items_.empty()) has_items_.pop_back();
  text_ += c;
  // A newline follows only the outermost closing bracket.
  if (has_items_.empty()) text_ += '\n';
  return *this;
}

void JsonWriter::before_value() {
  // A value right after a key takes no comma, because the key already placed one.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_items_.empty()) {
    // Every item but the first in a level gets ", " in front, so two integers written into an
    // array give "[1, 2]".
    if (has_items_.back()) text_ += ", ";
    has_items_.back() = true;
  }
}

JsonWriter& JsonWriter::key(const std::string& name) {
  before_value();
  write_string(text_, name);
  // The key counts as the level's item, and `after_key_` makes the value that follows skip the
  // comma step.
  text_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(const std::string& text) {
  before_value();
  write_string(text_, text);
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t value) {
  before_value();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::real(double value) {
  before_value();
  shortest_number(text_, value);
  return *this;
}

JsonWriter& JsonWriter::real(float value) {
  before_value();
  shortest_number(text_, value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  text_ += "null";
  return *this;
}

}  // namespace rp::api::rpc

using namespace rp::api::rpc;

RP_EXPORT(const char*, rp_version)(void) { return RIDGEPAK_VERSION_STRING; }

// The pointer stays valid until this thread's next rp_ call clears or replaces the text.
RP_EXPORT(const char*, rp_last_error)(void) { return t_error.c_str(); }

// Releases what hand_out and hand_out_text returned, such as the text from rp_format_list.
RP_EXPORT(void, rp_free)(void* memory) { std::free(memory); }

RP_EXPORT(int32_t, rp_format_list)(char** json) {
  return run_call([&]() -> int32_t {
    if (!json) return fail(RP_ERR_ARGUMENT, "json is null");
    *json = nullptr;
    JsonWriter w;
    w.begin_array();
    for (const FormatRow& row : format_table()) {
      w.begin_object().field("name", row.name).key("extensions").begin_array();
      const std::string exts = row.extensions;
      // The extension list is split on single spaces; the last piece ends where find gives npos
      // and min turns that into the string's size. For example, "tif tiff" gives ["tif", "tiff"].
      for (size_t start = 0; start < exts.size();) {
        const size_t end = std::min(exts.find(' ', start), exts.size());
        w.string(exts.substr(start, end - start));
        start = end + 1;
      }
      w.end_array().field("read", row.reads).field("write", row.writes).end_object();
    }
    w.end_array();
    *json = hand_out_text(w.text());
    // The text is complete at this point, so the only way to fail is the copy for the caller.
    if (!*json) return fail(RP_ERR_MEMORY, "out of memory");
    return RP_OK;
  });
}
