// Whole files as bytes, for tests that hand files to codecs working in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace rp::test {

inline bool read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes) {
  // The vector is cleared first, so a failure before the read leaves it empty. The unique_ptr
  // closes the file on every return.
  bytes.clear();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  // The size comes from seeking to the end; ftell returns -1 on failure, which the next line
  // rejects.
  const long size = std::ftell(f.get());
  if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
  bytes.resize(static_cast<size_t>(size));
  // An empty file succeeds with an empty vector and no fread call. A short read returns false.
  return bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

inline bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector still creates an empty file and skips fwrite.
  const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is checked as well, since buffered data that fails to reach the file can show up only
  // when it is closed.
  return (std::fclose(f) == 0) && wrote;
}

}  // namespace rp::test
