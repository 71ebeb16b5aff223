// Reads the binary PGM (P5, maxval 255) images of the test corpus.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rp::test {

struct Gray {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // top row first
};

// False when the file is missing or not an 8-bit binary PGM.
inline bool read_pgm(const std::string& path, Gray& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> out.width >> out.height >> maxval) || magic != "P5" || maxval != 255) return false;
  in.get();  // the single white-space character before the pixels
  out.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out.width > 0 && out.height > 0 &&
         out.pixels.size() == static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
}

}  // namespace rp::test
