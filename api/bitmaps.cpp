// Bitmap handle functions for callers: make a bitmap from pixels, read it back, delete it.
#include <cstring>
#include <vector>

#include "api/state.h"
#include "platform/dib.h"

using rp::platform::DibColor;
using rp::platform::DibHeader;

namespace {

// Only the palette depths have a colour table: 1, 4 or 8 bits give 1 << bpp entries (2, 16 or
// 256); any other depth gives 0.
size_t palette_entries(int32_t bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 ? size_t{1} << bpp : 0;
}

}  // namespace

RP_EXPORT(HBITMAP, CreateDIBFromPixels)(const RidgepakBitmapInfo* info, const void* pixels,
                                        int32_t stride) {
  // A stride of 0 is allowed and means the DIB's own padded stride; only a negative one is
  // refused.
  if (!info || !pixels || stride < 0) return nullptr;
  const DibHeader h{info->width, info->height, info->bits_per_pixel, info->x_pels_per_meter,
                    info->y_pels_per_meter};
  if (!rp::platform::dib_header_ok(h)) return nullptr;
  const size_t entries = palette_entries(h.bpp);
  // A palette_size of 0 means the full table for the depth. A larger count than the depth allows
  // is refused, so a 24-bit picture only accepts 0 and copies no colours.
  if (info->palette_size < 0 || static_cast<size_t>(info->palette_size) > entries) return nullptr;
  const size_t used = info->palette_size == 0 ? entries : static_cast<size_t>(info->palette_size);
  DibColor palette[256];
  for (size_t i = 0; i < used; ++i)
    palette[i] = {info->palette[i][0], info->palette[i][1], info->palette[i][2], 0};

  // The caller's rows hold at least the pixels; the padding of ours stays 0.
  const uint64_t pixel_bytes = (static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.bpp) + 7) / 8;
  // Example: width 10 at 4 bpp gives pixel_bytes (40 + 7) / 8 = 5; any caller stride from 5 upward
  // is accepted.
  const uint64_t src_stride = stride == 0 ? rp::platform::dib_stride(h.width, h.bpp) : static_cast<uint64_t>(stride);
  if (src_stride < pixel_bytes) return nullptr;

  uint8_t* bits = nullptr;
  HBITMAP bmp = rp::platform::create_dib_section(h, palette, used, &bits);
  if (!bmp) return nullptr;
  const auto dst_stride = static_cast<size_t>(rp::platform::dib_stride(h.width, h.bpp));
  const auto* src = static_cast<const uint8_t*>(pixels);
  // Only pixel_bytes of each row are copied, so the padding of the new section keeps its zeros.
  // Row r of the caller's buffer goes to row r of the section, with no flipping.
  for (uint32_t r = 0; r < rp::platform::dib_rows(h); ++r)
    std::memcpy(bits + r * dst_stride, src + r * src_stride, static_cast<size_t>(pixel_bytes));
  return bmp;
}

RP_EXPORT(int32_t, ReadDIBInfo)(HBITMAP bitmap, RidgepakBitmapInfo* info) {
  if (!info) return 0;
  DibHeader h;
  std::vector<DibColor> palette;
  if (!rp::platform::get_object(bitmap, &h, &palette)) return 0;
  // Zeroing first means palette entries past palette_size, and any field not set below, read as 0.
  std::memset(info, 0, sizeof *info);
  info->width = h.width;
  info->height = h.height;
  info->bits_per_pixel = h.bpp;
  // This is the padded stride that ReadDIBPixels writes per row, so a caller can size its buffer
  // as stride times the row count.
  info->stride = static_cast<int32_t>(rp::platform::dib_stride(h.width, h.bpp));
  info->palette_size = static_cast<int32_t>(palette.size());
  info->x_pels_per_meter = h.x_ppm;
  info->y_pels_per_meter = h.y_ppm;
  // At most 256 colours are copied into the fixed table; palette_size still reports the full
  // count.
  for (size_t i = 0; i < palette.size() && i < 256; ++i) {
    info->palette[i][0] = palette[i].b;
    info->palette[i][1] = palette[i].g;
    info->palette[i][2] = palette[i].r;
  }
  return 1;
}

RP_EXPORT(int32_t, ReadDIBPixels)(HBITMAP bitmap, void* buffer, int32_t buffer_size) {
  DibHeader h;
  if (!buffer || buffer_size < 0 || !rp::platform::get_object(bitmap, &h)) return 0;
  // The size in bytes of the padded rows: stride times the row count. The count must also fit the
  // int32 result.
  const uint64_t bytes = rp::platform::dib_stride(h.width, h.bpp) * rp::platform::dib_rows(h);
  if (bytes > static_cast<uint64_t>(buffer_size) || bytes > INT32_MAX) return 0;
  // A negative height is passed on as a top-down flag.
  if (!rp::platform::get_dib_bits(bitmap, h.bpp, h.height < 0, static_cast<uint8_t*>(buffer),
                                  static_cast<size_t>(buffer_size)))
    return 0;
  return static_cast<int32_t>(bytes);
}

// Returns 1 when the platform deleted the object, else 0.
RP_EXPORT(int32_t, DeleteDIB)(HBITMAP bitmap) { return rp::platform::delete_object(bitmap) ? 1 : 0; }
