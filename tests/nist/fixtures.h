// Transactions for the tests: gray ridge patterns, and a transaction holding every image record
// type made by the library's own encoders.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "nist/images.h"
#include "nist/transaction.h"

namespace rp::test {

// A fingerprint-like ring pattern with some noise, width x height, top row first.
inline std::vector<uint8_t> ridges(int32_t width, int32_t height, uint32_t seed = 1) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const double v = 128 + 90 * std::sin(std::sqrt(dx * dx + dy * dy) / 2.5) + static_cast<int>(state >> 29) - 4;
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  return pixels;
}

inline nist::Record type1_record() {
  nist::Record r;
  r.type = 1;
  r.fields = {{1, "0"}, {2, "0500"}, {3, ""}, {4, "CAR"}, {5, "20261213"}, {7, "WVMEDS000"},
              {8, "WVATF0800"}, {9, "TCN-1"}, {11, "19.69"}, {12, "19.69"}};
  return r;
}

struct ImageSpec {
  int32_t type;
  const char* compression;
  int32_t width, height;
};

// Types 1, 2, 4 (WSQ), 8 (Group 4 and uncompressed), 10 (JPEG), 13 (JPEG 2000), 14 (WSQ),
// 15 (PNG), 14 (uncompressed): every record type the library reads images from.
inline const std::vector<ImageSpec>& full_specs() {
  static const std::vector<ImageSpec> specs{
      {4, "WSQ20", 96, 80}, {8, "G4", 120, 40}, {8, "NONE", 64, 24}, {10, "JPEGB", 48, 40},
      {13, "JP2L", 40, 32}, {14, "WSQ20", 80, 72}, {15, "PNG", 50, 30}, {14, "NONE", 20, 10}};
  return specs;
}

inline nist::Transaction full_transaction() {
  nist::Transaction t;
  t.records.push_back(type1_record());
  nist::Record type2;
  type2.type = 2;
  type2.fields = {{1, "0"}, {18, std::string("DOE") + nist::kRS + "JOHN"}, {20, std::string("A") + nist::kUS + "B"}};
  t.records.push_back(type2);
  uint32_t seed = 1;
  for (const ImageSpec& s : full_specs()) {
    nist::Record r;
    std::string error;
    const auto pixels = ridges(s.width, s.height, seed++);
    if (!nist::make_image_record(s.type, pixels.data(), s.width, s.height, 500, s.compression, 0, r, error))
      throw std::runtime_error(error);
    t.records.push_back(std::move(r));
  }
  std::string error;
  if (!nist::finish_transaction(t, 500, error)) throw std::runtime_error(error);
  return t;
}

inline std::vector<uint8_t> write(const nist::Transaction& t) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!nist::write_transaction(t, bytes, error)) throw std::runtime_error(error);
  return bytes;
}

inline std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace rp::test
