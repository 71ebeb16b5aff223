/*
 * Reads an icon or cursor directory and picks one entry, by area and then by depth. The entry is
 * decoded either by the PNG codec or as an icon bitmap through read_icon_dib. A bitmap is
 * converted to 32 bits, taking alpha from its own fourth bytes when any is nonzero, else from the
 * AND mask found at mask_at.
 */
#include "raster/codec_ico.h"

#include "raster/codec_bmp.h"
#include "raster/codec_png.h"

namespace rp::raster {

CodecStatus read_ico(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  const uint16_t reserved = r.le16(), type = r.le16(), count = r.le16();
  if (!r.ok() || reserved != 0 || (type != 1 && type != 2) || count == 0) return CodecStatus::Corrupt;
  uint32_t best_offset = 0, best_length = 0, best_area = 0, best_depth = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // A 0 byte in a size means 256, as the area computation below treats it.
    const uint32_t w = r.u8(), h = r.u8();
    r.skip(4);
    const uint32_t depth = r.le16();
    const uint32_t length = r.le32(), offset = r.le32();
    if (!r.ok()) return CodecStatus::Corrupt;
    const uint32_t area = (w ? w : 256) * (h ? h : 256);
    // Strictly greater keeps the first of equal entries; depth breaks ties only at the same area.
    if (i == 0 || area > best_area || (area == best_area && depth > best_depth))
      best_offset = offset, best_length = length, best_area = area, best_depth = depth;
  }
  if (best_offset >= size) return CodecStatus::Corrupt;
  // A stated length running past the data is cut to what is present.
  const size_t length = std::min<size_t>(best_length, size - best_offset);
  const uint8_t* entry = data + best_offset;
  // PNG entries are recognised by their signature bytes rather than by the directory.
  if (length >= 8 && entry[0] == 0x89 && entry[1] == 'P' && entry[2] == 'N' && entry[3] == 'G')
    return read_png(entry, length, image);

  Image colours;
  size_t mask_at = 0;
  if (CodecStatus s = read_icon_dib(entry, length, 0, colours, mask_at); s != CodecStatus::Ok) return s;
  if (CodecStatus s = make_image(image, static_cast<uint64_t>(colours.width),
                                 static_cast<uint64_t>(colours.height), 32); s != CodecStatus::Ok)
    return s;
  image.xdpi = colours.xdpi, image.ydpi = colours.ydpi;
  image.resolution_recorded = colours.resolution_recorded;
  bool has_alpha = false;
  for (int32_t y = 0; y < colours.height; ++y)
    for (int32_t x = 0; x < colours.width; ++x) {
      Rgbq p = pixel_at(colours, x, y);
      // Bitmaps without their own alpha become fully opaque before the mask is applied.
      if (colours.bpp != 32) p.reserved = 255;
      has_alpha = has_alpha || (colours.bpp == 32 && p.reserved != 0);
      uint8_t* q = image.row(y) + 4 * static_cast<size_t>(x);
      q[0] = p.b, q[1] = p.g, q[2] = p.r, q[3] = p.reserved;
    }
  if (has_alpha) return CodecStatus::Ok;
  // The mask: 1 bit a pixel, rows bottom-up and padded to 4 bytes; a file without one is opaque.
  const size_t mask_stride = Image::stride_for(colours.width, 1);
  // The mask is used only when all of its rows fit inside the entry; otherwise every pixel stays
  // opaque.
  const bool mask = mask_at <= length && mask_stride * colours.height <= length - mask_at;
  for (int32_t y = 0; y < colours.height; ++y)
    for (int32_t x = 0; x < colours.width; ++x) {
      const bool clear = mask && palette_index(entry + mask_at + y * mask_stride, x, 1);
      image.row(y)[4 * static_cast<size_t>(x) + 3] = clear ? 0 : 255;
    }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
