/*
 * Parses a module's ".pipl" section into a Pipl. The section starts with a 16-byte resource header
 * (type, id, language, size), followed by a list header (a 2-byte word, a version and a count),
 * then count properties of vendor, key, id, length and value. Cursor reads little-endian fields
 * and records an over-read in `ok` instead of stopping, so parse_pipl checks `ok` after each group
 * of reads. The Pipl accessors take the first property whose key matches and interpret its value
 * bytes.
 */
#include "plugins/host/pipl_reader.h"

#include "plugins/host/elf_section.h"

namespace rp::host {
namespace {

// After the first over-read, `ok` stays false; every later read returns 0 and leaves `at` where it
// is.
struct Cursor {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool ok = true;
  // Checking at <= size first keeps the subtraction from wrapping, since parse_pipl sets `at`
  // directly.
  bool has(size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  uint32_t le(int n) {
    if (!has(static_cast<size_t>(n))) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    // Builds the value from the highest byte down: bytes 01 02 03 04 give 0x04030201.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<size_t>(i)];
    at += static_cast<size_t>(n);
    return v;
  }
  // A four-character code stored as a little-endian 32-bit number.
  std::string code() {
    // The characters come out in the reverse of their byte order: "8BAM" is stored as M, A, B, 8.
    const uint32_t v = le(4);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
  }
};

std::string code_of(const std::vector<uint8_t>& v) {
  if (v.size() < 4) return {};
  return {static_cast<char>(v[3]), static_cast<char>(v[2]), static_cast<char>(v[1]),
          static_cast<char>(v[0])};
}

}  // namespace

// Only the first property with the key is ever found; later duplicates stay unreachable.
const PiplProperty* Pipl::find(std::string_view key) const {
  for (const PiplProperty& p : properties)
    if (p.key == key) return &p;
  return nullptr;
}

std::string Pipl::code(std::string_view key) const {
  const PiplProperty* p = find(key);
  return p && p->length == 4 ? code_of(p->value) : std::string();
}

std::string Pipl::text(std::string_view key) const {
  const PiplProperty* p = find(key);
  if (!p) return {};
  std::string out;
  // Stops at the stored length, at the end of the bytes, or at the first zero, whichever comes
  // first.
  for (size_t i = 0; i < p->length && i < p->value.size() && p->value[i] != 0; ++i)
    out += static_cast<char>(p->value[i]);
  return out;
}

std::string Pipl::pascal_string(std::string_view key) const {
  const PiplProperty* p = find(key);
  // The count byte must be smaller than the stored size: a count of 5 needs at least 6 bytes.
  if (!p || p->value.empty() || p->value[0] >= p->value.size()) return {};
  return std::string(p->value.begin() + 1, p->value.begin() + 1 + p->value[0]);
}

std::optional<uint32_t> Pipl::number(std::string_view key) const {
  const PiplProperty* p = find(key);
  // A length of exactly 4 guarantees four stored bytes.
  if (!p || p->length != 4) return std::nullopt;
  return uint32_t{p->value[0]} | uint32_t{p->value[1]} << 8 | uint32_t{p->value[2]} << 16 |
         uint32_t{p->value[3]} << 24;
}

std::optional<Pipl> parse_pipl(const std::vector<uint8_t>& section, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<Pipl> {
    if (error) *error = why;
    return std::nullopt;
  };
  Cursor c{section};
  Pipl pipl;
  // The type is copied byte for byte, not reversed like the property codes.
  if (!c.has(16)) return fail("resource header cut short");
  pipl.type.assign(section.begin(), section.begin() + 4);
  c.at = 4;
  pipl.id = static_cast<int32_t>(c.le(4));
  pipl.language = static_cast<int32_t>(c.le(4));
  const uint32_t size = c.le(4);
  // The has(16) check just above keeps this subtraction from wrapping.
  if (size != section.size() - 16) return fail("resource size differs from the section");
  pipl.word = static_cast<uint16_t>(c.le(2));
  pipl.version = c.le(4);
  const uint32_t count = c.le(4);
  if (!c.ok) return fail("property list header cut short");
  for (uint32_t i = 0; i < count; ++i) {
    PiplProperty p;
    p.vendor = c.code();
    p.key = c.code();
    p.id = static_cast<int32_t>(c.le(4));
    p.length = c.le(4);
    // Rounded up in 64 bits so a length near 2^32 cannot wrap: a length of 5 stores 8 bytes, and 0
    // stores 0.
    const uint64_t stored = (uint64_t{p.length} + 3) / 4 * 4;
    if (!c.ok || !c.has(static_cast<size_t>(stored))) return fail("property cut short");
    p.value.assign(section.begin() + static_cast<std::ptrdiff_t>(c.at),
                   section.begin() + static_cast<std::ptrdiff_t>(c.at + stored));
    c.at += static_cast<size_t>(stored);
    pipl.properties.push_back(std::move(p));
  }
  // Trailing bytes after the last property make the whole section fail.
  if (c.at != section.size()) return fail("bytes after the last property");
  return pipl;
}

std::optional<Pipl> read_pipl(const std::string& path, std::string* error) {
  const auto section = read_elf_section(path, ".pipl", error);
  if (!section) return std::nullopt;
  return parse_pipl(*section, error);
}

}  // namespace rp::host
