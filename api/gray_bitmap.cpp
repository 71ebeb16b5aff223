// The gray-scale bitmap functions: any bitmap as a 256-level gray bitmap, returned or written
// to an 8-bit BMP file.
#include <new>

#include "api/state.h"
#include "api/shared_raster.h"
#include "api/slots.h"
#include "platform/file_io.h"
#include "raster/codec_bmp.h"
#include "raster/file_names.h"
#include "raster/raster_ops.h"

using namespace rp::api;

RP_EXPORT(HBITMAP, ConvertHBITMAPtoGrayScale256)(HBITMAP bitmap) {
  const auto serialized = rp::api::serialize();
  HBITMAP gray = nullptr;
  try {
    gray = gray256_from_bitmap(bitmap);
  } catch (const std::bad_alloc&) {
  }
  // Released only now, so that the previous result may be the input.
  return conversion_slot().put(gray);
}

RP_EXPORT(int32_t, SaveHBITMAPtoFileAsGrayScale256BMP)(HBITMAP bitmap, const char* file_name) {
  const auto serialized = rp::api::serialize();
  if (!file_name || !*file_name) return 0;
  try {
    rp::raster::Image scratch;
    rp::raster::Image& picture = kFlavour.shared_raster_object ? shared_raster() : scratch;
    if (!rp::raster::gray256_image(picture, bitmap, rp::raster::GrayRule::Luminance)) return 0;
    std::u16string name = rp::platform::utf8_to_utf16(file_name);
    if constexpr (kFlavour.gray_bmp_forces_extension) name = rp::raster::change_extension(name, u".bmp");
    std::vector<uint8_t> bytes;
    if (rp::raster::write_bmp(picture, bytes) != rp::raster::CodecStatus::Ok) return 0;
    return rp::platform::write_whole_file(name, bytes.data(), bytes.size()) == rp::platform::WriteStatus::Ok ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
