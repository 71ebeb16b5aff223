// Test bitmaps made straight in the bitmap layer, for tests linked with the core.
#pragma once

#include <cstring>
#include <memory>

#include "common/pictures.h"
#include "platform/dib.h"

namespace rp::test {

inline HBITMAP make_dib(const TestDib& d) {
  platform::DibColor palette[256];
  const int32_t bpp = d.info.bits_per_pixel;
  // Paletted depths use palette_size entries, or 1 << bpp when that is zero. For example, 4 bits
  // with no size gives 16 entries, and 8 bits at most 256, the array's length. Deeper pixels use
  // no palette.
  const int32_t used = bpp > 8 ? 0 : d.info.palette_size ? d.info.palette_size : 1 << bpp;
  for (int32_t i = 0; i < used; ++i) palette[i] = {d.info.palette[i][0], d.info.palette[i][1], d.info.palette[i][2], 0};
  uint8_t* bits = nullptr;
  HBITMAP h = platform::create_dib_section(
      {d.info.width, d.info.height, bpp, d.info.x_pels_per_meter, d.info.y_pels_per_meter}, palette,
      static_cast<size_t>(used), &bits);
  // Rows are copied only when the section was created; on failure a null handle is returned. The
  // caller owns the handle, and OwnedDib releases it.
  if (h) std::memcpy(bits, d.rows.data(), d.rows.size());
  return h;
}

struct DibDeleter {
  // Lets unique_ptr free a bitmap through the platform layer instead of delete.
  void operator()(RidgepakBitmap_* h) const { platform::delete_object(h); }
};
using OwnedDib = std::unique_ptr<RidgepakBitmap_, DibDeleter>;

}  // namespace rp::test
