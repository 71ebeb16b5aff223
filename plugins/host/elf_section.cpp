/*
 * Finds one named section in an ELF image held in memory, after reading the whole file when given
 * a path. A bounds-checked little-endian Reader fetches every header field, and its ok flag turns
 * a read past the end into a reported failure. The ELF header leads to the section-header table,
 * the string-table section supplies the names, and the first section whose name matches is copied
 * out. Each failure leaves a reason in the optional error string.
 */
#include "plugins/host/elf_section.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace rp::host {
namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Reads little-endian integers at offsets checked against the file's end.
struct Reader {
  const std::vector<uint8_t>& file;
  bool ok = true;
  // The range test subtracts instead of adding, so at + bytes cannot wrap; out of range clears ok
  // and returns 0, letting callers read several fields and test ok once.
  uint64_t get(uint64_t at, int bytes) {
    if (at > file.size() || static_cast<uint64_t>(bytes) > file.size() - at) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | file[static_cast<size_t>(at) + i];
    return v;
  }
};

struct Section {
  uint32_t name = 0, type = 0;
  uint64_t offset = 0, size = 0;
  uint32_t link = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> elf_section(const std::vector<uint8_t>& file,
                                                std::string_view name, std::string* error) {
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    fail(error, "not an ELF file");
    return std::nullopt;
  }
  const bool wide = file[EI_CLASS] == ELFCLASS64;
  if ((!wide && file[EI_CLASS] != ELFCLASS32) || file[EI_DATA] != ELFDATA2LSB) {
    fail(error, "not a little-endian ELF file of 32 or 64 bits");
    return std::nullopt;
  }
  Reader r{file};
  // Offsets of the header fields in the 32- and 64-bit layouts.
  const uint64_t shoff = wide ? r.get(0x28, 8) : r.get(0x20, 4);
  const uint64_t shentsize = r.get(wide ? 0x3A : 0x2E, 2);
  uint64_t shnum = r.get(wide ? 0x3C : 0x30, 2);
  uint64_t shstrndx = r.get(wide ? 0x3E : 0x32, 2);
  const uint64_t min_entry = wide ? 0x40 : 0x28;
  // A zero offset means the file has no section table; an entry smaller than the standard header
  // would put the field offsets below into the next entry.
  if (!r.ok || shoff == 0 || shoff > file.size() || shentsize < min_entry) {
    fail(error, "no section headers");
    return std::nullopt;
  }
  auto section = [&](uint64_t index) {
    const uint64_t at = shoff + index * shentsize;
    Section s;
    s.name = static_cast<uint32_t>(r.get(at, 4));
    s.type = static_cast<uint32_t>(r.get(at + 4, 4));
    s.offset = wide ? r.get(at + 0x18, 8) : r.get(at + 0x10, 4);
    s.size = wide ? r.get(at + 0x20, 8) : r.get(at + 0x14, 4);
    s.link = static_cast<uint32_t>(r.get(at + (wide ? 0x28 : 0x18), 4));
    return s;
  };
  // Counts beyond the 16-bit fields live in the first section header.
  const Section first = section(0);
  // Under ELF extended numbering, a count of 0 or a name index of SHN_XINDEX means the real value
  // sits in sh_size or sh_link of section 0.
  if (shnum == 0) shnum = first.size;
  if (shstrndx == SHN_XINDEX) shstrndx = first.link;
  // Bounds the count by the bytes after shoff: a 4096-byte file with shoff 3000 and 64-byte
  // entries allows 17 headers, so index * shentsize cannot overflow and every header lies inside
  // the file.
  if (!r.ok || shnum > (file.size() - shoff) / shentsize || shstrndx >= shnum) {
    fail(error, "section headers outside the file");
    return std::nullopt;
  }
  const Section names = section(shstrndx);
  if (!r.ok || names.offset > file.size() || names.size > file.size() - names.offset) {
    fail(error, "section names outside the file");
    return std::nullopt;
  }
  // Index 0 is the reserved null section. The first section with the name decides: if it has no
  // bytes in the file, the search ends in an error even when a later section shares the name.
  for (uint64_t i = 1; i < shnum; ++i) {
    const Section s = section(i);
    if (!r.ok) break;
    if (s.name >= names.size) continue;
    const char* text = reinterpret_cast<const char*>(file.data() + names.offset + s.name);
    const size_t room = static_cast<size_t>(names.size - s.name);
    // strnlen bounded by room stops at the end of the string table, so a name without its
    // terminator is compared only up to there.
    if (std::string_view(text, strnlen(text, room)) != name) continue;
    if (s.type == SHT_NOBITS || s.offset > file.size() || s.size > file.size() - s.offset) {
      fail(error, "section " + std::string(name) + " has no contents in the file");
      return std::nullopt;
    }
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(s.offset);
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(s.size));
  }
  fail(error, r.ok ? "no section " + std::string(name) : "section headers outside the file");
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> read_elf_section(const std::string& path, std::string_view name,
                                                     std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail(error, "cannot open " + path);
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure; files over kMaxElfFile are refused before a buffer of their size is
  // allocated.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxElfFile) {
    fail(error, "cannot read " + path);
    return std::nullopt;
  }
  std::vector<uint8_t> file(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(file.data()), size)) {
    fail(error, "cannot read " + path);
    return std::nullopt;
  }
  return elf_section(file, name, error);
}

}  // namespace rp::host
