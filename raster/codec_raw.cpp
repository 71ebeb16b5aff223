/*
 * Decodes camera raw files by handing the buffer to LibRaw and copying its developed 8-bit picture
 * into an Image. A Raw object owns the LibRaw handle and the developed buffer and frees both when
 * it leaves scope, so every early return releases them. The work runs in LibRaw's order: open the
 * buffer, check sizes, unpack, process, then build the memory image.
 */
#include "raster/codec_raw.h"

#include <libraw/libraw.h>

#include <cstring>

#include "platform/diag.h"

namespace rp::raster {
namespace {

// These do-nothing handlers replace LibRaw's own reporting of memory and data errors.
void quiet_memory(void*, const char*, const char*) {}
void quiet_data(void*, const char*, const int) {}

// The handle is created with the object, and the destructor frees the developed image before
// closing the handle.
struct Raw {
  libraw_data_t* lr = libraw_init(0);
  libraw_processed_image_t* developed = nullptr;
  ~Raw() {
    if (developed) libraw_dcraw_clear_mem(developed);
    if (lr) libraw_close(lr);
  }
};

}  // namespace

CodecStatus read_raw(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  if (size < 16) return CodecStatus::Corrupt;
  Raw raw;
  if (!raw.lr) return CodecStatus::NoMemory;
  libraw_set_memerror_handler(raw.lr, quiet_memory, nullptr);
  libraw_set_dataerror_handler(raw.lr, quiet_data, nullptr);
  // LibRaw takes a writable pointer but only reads through it.
  if (const int rc = libraw_open_buffer(raw.lr, const_cast<uint8_t*>(data), size); rc != LIBRAW_SUCCESS) {
    platform::library_message("LibRaw", libraw_strerror(rc));
    return CodecStatus::Corrupt;
  }
  // Sizes come from the opened file, so oversized frames are refused before unpacking allocates
  // for them.
  const libraw_image_sizes_t& s = raw.lr->sizes;
  // The raw samples (16 bits, up to four a pixel) and the developed picture must both fit.
  if (!image_size_ok(s.width, s.height, 24) || !image_size_ok(s.raw_width, s.raw_height, 16) ||
      uint64_t{s.raw_width} * s.raw_height * 8 > 2 * kMaxImageBytes)
    return CodecStatus::BadSize;
  // Asking for 8-bit output before processing matches the 8-bit check on the developed picture
  // below.
  raw.lr->params.output_bps = 8;
  // A braced list is evaluated left to right, so unpacking is called before processing. The loop
  // then reports the first result that failed.
  for (int rc : {libraw_unpack(raw.lr), libraw_dcraw_process(raw.lr)}) {
    if (rc != LIBRAW_SUCCESS) {
      platform::library_message("LibRaw", libraw_strerror(rc));
      return CodecStatus::Corrupt;
    }
  }
  int error = 0;
  raw.developed = libraw_dcraw_make_mem_image(raw.lr, &error);
  if (!raw.developed) return CodecStatus::Corrupt;
  const libraw_processed_image_t& d = *raw.developed;
  if (d.type != LIBRAW_IMAGE_BITMAP || d.bits != 8 || (d.colors != 1 && d.colors != 3)) return CodecStatus::Unsupported;
  const uint64_t need = uint64_t{d.width} * d.height * d.colors;
  // The buffer must hold every row before any are copied.
  if (need > d.data_size) return CodecStatus::Corrupt;
  if (CodecStatus st = make_image(image, d.width, d.height, d.colors == 1 ? 8 : 24); st != CodecStatus::Ok)
    return st;
  for (uint32_t r = 0; r < d.height; ++r) {
    const uint8_t* src = d.data + static_cast<size_t>(r) * d.width * d.colors;
    uint8_t* dst = image.top_row(static_cast<int32_t>(r));
    if (d.colors == 1) {
      std::memcpy(dst, src, d.width);
      continue;
    }
    // LibRaw gives red first, and the image stores blue first.
    for (uint32_t x = 0; x < d.width; ++x) dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
