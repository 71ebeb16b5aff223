// The plug-in property list (PiPL) resource every module carries, built byte for byte at
// compile time.
//
// Resource bytes: a 16-bit word 1, the list version 0 and the property count (32-bit each),
// then the properties: vendor, key, property id 0, the value's stored length (32-bit each) and
// the value padded with zero bytes to a multiple of 4. Numbers are little-endian whatever the
// build machine; four-character codes are stored as 32-bit little-endian integers, so their
// characters appear reversed ("8BIM" as "MIB8").
//
// Where it lives: the module's ELF section ".pipl" holds a resource header followed by those
// bytes, so a host reads it from the file without loading the module:
//   type      4 characters "PIPL", in reading order
//   id        int32 little-endian (16000)
//   language  int32 little-endian (1033)
//   size      uint32 little-endian, the number of resource bytes that follow
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rp::plugin::pipl {

inline constexpr char kSectionName[] = ".pipl";
inline constexpr std::string_view kResourceType = "PIPL";
inline constexpr int32_t kResourceId = 16000;
inline constexpr int32_t kResourceLanguage = 1033;
inline constexpr size_t kResourceHeaderSize = 16;
inline constexpr std::string_view kVendor = "8BIM";

// How a property's value is stored and how much of it its length counts.
enum class ValueKind {
  Code,           // a four-character code as a 32-bit number; length 4
  Number,         // a 32-bit number; length 4
  PascalString,   // count byte and characters; length 1 + characters, padding not counted
  PascalStringZ,  // count byte, characters and a zero byte; length counts the padding too
  TextZ,          // characters and a zero byte; length counts the padding too
  Text,           // characters only; the length counts them, the padding follows uncounted
};

struct Property {
  std::string_view key;
  ValueKind kind;
  std::string_view text;  // Code, the strings
  uint32_t number = 0;    // Number
};

// The seven properties of a module, in their order: kind, name (length-prefixed), category
// "Category1", interface version 4.0, RGB colour mode, the entry point under entry_key, and
// the enabling condition; entry point and condition are stored as text_kind.
constexpr std::array<Property, 7> module_properties(std::string_view kind, std::string_view name,
                                                    std::string_view entry_key,
                                                    std::string_view entry, ValueKind text_kind) {
  return {Property{"kind", ValueKind::Code, kind},
          Property{"name", ValueKind::PascalString, name},
          Property{"catg", ValueKind::PascalStringZ, "Category1"},
          Property{"vers", ValueKind::Number, {}, 0x00040000},
          Property{"mode", ValueKind::Number, {}, 0x0010},
          Property{entry_key, text_kind, entry},
          Property{"enbl", text_kind, "in (PSHOP_ImageMode, RGBMode)"}};
}

constexpr size_t padded(size_t n) { return (n + 3) / 4 * 4; }

// Bytes of the value before padding.
constexpr size_t value_bytes(const Property& p) {
  switch (p.kind) {
    case ValueKind::Code:
    case ValueKind::Number: return 4;
    case ValueKind::PascalString: return 1 + p.text.size();
    case ValueKind::PascalStringZ:
    case ValueKind::TextZ: return 1 + p.text.size() + (p.kind == ValueKind::PascalStringZ);
    case ValueKind::Text: return p.text.size();
  }
  return 0;
}

// The length stored in front of the value.
constexpr uint32_t stored_length(const Property& p) {
  switch (p.kind) {
    case ValueKind::PascalStringZ:
    case ValueKind::TextZ: return static_cast<uint32_t>(padded(value_bytes(p)));
    default: return static_cast<uint32_t>(value_bytes(p));
  }
}

template <size_t Count>
constexpr size_t resource_size(const std::array<Property, Count>& props) {
  size_t n = 2 + 4 + 4;
  for (const Property& p : props) n += 16 + padded(value_bytes(p));
  return n;
}

template <size_t Size>
struct Writer {
  std::array<uint8_t, Size> out{};
  size_t at = 0;
  constexpr void byte(uint32_t v) { out[at++] = static_cast<uint8_t>(v & 0xFF); }
  constexpr void u16(uint32_t v) { byte(v), byte(v >> 8); }
  constexpr void u32(uint32_t v) { u16(v), u16(v >> 16); }
  constexpr void text(std::string_view s) {
    for (char c : s) byte(static_cast<uint8_t>(c));
  }
  // A four-character code as the 32-bit number whose big-endian bytes are its characters.
  constexpr void code(std::string_view s) {
    uint32_t v = 0;
    for (char c : s) v = (v << 8) | static_cast<uint8_t>(c);
    u32(v);
  }
  // Zero bytes after a value that began at `start`, up to a multiple of 4 of its length (the
  // property list itself is not 4-aligned: its header has 10 bytes).
  constexpr void pad_from(size_t start) {
    while ((at - start) % 4 != 0) byte(0);
  }
};

// The section contents: resource header, then the resource bytes.
template <size_t Size, size_t Count>
constexpr std::array<uint8_t, kResourceHeaderSize + Size> build(
    const std::array<Property, Count>& props) {
  Writer<kResourceHeaderSize + Size> w;
  w.text(kResourceType);
  w.u32(static_cast<uint32_t>(kResourceId));
  w.u32(static_cast<uint32_t>(kResourceLanguage));
  w.u32(static_cast<uint32_t>(Size));
  w.u16(1);
  w.u32(0);
  w.u32(static_cast<uint32_t>(Count));
  for (const Property& p : props) {
    w.code(kVendor);
    w.code(p.key);
    w.u32(0);
    w.u32(stored_length(p));
    const size_t start = w.at;
    switch (p.kind) {
      case ValueKind::Code: w.code(p.text); break;
      case ValueKind::Number: w.u32(p.number); break;
      case ValueKind::PascalString:
      case ValueKind::PascalStringZ:
        w.byte(static_cast<uint32_t>(p.text.size()));
        w.text(p.text);
        if (p.kind == ValueKind::PascalStringZ) w.byte(0);
        break;
      case ValueKind::TextZ: w.text(p.text), w.byte(0); break;
      case ValueKind::Text: w.text(p.text); break;
    }
    w.pad_from(start);
  }
  return w.out;
}

}  // namespace rp::plugin::pipl

// Places a module's PiPL in its ".pipl" section: PROPS is a constexpr std::array<Property, N>.
#define RIDGEPAK_PIPL_SECTION(PROPS)                                                  \
  namespace {                                                                         \
  constexpr size_t kPiplSize = ::rp::plugin::pipl::resource_size(PROPS);              \
  [[gnu::section(".pipl"), gnu::used, gnu::aligned(4)]] constexpr auto kPiplSection = \
      ::rp::plugin::pipl::build<kPiplSize>(PROPS);                                    \
  }
