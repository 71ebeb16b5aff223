// The image-file layer's WSQ reader and writer (classic flavour).
#include <vector>

#include "platform/diag.h"
#include "raster/layer.h"
#include "raster/wsq_picture.h"
#include "wsq/encoder.h"

namespace rp::raster {
namespace {

// Caption shared by every message box this file's error paths show.
constexpr char kCaption[] = "Quillon Error";

void error_box(const char* text) { platform::message_box(kCaption, text, platform::Icon::Error); }

}  // namespace

// Fills info and a 24-bit image from a whole WSQ file and returns a layer error code. The image is
// reset first, so a failure before create_image leaves it default.
int32_t read_wsq_file(const FileName& name, WsqInfo& info, Image& image) {
  image = Image{};
  std::vector<uint8_t> bytes;
  // Read codes map as: -2 is cannot open, -3 (unsized, over the size limit or no memory) is no
  // memory, and -4 or anything else is a read error. Each shows its message box.
  switch (read_raw_from_filesize(name, bytes)) {
    case 0: break;
    case -2: error_box("Error opening file for reading"); return kLayerCannotOpen;
    case -3: error_box("Error: file stream size = NULL"); return kLayerNoMemory;
    default: error_box("Error reading input file"); return kLayerReadError;
  }
  // Set before decoding, so a corrupt stream still reports the info as filled at depth 8.
  info.filled = true;
  info.depth = 8;
  WsqPicture picture;
  if (decode_wsq_picture(bytes.data(), static_cast<int32_t>(bytes.size()), picture) != 0) {
    // A failed decode leaves fixed values: ppi -1, implementation and encoder 0, and a comment
    // marked present but empty.
    info.ppi = -1;
    info.implementation = 0;
    info.encoder = 0;
    info.has_comment = true;  // an empty one
    info.read_comment.clear();
    return kLayerCorruptFile;
  }
  info.ppi = picture.ppi;
  info.implementation = picture.software;
  info.encoder = picture.encoder;
  info.has_comment = picture.has_comment;
  info.read_comment = std::move(picture.comment);

  // 24 bits, rows bottom-up, the gray value in all three bytes.
  if (!create_image(image, picture.width, picture.height, 24)) return kLayerNoMemory;
  // No resolution in the bitmap, as for every decoded stream: it travels in the settings.
  image.xdpi = image.ydpi = 0;
  // The decoded gray buffer is width bytes a row with no padding, top row first. top_row(r) places
  // each row in the bottom-up bitmap.
  const auto w = static_cast<size_t>(picture.width);
  for (int32_t r = 0; r < picture.height; ++r) {
    const uint8_t* src = picture.gray.get() + static_cast<size_t>(r) * w;
    uint8_t* dst = image.top_row(r);
    for (size_t x = 0; x < w; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
  }
  return kLayerNoError;
}

// at_24_bits may put a converted copy in holder, which must outlive rgb. Gray is then derived per
// pixel, encoded and written.
int32_t write_wsq_file(const Image& image, const FileName& name, const WsqInfo& info) {
  Image holder;
  const Image* rgb = at_24_bits(image, holder);
  if (!rgb) return kLayerNoMemory;
  // Gray by the record's rule, rows turned top-down.
  const auto w = static_cast<size_t>(rgb->width);
  std::vector<uint8_t> gray(w * static_cast<size_t>(rgb->height));
  // 24-bit rows hold blue, green, red, so src[2] is passed as red to gray_level.
  for (int32_t r = 0; r < rgb->height; ++r) {
    const uint8_t* src = rgb->top_row(r);
    for (size_t x = 0; x < w; ++x, src += 3)
      gray[static_cast<size_t>(r) * w + x] = gray_level(src[2], src[1], src[0], info.gray_rule);
  }
  // The encoder allocates the stream. It is freed after the write whether or not the write
  // succeeded.
  uint8_t* stream = nullptr;
  int32_t length = 0;
  if (wsq::wsq_encode_1(&stream, &length, info.bitrate, gray.data(), rgb->width,
                        rgb->height, info.depth, info.ppi, info.comment, info.software) != 0)
    return kLayerCorruptFile;
  const int ret = write_raw_from_memsize(name, stream, length);
  std::free(stream);
  if (ret == -2) error_box("Error opening file for writing");
  if (ret == -3) error_box("Error writing output file");
  // -2 becomes cannot open; -3 and any other nonzero code become a write error.
  return ret == 0 ? kLayerNoError : ret == -2 ? kLayerCannotOpen : kLayerWriteError;
}

}  // namespace rp::raster
