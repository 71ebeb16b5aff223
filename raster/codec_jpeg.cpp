/*
 * Decodes and encodes JPEG through libjpeg, with every libjpeg error turned into a longjmp back to
 * read_jpeg or write_jpeg. Those two set up a shared error manager before any libjpeg call, run
 * decode or encode, and then destroy the libjpeg object. read_jpeg resets the image unless
 * decoding succeeded. write_jpeg copies libjpeg's buffer into out only on success.
 */
#include "raster/codec_jpeg.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/diag.h"

namespace rp::raster {
namespace {

// pub is the first member, so the jpeg_error_mgr pointer libjpeg passes back can be cast to
// ErrorManager in error_exit.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// It must not return. It passes the formatted message on, then jumps to the setjmp in read_jpeg or
// write_jpeg, which then takes its status-unset path.
[[noreturn]] void error_exit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {};
  cinfo->err->format_message(cinfo, text);
  platform::library_message("libjpeg", text);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// Drops the warnings and trace messages libjpeg would otherwise print.
void quiet(j_common_ptr) {}

// Unit 1 is dots per inch and unit 2 dots per centimetre, rounded: 72 per cm gives (18288 + 50) /
// 100 = 183. Unit 0 (aspect ratio only) or a zero density gives 96.
int32_t density_to_dpi(uint8_t unit, uint16_t density) {
  if (density == 0) return 96;
  if (unit == 1) return density;
  if (unit == 2) return static_cast<int32_t>((density * 254 + 50) / 100);
  return 96;
}

CodecStatus decode(jpeg_decompress_struct& cinfo, Image& image, std::vector<uint8_t>& line) {
  jpeg_read_header(&cinfo, TRUE);
  const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  // YCCK is also requested as CMYK, so both arrive as four bytes a pixel in the scratch line.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
  const int32_t bpp = gray ? 8 : 24;
  // The size is checked before jpeg_start_decompress allocates its buffers.
  if (!image_size_ok(cinfo.image_width, cinfo.image_height, static_cast<uint32_t>(bpp))) return CodecStatus::BadSize;
  jpeg_start_decompress(&cinfo);
  if (CodecStatus s = make_image(image, cinfo.output_width, cinfo.output_height, bpp); s != CodecStatus::Ok)
    return s;
  image.xdpi = density_to_dpi(cinfo.density_unit, cinfo.X_density);
  image.ydpi = density_to_dpi(cinfo.density_unit, cinfo.Y_density);
  image.resolution_recorded =
      (cinfo.density_unit == 1 || cinfo.density_unit == 2) && cinfo.X_density && cinfo.Y_density;
  line.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  // With an Adobe marker the stored bytes are already lightness. Otherwise each is flipped as 255
  // - p. Each output channel is its lightness times K's over 255: 200 and 128 give 100. Cyan feeds
  // red and yellow feeds blue, in BGR order.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
    // Gray and BGR rows decode straight into the image, counted from the top.
    JSAMPROW row = cmyk ? line.data() : image.top_row(y);
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!cmyk) continue;
    uint8_t* dst = image.top_row(y);
    for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
      const uint8_t* p = line.data() + 4 * static_cast<size_t>(x);
      auto ink = [&](int i) { return inverted ? p[i] : 255 - p[i]; };
      const unsigned k = ink(3);
      dst[3 * x + 0] = static_cast<uint8_t>(ink(2) * k / 255);
      dst[3 * x + 1] = static_cast<uint8_t>(ink(1) * k / 255);
      dst[3 * x + 2] = static_cast<uint8_t>(ink(0) * k / 255);
    }
  }
  jpeg_finish_decompress(&cinfo);
  return CodecStatus::Ok;
}

void encode(jpeg_compress_struct& cinfo, const Image& image, int quality, std::vector<uint8_t>& line) {
  // Only a full 256-entry gray ramp is written as one component, because then an index equals its
  // gray level.
  const bool gray = image.bpp == 8 && is_gray_ramp(image) && image.palette.size() == 256;
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.density_unit = image.omits_resolution() ? 0 : 1;  // 0: an aspect ratio of 1:1 only
  cinfo.X_density = image.omits_resolution() ? 1 : static_cast<UINT16>(std::clamp(image.xdpi, 1, 65535));
  cinfo.Y_density = image.omits_resolution() ? 1 : static_cast<UINT16>(std::clamp(image.ydpi, 1, 65535));
  jpeg_start_compress(&cinfo, TRUE);
  line.resize(static_cast<size_t>(image.width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes the top scanline first while image.row counts from the bottom, so scanline 0
    // is row height - 1.
    const int32_t y = image.height - 1 - static_cast<int32_t>(cinfo.next_scanline);
    JSAMPROW row = line.data();
    // These rows are already in gray or BGR order. Other depths are expanded into the scratch line
    // through pixel_at.
    if (gray || image.bpp == 24) {
      row = const_cast<JSAMPROW>(image.row(y));
    } else {
      for (int32_t x = 0; x < image.width; ++x) {
        const Rgbq p = pixel_at(image, x, y);
        line[3 * x] = p.b, line[3 * x + 1] = p.g, line[3 * x + 2] = p.r;
      }
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
}

}  // namespace

CodecStatus read_jpeg(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  // A JPEG must open with the SOI marker FF D8.
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) return CodecStatus::Corrupt;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = error_exit;
  err.pub.output_message = quiet;
  std::vector<uint8_t> line;
  // volatile, so the value set before a longjmp is the one read after it.
  volatile CodecStatus status = CodecStatus::Corrupt;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    // Bounds libjpeg's working memory to twice the largest image allowed.
    cinfo.mem->max_memory_to_use = static_cast<long>(2 * kMaxImageBytes);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    status = decode(cinfo, image, line);
  }
  jpeg_destroy_decompress(&cinfo);
  if (status != CodecStatus::Ok) image = Image{};
  return status;
}

CodecStatus write_jpeg(const Image& image, std::vector<uint8_t>& out, int quality) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  // 65500 is libjpeg's largest side.
  if (image.width > 65500 || image.height > 65500) return CodecStatus::BadSize;
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = error_exit;
  err.pub.output_message = quiet;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  std::vector<uint8_t> line;
  volatile CodecStatus status = CodecStatus::WriteFailed;
  if (setjmp(err.jump) == 0) {
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows buffer itself. It is released with std::free whether or not
    // encoding succeeded.
    jpeg_mem_dest(&cinfo, &buffer, &length);
    encode(cinfo, image, std::clamp(quality, 1, 100), line);
    status = CodecStatus::Ok;
  }
  jpeg_destroy_compress(&cinfo);
  if (status == CodecStatus::Ok) out.assign(buffer, buffer + length);
  std::free(buffer);
  return status;
}

}  // namespace rp::raster
