// The modules' pixel buffer and the copy of a library bitmap into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/module_binding.h"
#include "ridgepak.h"

namespace rp::plugin {

// A 32-bit picture: rows from the top, each pixel blue, green, red, alpha in memory.
struct Bitmap32 {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;

  bool empty() const { return width <= 0 || height <= 0; }
  // Zero-filled pixels of the given size (0 x 0 empties it). False, leaving it empty, for a
  // negative side, more than kMaxPictureBytes or memory exhausted.
  bool allocate(int32_t w, int32_t h);
  uint8_t* pixel(int32_t x, int32_t y) {
    return bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
  }
  const uint8_t* pixel(int32_t x, int32_t y) const {
    return bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
  }
};

// The most pixel memory a module's picture may take (1 GiB, as for bitmaps).
inline constexpr uint64_t kMaxPictureBytes = uint64_t{1} << 30;

// The bitmap functions a module needs from the library besides the picture functions: reading
// a bitmap the library returned, and making one the library can save.
struct LibraryBitmaps {
  decltype(&::ReadDIBInfo) read_info = nullptr;
  decltype(&::ReadDIBPixels) read_pixels = nullptr;
  decltype(&::CreateDIBFromPixels) create = nullptr;
  decltype(&::DeleteDIB) remove = nullptr;

  // Looks the four up under prefix + name. On failure names the first one missing (with the
  // prefix) in *missing.
  bool find(const platform::LibraryBinding& library, const char* prefix,
            std::string* missing);
};

// Copies a bitmap of the library (any depth it holds) into picture. The handle stays the
// library's. False, leaving picture empty, when the library refuses the handle or the
// bitmap's header does not hold together.
bool copy_library_bitmap(const LibraryBitmaps& fns, HBITMAP bitmap, Bitmap32& picture);

// A 32-bit top-down bitmap of the library holding picture's pixels (alpha in the fourth
// byte), to be deleted with fns.remove. Null for an empty picture or when the library refuses.
HBITMAP library_bitmap_of(const LibraryBitmaps& fns, const Bitmap32& picture);

// An error box with the module's caption.
void error_box(const char* caption, const std::string& text);

// The module's information box.
void information_box(const char* caption, const std::string& text);

}  // namespace rp::plugin
