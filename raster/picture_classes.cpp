/*
 * Loads a picture file through the reader that a classic choice selects. class_reader maps the
 * choice's path to a reader, either content detection for System or the registry row's own reader.
 * load_with_class reads the whole file, decodes it into a scratch Image and moves it out only
 * after every step succeeds. Icons also pass through draw_on_white, which blends 32-bit alpha onto
 * white at 24 bits.
 */
#include "raster/picture_classes.h"

#include <new>
#include <vector>

#include "platform/file_io.h"
#include "raster/kit.h"

namespace rp::raster {
namespace {

// Only the six listed formats are decoded; any other detected format reports Unsupported.
CodecStatus read_by_content(const uint8_t* data, size_t size, Image& image) {
  const Format f = detect_format(data, size);
  switch (f) {
    case Format::Bmp:
    case Format::Png:
    case Format::Ico:
    case Format::Jpeg:
    case Format::Gif:
    case Format::Tiff: return kit_decode(f, data, size, image);
    default: return CodecStatus::Unsupported;
  }
}

// The reader a picture class uses for the chosen row; null when it has none.
Reader class_reader(const ClassicChoice& choice) {
  switch (choice.path) {
    case ClassicPath::System: return read_by_content;
    case ClassicPath::Picture:
    case ClassicPath::Jpeg:
    case ClassicPath::Icon:
    case ClassicPath::Metafile: return choice.row ? choice.row->read : nullptr;
    default: return nullptr;
  }
}

}  // namespace

bool draw_on_white(Image& image) {
  // A picture that is not 32 bits has no alpha, so it is only raised to 24 bits.
  if (image.bpp != 32) return increase_bpp_to_24(image);
  // A copy is needed because increase_bpp_to_24 replaces the pixels in place, while the alpha
  // bytes are still needed.
  const Image with_alpha = image;
  if (!increase_bpp_to_24(image)) return false;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = with_alpha.row(y);
    uint8_t* dst = image.row(y);
    for (int32_t x = 0; x < image.width; ++x, src += 4, dst += 3) {
      const int a = src[3];
      // Rounded blend with white. For a=0: (65025+127)/255 = 255. For a=255 and c=100: 25627/255 =
      // 100. For a=128 and c=0: 32512/255 = 127.
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>((src[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return true;
}

bool load_with_class(const ClassicChoice& choice, const std::u16string& name, Image& image) {
  const Reader reader = class_reader(choice);
  if (!reader) return false;
  try {
    std::vector<uint8_t> bytes;
    if (platform::read_whole_file(name, bytes, kMaxFileBytes) != platform::ReadStatus::Ok) return false;
    Image loaded;
    if (reader(bytes.data(), bytes.size(), loaded) != CodecStatus::Ok || !loaded.valid()) return false;
    // An icon's largest image is drawn on a white canvas of its size.
    if (choice.path == ClassicPath::Icon && !draw_on_white(loaded)) return false;
    // The caller's image changes only here, so any failure leaves it untouched.
    image = std::move(loaded);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace rp::raster
