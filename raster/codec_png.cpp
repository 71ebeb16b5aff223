/*
 * Decodes and encodes PNG through libpng with an in-memory stream. Both directions create the
 * libpng structs, route I/O through a MemoryFile with read_callback or write_callback, and run
 * decode or encode behind setjmp. On a libpng error, fail logs it and jumps back; the structs are
 * then destroyed and the image or output cleared. Warnings go to quiet and are dropped. decode
 * sets the transforms so each row arrives at exactly the image's depth, then reads straight into
 * the image rows.
 */
#include "raster/codec_png.h"

#include <png.h>

#include <cstring>

#include "platform/diag.h"

namespace rp::raster {
namespace {

void read_callback(png_structp png, png_bytep out, size_t n) {
  // A short read becomes a libpng error, which leaves through fail.
  if (static_cast<MemoryFile*>(png_get_io_ptr(png))->read(out, n) != n) png_error(png, "file ends early: truncated data");
}

void write_callback(png_structp png, png_bytep in, size_t n) {
  // A refused write also ends in fail.
  if (!static_cast<MemoryFile*>(png_get_io_ptr(png))->write(in, n)) png_error(png, "too large");
}

void flush_callback(png_structp) {}
void quiet(png_structp, png_const_charp) {}
// libpng needs an error handler that does not return; the longjmp goes back to the setjmp in
// read_png or write_png.
[[noreturn]] void fail(png_structp png, png_const_charp message) {
  platform::library_message("libpng", message);
  png_longjmp(png, 1);
}

// Work done between setjmp and the end of the read; kept apart so that nothing with a
// destructor lives in the frame that a longjmp leaves.
CodecStatus decode(png_structp png, png_infop info, Image& image, std::vector<png_bytep>& rows) {
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  // Depth before transforms: palette and gray give 8, colour 24, any alpha 32; gray with alpha
  // becomes RGBA below.
  int32_t bpp = 24;
  if (colour == PNG_COLOR_TYPE_PALETTE || colour == PNG_COLOR_TYPE_GRAY) bpp = 8;
  else if (colour & PNG_COLOR_MASK_ALPHA) bpp = 32;
  if (!image_size_ok(width, height, static_cast<uint32_t>(bpp))) return CodecStatus::BadSize;
  // 16-bit samples drop to 8, and samples under 8 bits unpack to one per byte.
  png_set_strip_16(png);
  png_set_packing(png);
  if (colour == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
  if (colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Swaps to blue first, the image's byte order.
  if (colour & PNG_COLOR_MASK_COLOR || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_bgr(png);
  // png_read_image then runs every interlace pass itself.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The direct read needs each row to be exactly width times bytes per pixel; any other size would
  // not fit the image rows.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * (bpp / 8)) return CodecStatus::Unsupported;
  if (CodecStatus s = make_image(image, width, height, bpp); s != CodecStatus::Ok) return s;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) != PNG_INFO_PLTE) return CodecStatus::Corrupt;
    // Entries past count are zero; PNG's RGB order is reversed into Rgbq.
    for (int i = 0; i < 256; ++i)
      image.palette[i] = i < count ? Rgbq{palette[i].blue, palette[i].green, palette[i].red, 0} : Rgbq{};
  }
  rows.resize(height);
  // libpng fills the top row first, so its pointers are the image rows from the top.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.top_row(static_cast<int32_t>(y));
  png_read_image(png, rows.data());
  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  // Only metre units are converted; other units leave the image's defaults.
  if (png_get_pHYs(png, info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER) {
    image.xdpi = ppm_to_dpi(xres);
    image.ydpi = ppm_to_dpi(yres);
    image.resolution_recorded = xres != 0 && yres != 0;
  }
  return CodecStatus::Ok;
}

void encode(png_structp png, png_infop info, const Image& image, std::vector<png_bytep>& rows,
            std::vector<png_color>& palette) {
  int colour = PNG_COLOR_TYPE_RGB, depth = 8;
  if (image.bpp == 32) {
    colour = PNG_COLOR_TYPE_RGB_ALPHA;
  } else if (image.bpp <= 8) {
    // Only palettes that mean plain gray or black and white are stored as gray; all others keep a
    // PLTE.
    const bool ramp = image.bpp == 8 && is_gray_ramp(image) && image.palette.size() == 256;
    const bool bilevel = image.bpp == 1 && image.palette.size() == 2 &&
                         image.palette[0] == Rgbq{0, 0, 0, 0} && image.palette[1] == Rgbq{255, 255, 255, 0};
    colour = ramp || bilevel ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    // The depth is the image's own (1, 4 or 8), so rows are written as stored.
    depth = image.bpp;
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
               depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    // Rgbq entries become RGB triples in PNG order.
    for (const Rgbq& e : image.palette) palette.push_back({e.r, e.g, e.b});
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  if (!image.omits_resolution())
    png_set_pHYs(png, info, dpi_to_ppm(image.xdpi), dpi_to_ppm(image.ydpi), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // 24- and 32-bit rows are stored blue first, so libpng swaps them as it writes.
  if (image.bpp >= 24) png_set_bgr(png);
  rows.resize(static_cast<size_t>(image.height));
  // libpng only reads these rows; the cast suits its non-const pointer type.
  for (int32_t y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.top_row(y));
  png_write_image(png, rows.data());
  png_write_end(png, info);
}

}  // namespace

CodecStatus read_png(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return CodecStatus::Corrupt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
  if (!png) return CodecStatus::NoMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return CodecStatus::NoMemory;
  }
  MemoryFile source = MemoryFile::reading(data, size);
  std::vector<png_bytep> rows;
  // volatile keeps the value set inside the setjmp branch reliable after a longjmp returns here.
  volatile CodecStatus status = CodecStatus::Corrupt;
  png_set_read_fn(png, &source, read_callback);
  // Width and height are capped at 2^24 each, and chunk memory at kMaxImageBytes, before decode
  // starts.
  png_set_user_limits(png, 1u << 24, 1u << 24);
  png_set_chunk_malloc_max(png, kMaxImageBytes);
  // A nonzero return means fail jumped back, so status keeps Corrupt.
  if (setjmp(png_jmpbuf(png)) == 0) status = decode(png, info, image, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (status != CodecStatus::Ok) image = Image{};
  return status;
}

CodecStatus write_png(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  if (image.bpp != 1 && image.bpp != 4 && image.bpp != 8 && image.bpp != 24 && image.bpp != 32)
    return CodecStatus::BadDepth;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
  if (!png) return CodecStatus::NoMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return CodecStatus::NoMemory;
  }
  std::vector<png_bytep> rows;
  std::vector<png_color> palette;
  // Stays WriteFailed unless encode returns normally.
  volatile CodecStatus status = CodecStatus::WriteFailed;
  MemoryFile sink = MemoryFile::writing(out);
  png_set_write_fn(png, &sink, write_callback, flush_callback);
  if (setjmp(png_jmpbuf(png)) == 0) {
    encode(png, info, image, rows, palette);
    status = CodecStatus::Ok;
  }
  png_destroy_write_struct(&png, &info);
  // A jump can leave partial bytes behind; they are cleared.
  if (status != CodecStatus::Ok) out.clear();
  return status;
}

}  // namespace rp::raster
