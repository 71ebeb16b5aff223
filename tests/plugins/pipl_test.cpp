// The PiPL resource of each module, read back from the module file field by field, and the
// section reader on damaged files.
#include <gtest/gtest.h>

#include <fstream>

#include "plugins/host/elf_section.h"
#include "plugins/host/pipl_reader.h"
#include "support.h"

namespace rp::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The string's characters without a terminating zero; cat appends b to a copy of a.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ExpectedProperty {
  const char* key;
  uint32_t length;
  Bytes value;  // as stored, padding included
};

// Values spelled out byte by byte: codes and numbers little-endian, strings as stored.
const std::vector<ExpectedProperty>& expected(Side side) {
  // Every stored value is a multiple of four bytes, while length is the property's own length
  // field and can be smaller: the acquire name has length 11 but 12 stored bytes, a count byte,
  // ten characters and a zero.
  static const std::vector<ExpectedProperty> acquire = {
      {"kind", 4, text("MAB8")},
      {"name", 11, cat(cat({10}, text("ridgein...")), {0})},
      {"catg", 12, cat(cat({9}, text("Category1")), {0, 0})},
      {"vers", 4, {0x00, 0x00, 0x04, 0x00}},
      {"mode", 4, {0x10, 0x00, 0x00, 0x00}},
      {"wx86", 16, cat(text("AcquireEntry"), {0, 0, 0, 0})},
      {"enbl", 32, cat(text("in (PSHOP_ImageMode, RGBMode)"), {0, 0, 0})},
  };
  static const std::vector<ExpectedProperty> exporter = {
      {"kind", 4, text("MEB8")},
      {"name", 12, cat({11}, text("ridgeout..."))},
      {"catg", 12, cat(cat({9}, text("Category1")), {0, 0})},
      {"vers", 4, {0x00, 0x00, 0x04, 0x00}},
      {"mode", 4, {0x10, 0x00, 0x00, 0x00}},
      {"8664", 11, cat(text("ExportEntry"), {0})},
      {"enbl", 29, cat(text("in (PSHOP_ImageMode, RGBMode)"), {0, 0, 0})},
  };
  return side == Side::Import ? acquire : exporter;
}

class Pipl : public testing::TestWithParam<Side> {};

TEST_P(Pipl, FieldByField) {
  const fs::path module = GetParam() == Side::Import ? RIDGEPAK_RIDGEIN : RIDGEPAK_RIDGEOUT;
  std::string error;
  const auto section = host::read_elf_section(module.string(), ".pipl", &error);
  ASSERT_TRUE(section) << error;
  // parse_pipl works on the section bytes alone, so a failure here is told apart from a failure to
  // find the section.
  const auto pipl = host::parse_pipl(*section, &error);
  ASSERT_TRUE(pipl) << error;

  EXPECT_EQ(pipl->type, "PIPL");
  EXPECT_EQ(pipl->id, 16000);
  EXPECT_EQ(pipl->language, 1033);
  EXPECT_EQ(pipl->word, 1);
  EXPECT_EQ(pipl->version, 0u);
  const auto& want = expected(GetParam());
  // Asserted, not expected, so the loop below never indexes past the parsed properties.
  ASSERT_EQ(pipl->properties.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const host::PiplProperty& p = pipl->properties[i];
    SCOPED_TRACE(want[i].key);
    EXPECT_EQ(p.vendor, "8BIM");
    EXPECT_EQ(p.key, want[i].key);
    EXPECT_EQ(p.id, 0);
    EXPECT_EQ(p.length, want[i].length);
    EXPECT_EQ(hex(p.value), hex(want[i].value));
  }

  // Byte order in the file: header numbers little-endian, codes with their characters
  // reversed.
  const Bytes head(section->begin(), section->begin() + 34);
  // The 34 bytes are the 16-byte header (type, id, language, then a size counting the bytes after
  // the header, of which only the low byte is compared), then word 1, a four-byte version 0, the
  // count 7 and the first property's vendor and key reversed.
  EXPECT_EQ(hex(head), hex(cat(cat(text("PIPL"), {0x80, 0x3E, 0, 0, 0x09, 0x04, 0, 0}),
                               cat({static_cast<uint8_t>(section->size() - 16), 0, 0, 0, 1, 0, 0, 0,
                                    0, 0, 7, 0, 0, 0},
                                   text("MIB8dnik")))));
}

// Names the instances ridgein and ridgeout instead of parameter indices.
INSTANTIATE_TEST_SUITE_P(Modules, Pipl, testing::Values(Side::Import, Side::Export),
                         [](const auto& info) {
                           return std::string(info.param == Side::Import ? "ridgein" : "ridgeout");
                         });

// The host reads the entry name and kind the PiPL gives.
TEST(Pipl, HostTakesKindAndEntry) {
  struct Case {
    Side side;
    host::ModuleKind kind;
    const char* entry;
  };
  for (const Case& c : {Case{Side::Import, host::ModuleKind::Acquire, "AcquireEntry"},
                        Case{Side::Export, host::ModuleKind::Export, "ExportEntry"}}) {
    ModuleFolder folder(c.side, Beside::Nothing);
    std::string error;
    // The module is opened from a folder copy; its kind and entry name must match the PiPL values
    // checked above.
    const auto m = host::Module::open(folder.module().string(), &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->kind(), c.kind);
    EXPECT_EQ(m->entry_name(), c.entry);
  }
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes the low n bytes of value little-endian from offset at, so put(b, 0x3C, 0xFFFF, 2) sets
// bytes 0x3C and 0x3D to 0xFF.
void put(Bytes& b, size_t at, uint64_t value, int n) {
  for (int i = 0; i < n; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Damaged module files give a reason, never a crash or a read outside the file.
TEST(Pipl, DamagedFilesAreRefused) {
  const Bytes good = read_file(RIDGEPAK_RIDGEOUT);
  ASSERT_GT(good.size(), 0x40u);
  // e_shoff of a 64-bit ELF header at 0x28; only its low four bytes are read, which covers any
  // offset below 4 GiB.
  const uint64_t shoff = good[0x28] | uint64_t{good[0x29]} << 8 | uint64_t{good[0x2A]} << 16 |
                         uint64_t{good[0x2B]} << 24;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Offsets follow the 64-bit ELF header: 0x28 section header offset, 0x3A entry size, 0x3C
  // section count, 0x3E index of the names section, byte 5 the data encoding (2 is big-endian),
  // byte 1 part of the magic. Cuts at shoff and shoff + 100 leave no header table or a partial
  // one.
  const Case cases[] = {
      {"cut in the ELF header", [](Bytes& b) { b.resize(20); }},
      {"cut before the section headers", [&](Bytes& b) { b.resize(static_cast<size_t>(shoff)); }},
      {"cut inside the section headers",
       [&](Bytes& b) { b.resize(static_cast<size_t>(shoff) + 100); }},
      {"section headers far away", [](Bytes& b) { put(b, 0x28, ~uint64_t{0} - 8, 8); }},
      {"huge section count", [](Bytes& b) { put(b, 0x3C, 0xFFFF, 2); }},
      {"names section out of range", [](Bytes& b) { put(b, 0x3E, 0xFFFE, 2); }},
      {"tiny header entries", [](Bytes& b) { put(b, 0x3A, 1, 2); }},
      {"big-endian", [](Bytes& b) { b[5] = 2; }},
      {"not ELF", [](Bytes& b) { b[1] = 'X'; }},
  };
  for (const Case& c : cases) {
    Bytes file = good;
    c.damage(file);
    std::string error;
    // elf_section reads from bytes in memory, so each damaged copy is tested without writing a
    // file.
    const auto section = host::elf_section(file, ".pipl", &error);
    EXPECT_FALSE(section) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  // A section name that is absent gives no result, not an error about the file.
  EXPECT_FALSE(host::elf_section(good, ".nothing", &error));
  // The undamaged bytes still parse, so every refusal above comes from its damage.
  EXPECT_TRUE(host::elf_section(good, ".pipl", &error)) << error;
}

// Resource bytes that do not hold together are refused.
TEST(Pipl, DamagedResourcesAreRefused) {
  std::string error;
  const auto section = host::read_elf_section(RIDGEPAK_RIDGEIN, ".pipl", &error);
  ASSERT_TRUE(section) << error;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Offsets follow the header traced above: byte 12 is the size field, byte 22 the low byte of the
  // property count 7, and 38 the first property's length field after its vendor, key and id.
  const Case cases[] = {
      {"header only", [](Bytes& b) { b.resize(16); }},
      {"size differs", [](Bytes& b) { b[12] ^= 4; }},
      {"count too high", [](Bytes& b) { b[16 + 6] = 8; }},
      {"length past the end", [](Bytes& b) { put(b, 16 + 10 + 12, 0xFFFFFFF0u, 4); }},
      {"count too low", [](Bytes& b) { b[16 + 6] = 6; }},
  };
  for (const Case& c : cases) {
    Bytes bytes = *section;
    c.damage(bytes);
    // The error string is shared across cases; only the refusal itself is checked here.
    EXPECT_FALSE(host::parse_pipl(bytes, &error)) << c.what;
  }
}

}  // namespace
}  // namespace rp::test
