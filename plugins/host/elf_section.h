// Reading one named section of an ELF file without loading it (32- or 64-bit, little-endian).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rp::host {

// Largest file examined (modules are far smaller).
inline constexpr uint64_t kMaxElfFile = uint64_t{1} << 30;

// The bytes of the named section, or nothing with a reason in *error: the file cannot be
// read, is not a little-endian ELF file, its headers point outside it, or it has no such
// section with contents.
std::optional<std::vector<uint8_t>> read_elf_section(const std::string& path, std::string_view name,
                                                     std::string* error);

// The same from the file's bytes in memory.
std::optional<std::vector<uint8_t>> elf_section(const std::vector<uint8_t>& file,
                                                std::string_view name, std::string* error);

}  // namespace rp::host
