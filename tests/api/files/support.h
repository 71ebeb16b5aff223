// Bitmaps in and out of the built libraries, and the files the file functions read and write.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/library.h"
#include "tests/raster/formats/codecs.h"

namespace rp::test {

class FilesTest : public testing::TestWithParam<Flavour> {
 protected:
  // Members are built in declaration order, so `lib` exists and `seen` is constructed before
  // capture() links the library's messages to `seen`, whose boxes the tests check.
  FilesTest() : lib(GetParam()) { capture(lib, seen); }
  bool classic() const { return lib.classic(); }

  // A caller's bitmap holding the picture (its depth, palette, rows and resolution).
  HBITMAP bitmap(const Image& im, int32_t x_ppm = 0, int32_t y_ppm = 0) {
    // Zeroed first, so every field not set below, stride included, starts at zero.
    RidgepakBitmapInfo info{};
    info.width = im.width;
    info.height = im.height;
    info.bits_per_pixel = im.bpp;
    info.x_pels_per_meter = x_ppm;
    info.y_pels_per_meter = y_ppm;
    info.palette_size = static_cast<int32_t>(im.palette.size());
    for (size_t i = 0; i < im.palette.size(); ++i) {
      // Each palette entry is stored blue, green, red, the reverse of the picture's r, g, b.
      info.palette[i][0] = im.palette[i].b;
      info.palette[i][1] = im.palette[i].g;
      info.palette[i][2] = im.palette[i].r;
    }
    HBITMAP h = RP_FN(lib, CreateDIBFromPixels)(&info, im.bits.data(), 0);
    EXPECT_NE(h, nullptr);
    // Every bitmap made here is recorded, a null one included, so the destructor can delete it.
    made.push_back(h);
    return h;
  }

  // The header of a bitmap the library holds.
  RidgepakBitmapInfo info(HBITMAP h) {
    RidgepakBitmapInfo i{};
    EXPECT_EQ(RP_FN(lib, ReadDIBInfo)(h, &i), 1);
    return i;
  }

  // A bitmap the library holds, as a picture (rows turned bottom-up when stored top-down).
  Image picture(HBITMAP h) {
    Image im;
    RidgepakBitmapInfo i{};
    if (!h || RP_FN(lib, ReadDIBInfo)(h, &i) != 1) {
      ADD_FAILURE() << "no bitmap";
      return im;
    }
    // A negative height marks top-down rows. For example, height -66 gives 66 rows, and stored row
    // 0 becomes picture row 65.
    const int32_t rows = i.height < 0 ? -i.height : i.height;
    EXPECT_TRUE(raster::create_image(im, i.width, rows, i.bits_per_pixel));
    // The buffer is exactly stride times rows, and ReadDIBPixels must fill all of it for the check
    // to pass.
    std::vector<uint8_t> stored(static_cast<size_t>(i.stride) * static_cast<size_t>(rows));
    EXPECT_EQ(RP_FN(lib, ReadDIBPixels)(h, stored.data(), static_cast<int32_t>(stored.size())),
              static_cast<int32_t>(stored.size()));
    // Each copy moves a full stride, so each picture row must hold at least that many bytes.
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(im.row(i.height < 0 ? rows - 1 - r : r), stored.data() + static_cast<size_t>(r) * i.stride,
                  static_cast<size_t>(i.stride));
    im.palette.resize(static_cast<size_t>(i.palette_size));
    // The three stored bytes go to the entry's first three fields in stored order, and the fourth
    // is zero.
    for (int32_t k = 0; k < i.palette_size; ++k) im.palette[k] = {i.palette[k][0], i.palette[k][1], i.palette[k][2], 0};
    return im;
  }

  HBITMAP load(const std::string& path) { return RP_FN(lib, CreateBMPFromFile)(path.c_str()); }
  int32_t save(HBITMAP h, const std::string& path, int32_t code) {
    return RP_FN(lib, SaveBMPToFile)(h, path.c_str(), code);
  }

  // Settings as the getters give them.
  std::string comment() {
    const char* c = RP_FN(lib, ReadWSQ_comment)();
    // A null pointer becomes "(null)", since building a std::string from null is not allowed.
    return c ? c : "(null)";
  }
  int32_t ppi() { return RP_FN(lib, ReadWSQ_ppi)(); }
  int32_t implementation() { return RP_FN(lib, ReadWSQ_implementation_number)(); }

  bool box_shown(const std::string& caption, const std::string& text) const {
    for (const auto& b : seen.boxes)
      if (b.caption == caption && b.text == text) return true;
    return false;
  }
  // All boxes are joined on one line so a failed check can print every box that was shown.
  std::string boxes() const {
    std::string s;
    for (const auto& b : seen.boxes) s += "[" + b.caption + ": " + b.text + "]";
    return s;
  }

  ~FilesTest() override {
    for (HBITMAP h : made) RP_FN(lib, DeleteDIB)(h);
  }

  Library lib;
  Captured seen;
  TempDir dir;
  std::vector<HBITMAP> made;
};

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Files in a folder, names only, sorted.
inline std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The directory iterator gives no fixed order, so the names are sorted before the tests compare
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

// A 24-bit picture of one colour.
inline Image plain(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Image im;
  EXPECT_TRUE(raster::create_image(im, w, h, 24));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = im.row(y) + 3 * x;
      // Pixels are written as blue, green, red bytes, matching the palette order used above.
      p[0] = b, p[1] = g, p[2] = r;
    }
  return im;
}

// Each suite runs once per flavour from both_flavours(), named by flavour_param_name.
#define RP_BOTH_FLAVOURS(suite) \
  INSTANTIATE_TEST_SUITE_P(Flavours, suite, testing::ValuesIn(both_flavours()), flavour_param_name)

}  // namespace rp::test
