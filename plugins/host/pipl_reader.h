// Reading a module's plug-in property list (PiPL) from its ".pipl" section: the resource
// header (type, id, language, size) and the resource bytes, field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rp::host {

struct PiplProperty {
  std::string vendor, key;  // four-character codes in reading order
  int32_t id = 0;
  uint32_t length = 0;         // as stored
  std::vector<uint8_t> value;  // the stored bytes: length rounded up to a multiple of 4
};

struct Pipl {
  std::string type;  // resource type, "PIPL"
  int32_t id = 0, language = 0;
  uint16_t word = 0;
  uint32_t version = 0;
  std::vector<PiplProperty> properties;

  const PiplProperty* find(std::string_view key) const;
  // A four-character code value ("8BAM"), or "".
  std::string code(std::string_view key) const;
  // A text value: the counted bytes up to the first zero byte, or "".
  std::string text(std::string_view key) const;
  // A length-prefixed string value (count byte, characters), or "".
  std::string pascal_string(std::string_view key) const;
  // A 32-bit number value, or nothing.
  std::optional<uint32_t> number(std::string_view key) const;
};

// Parses the section bytes. Nothing, with the reason in *error, for bytes that do not hold
// together (short, a count or length reaching past the end, bytes left over).
std::optional<Pipl> parse_pipl(const std::vector<uint8_t>& section, std::string* error);

// Reads and parses the PiPL of the module file at path.
std::optional<Pipl> read_pipl(const std::string& path, std::string* error);

}  // namespace rp::host
