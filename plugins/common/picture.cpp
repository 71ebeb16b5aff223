/*
 * Holds the modules' 32-bit pictures and moves pixels between them and the library's bitmaps.
 * copy_library_bitmap reads a library handle's header and pixels through the LibraryBitmaps
 * functions, rebuilds them in a bitmap section owned by the module, and has the platform convert
 * that bitmap to 32 bits. library_bitmap_of goes the other way. The function pointers must first
 * be filled by find().
 */
#include "plugins/common/picture.h"

#include <algorithm>
#include <new>

#include "platform/diag.h"
#include "platform/dib.h"

namespace rp::plugin {

bool Bitmap32::allocate(int32_t w, int32_t h) {
  // Cleared before any check, so every false return leaves the picture empty.
  width = height = 0;
  bgra.clear();
  if (w < 0 || h < 0) return false;
  // The size is computed in 64 bits. For 40000 x 40000 x 4 = 6.4e9 bytes, the value would overflow
  // 32 bits; it is above kMaxPictureBytes, so it is refused.
  const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
  if (bytes > kMaxPictureBytes) return false;
  try {
    bgra.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // An area of zero with one nonzero side, such as 0 x 5, returns false and stays empty. Only 0 x
  // 0 succeeds.
  if (bytes == 0) return w == 0 && h == 0;
  width = w;
  height = h;
  return true;
}

bool LibraryBitmaps::find(const platform::LibraryBinding& library, const char* prefix,
                          std::string* missing) {
  const std::string p = prefix;
  struct Entry {
    const char* name;
    void** slot;
  };
  const Entry entries[] = {
      {"ReadDIBInfo", reinterpret_cast<void**>(&read_info)},
      {"ReadDIBPixels", reinterpret_cast<void**>(&read_pixels)},
      {"CreateDIBFromPixels", reinterpret_cast<void**>(&create)},
      {"DeleteDIB", reinterpret_cast<void**>(&remove)},
  };
  // Stops at the first missing export. Slots filled before it keep their pointers.
  for (const Entry& e : entries) {
    *e.slot = library.find((p + e.name).c_str());
    if (!*e.slot) {
      if (missing) *missing = p + e.name;
      return false;
    }
  }
  return true;
}

namespace {

// A bitmap of this module's own, deleted with its owner.
struct OwnBitmap {
  HBITMAP handle = nullptr;
  ~OwnBitmap() {
    if (handle) platform::delete_object(handle);
  }
};

}  // namespace

bool copy_library_bitmap(const LibraryBitmaps& fns, HBITMAP bitmap, Bitmap32& picture) {
  picture.allocate(0, 0);
  RidgepakBitmapInfo info{};
  if (!fns.read_info || !fns.read_pixels || !bitmap || fns.read_info(bitmap, &info) != 1)
    return false;
  const platform::DibHeader header{info.width, info.height, info.bits_per_pixel,
                                   info.x_pels_per_meter, info.y_pels_per_meter};
  // The library's stride must equal the stride computed from width and depth, because the pixel
  // buffer passed to read_pixels is sized from dib_stride.
  if (!platform::dib_header_ok(header) ||
      static_cast<uint64_t>(info.stride) != platform::dib_stride(info.width, info.bits_per_pixel))
    return false;
  std::vector<platform::DibColor> palette;
  if (info.bits_per_pixel <= 8) {
    // A negative palette count is treated as no entries, and a count above 256 is capped at 256.
    const int32_t entries = info.palette_size < 0 ? 0 : std::min(info.palette_size, 256);
    for (int32_t i = 0; i < entries; ++i)
      palette.push_back(
          {info.palette[i][0], info.palette[i][1], info.palette[i][2], info.palette[i][3]});
  }
  // The library's bitmap is copied into a bitmap of the module's own first, then drawn into
  // the 32-bit picture; the library's handle is only read.
  uint8_t* bits = nullptr;
  OwnBitmap own{platform::create_dib_section(header, palette.data(), palette.size(), &bits)};
  if (!own.handle) return false;
  const uint64_t size =
      platform::dib_stride(info.width, info.bits_per_pixel) * platform::dib_rows(header);
  // read_pixels must return exactly the number of bytes requested; a short read fails.
  if (fns.read_pixels(bitmap, bits, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
    return false;
  if (!picture.allocate(info.width, static_cast<int32_t>(platform::dib_rows(header)))) return false;
  // If the conversion fails, the picture allocated just above is emptied again.
  if (!platform::get_dib_bits(own.handle, 32, true, picture.bgra.data(), picture.bgra.size())) {
    picture.allocate(0, 0);
    return false;
  }
  return true;
}

HBITMAP library_bitmap_of(const LibraryBitmaps& fns, const Bitmap32& picture) {
  if (!fns.create || picture.empty()) return nullptr;
  RidgepakBitmapInfo info{};
  info.width = picture.width;
  // A negative height marks rows stored from the top, which matches the layout of Bitmap32.
  info.height = -picture.height;  // rows from the top
  info.bits_per_pixel = 32;
  return fns.create(&info, picture.bgra.data(), 0);
}

void error_box(const char* caption, const std::string& text) {
  platform::message_box(caption, text.c_str(), platform::Icon::Error);
}

void information_box(const char* caption, const std::string& text) {
  platform::message_box(caption, text.c_str(), platform::Icon::Information);
}

}  // namespace rp::plugin
