/*
 * Converts bitmap handles into Image pictures and the library's gray and three-plane buffers, and
 * back. Readers go through load_bitmap into a caller-supplied work Image, convert there, then copy
 * the rows out top-down. Writers build new DIB sections: make_24bit fills 24-bit bottom-up bitmaps
 * row by row, while bitmap_from_image copies an Image's bits and palette unchanged. Resolutions
 * are stored in pixels per inch on Image and converted to pixels per metre only in DIB headers.
 */
#include "raster/raster_ops.h"

#include <climits>
#include <cstring>
#include <new>

#include "platform/dib.h"

namespace rp::raster {
namespace {

using platform::DibColor;
using platform::DibHeader;

// A 24-bit bottom-up DIB without resolution, whose stored row r shows top row height - 1 - r;
// put(top_row, dst_row) writes one row of blue, green, red triples. The size is checked by
// create_dib_section before anything is read.
template <class PutRow>
HBITMAP make_24bit(int32_t width, int32_t height, PutRow put) {
  // A height of 0 or below yields no bitmap. Width is left to create_dib_section to check.
  if (height < 1) return nullptr;
  uint8_t* bits = nullptr;
  HBITMAP bmp = platform::create_dib_section({width, height, 24, 0, 0}, nullptr, 0, &bits);
  if (!bmp) return nullptr;
  const auto stride = static_cast<size_t>(platform::dib_stride(width, 24));
  // Stored row r receives top row height-1-r, so stored row 0 holds the picture's bottom row.
  for (int32_t r = 0; r < height; ++r) put(height - 1 - r, bits + static_cast<size_t>(r) * stride);
  return bmp;
}

// Sizes a result buffer (zero-filled); false when memory runs out.
bool allocate(std::vector<uint8_t>& buffer, size_t bytes) {
  try {
    // assign zero-fills the buffer and replaces any earlier contents.
    buffer.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int32_t ppm_from_ppi(int32_t ppi) {
  if (ppi < 1) ppi = 96;
  // Adding 127 before dividing by 254 rounds to nearest. For 96 ppi: 960127/254 = 3780. For 300
  // ppi: 3000127/254 = 11811.
  const int64_t ppm = (static_cast<int64_t>(ppi) * 10000 + 127) / 254;
  return ppm > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ppm);
}

void set_resolution(Image& image, int32_t ppi) {
  if (ppi < 1) ppi = 96;
  image.xdpi = ppi;
  image.ydpi = ppi;
}

bool load_bitmap(Image& into, HBITMAP bitmap) {
  // The resolution is saved before the reset so the loaded picture keeps it.
  const int32_t xdpi = into.xdpi, ydpi = into.ydpi;
  into = Image{};
  into.xdpi = xdpi;
  into.ydpi = ydpi;
  DibHeader h;
  if (!platform::get_object(bitmap, &h)) return false;
  // Depths are rounded up to the nearest of 1, 4, 8 and 24. For example, 2 bits becomes 4, and 16
  // or 32 bits becomes 24.
  const int32_t bpp = h.bpp <= 1 ? 1 : h.bpp <= 4 ? 4 : h.bpp <= 8 ? 8 : 24;
  try {
    Image loaded;
    if (!create_image(loaded, h.width, static_cast<int32_t>(platform::dib_rows(h)), bpp)) return false;
    std::vector<DibColor> palette;
    if (!platform::get_dib_bits(bitmap, bpp, false, loaded.bits.data(), loaded.bits.size(), &palette))
      return false;
    loaded.palette.resize(palette.size());
    // Each palette entry's colour bytes are copied and its fourth byte is zeroed.
    for (size_t i = 0; i < palette.size(); ++i) loaded.palette[i] = {palette[i].b, palette[i].g, palette[i].r, 0};
    loaded.xdpi = xdpi;
    loaded.ydpi = ydpi;
    into = std::move(loaded);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

HBITMAP bitmap_from_image(const Image& image) {
  if (!image.valid()) return nullptr;
  std::vector<DibColor> palette;
  try {
    palette.reserve(image.palette.size());
    for (const Rgbq& e : image.palette) palette.push_back({e.b, e.g, e.r, 0});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A resolution below 1 is unknown: the header says 0.
  const DibHeader h{image.width, image.height, image.bpp, image.xdpi < 1 ? 0 : ppm_from_ppi(image.xdpi),
                    image.ydpi < 1 ? 0 : ppm_from_ppi(image.ydpi)};
  uint8_t* bits = nullptr;
  HBITMAP bmp = platform::create_dib_section(h, palette.data(), palette.size(), &bits);
  if (!bmp) return nullptr;
  // bits may hold fewer bytes than stride times height. In that case the new bitmap is deleted
  // rather than read past the buffer.
  const size_t bytes = image.stride() * static_cast<size_t>(image.height);
  if (bytes > image.bits.size()) {
    platform::delete_object(bmp);
    return nullptr;
  }
  std::memcpy(bits, image.bits.data(), bytes);
  return bmp;
}

RasterStatus gray_from_bitmap(Image& work, HBITMAP bitmap, GrayRule rule, int32_t ppi,
                              std::vector<uint8_t>& gray, int32_t& width, int32_t& height) {
  try {
    if (!load_bitmap(work, bitmap)) return RasterStatus::LoadFailed;
    // A gray ramp skips the 24-bit raise and reaches convert_to_gray at its own depth.
    if (!is_gray_ramp(work) && !increase_bpp_to_24(work)) return RasterStatus::LoadFailed;
    set_resolution(work, ppi);
    if (!convert_to_gray(work, rule)) return RasterStatus::LoadFailed;
    // Set again after the conversion so work ends at ppi whatever the conversion left.
    set_resolution(work, ppi);
  } catch (const std::bad_alloc&) {
    return RasterStatus::LoadFailed;
  }
  const auto w = static_cast<size_t>(work.width);
  if (!allocate(gray, w * static_cast<size_t>(work.height))) return RasterStatus::NoMemory;
  // Rows are copied one at a time because image rows carry stride padding and are stored
  // bottom-up, while the buffer is packed and top-down.
  for (int32_t r = 0; r < work.height; ++r) std::memcpy(gray.data() + r * w, work.top_row(r), w);
  width = work.width;
  height = work.height;
  return RasterStatus::Ok;
}

HBITMAP bitmap_from_gray(const uint8_t* gray, int32_t width, int32_t height) {
  if (!gray) return nullptr;
  const auto w = static_cast<size_t>(width);
  return make_24bit(width, height, [&](int32_t top, uint8_t* dst) {
    const uint8_t* src = gray + static_cast<size_t>(top) * w;
    for (size_t x = 0; x < w; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
  });
}

RasterStatus planes_from_bitmap(Image& work, HBITMAP bitmap, std::vector<uint8_t>& planes,
                                int32_t& width, int32_t& height) {
  try {
    // Every depth is raised to 24 bits, so the loop below can read three bytes a pixel.
    if (!load_bitmap(work, bitmap) || !increase_bpp_to_24(work)) return RasterStatus::LoadFailed;
  } catch (const std::bad_alloc&) {
    return RasterStatus::LoadFailed;
  }
  const auto w = static_cast<size_t>(work.width);
  const size_t plane = w * static_cast<size_t>(work.height);
  if (!allocate(planes, 3 * plane)) return RasterStatus::NoMemory;
  for (int32_t r = 0; r < work.height; ++r) {
    const uint8_t* src = work.top_row(r);
    const size_t at = static_cast<size_t>(r) * w;
    for (size_t x = 0; x < w; ++x, src += 3) {
      // Stored order is blue, green, red: src[2] goes to the red plane and src[0] to the blue
      // plane.
      planes[at + x] = src[2];
      planes[plane + at + x] = src[1];
      planes[2 * plane + at + x] = src[0];
    }
  }
  width = work.width;
  height = work.height;
  return RasterStatus::Ok;
}

HBITMAP bitmap_from_planes(const uint8_t* planes, int32_t width, int32_t height) {
  if (!planes) return nullptr;
  const auto w = static_cast<size_t>(width);
  const size_t plane = w * static_cast<size_t>(height);
  return make_24bit(width, height, [&](int32_t top, uint8_t* dst) {
    const size_t at = static_cast<size_t>(top) * w;
    for (size_t x = 0; x < w; ++x, dst += 3) {
      // Reverses planes_from_bitmap: the blue plane goes to byte 0 and red to byte 2.
      dst[0] = planes[2 * plane + at + x];
      dst[1] = planes[plane + at + x];
      dst[2] = planes[at + x];
    }
  });
}

bool gray256_image(Image& work, HBITMAP bitmap, GrayRule rule) {
  try {
    return load_bitmap(work, bitmap) && convert_to_gray(work, rule);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

HBITMAP gray256_from_bitmap(Image& work, HBITMAP bitmap, GrayRule rule) {
  // The returned bitmap keeps the resolution that work carried through load_bitmap.
  if (!gray256_image(work, bitmap, rule)) return nullptr;
  return bitmap_from_image(work);
}

}  // namespace rp::raster
