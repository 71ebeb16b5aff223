// The WSQ byte-array functions: a stream the caller holds, made into a bitmap or written to a
// file in the format of a format code.
#include <new>

#include "api/files.h"
#include "api/slots.h"
#include "api/state.h"
#include "platform/dib.h"
#include "platform/file_io.h"
#include "raster/file_names.h"
#include "raster/raster_ops.h"

using namespace rp::api;

namespace {

HBITMAP bitmap_from_stream_64(const uint8_t* stream, int32_t length) {
  rp::raster::WsqPicture picture;
  if (decode_setting_numbers(stream, length, picture) != 0) return nullptr;
  BitmapSlot& slot = returned_bitmap_slot();
  slot.release();
  return slot.put(rp::raster::bitmap_from_gray(picture.gray.get(), picture.width, picture.height));
}

int32_t save_stream_64(const uint8_t* stream, int32_t length, const char* file_name, int32_t format_code) {
  const std::u16string name = rp::platform::utf8_to_utf16(file_name);
  if (format_code == RIDGEPAK_FORMAT_WSQ) {
    // The bytes go to the file as they are, neither decoded nor checked.
    if (length < 0 || (!stream && length > 0)) return 0;
    const std::u16string target = rp::raster::append_extension_unless_key(name, u"wsq");
    return write_file_or_tell(target, kFlavour.captions.wsq_error, stream, static_cast<size_t>(length)) ? 1 : 0;
  }
  Settings& s = settings();
  s.ppi = -1;
  rp::raster::WsqPicture picture;
  if (decode_setting_numbers(stream, length, picture) != 0) return 0;
  s.ppi = picture.ppi;
  // The decoded picture as a 24-bit bitmap, saved as SaveBMPToFile saves a caller's bitmap
  // (at the stream's resolution, 96 ppi without one), then released.
  HBITMAP bitmap = rp::raster::bitmap_from_gray(picture.gray.get(), picture.width, picture.height);
  picture.gray.reset();
  if (!bitmap) return 0;
  const int32_t result = save_bitmap_to_file(bitmap, file_name, format_code);
  rp::platform::delete_object(bitmap);
  return result;
}

}  // namespace

RP_EXPORT(HBITMAP, CreateBMPFromWSQByteArray)(const uint8_t* stream, int32_t length) {
  const auto serialized = rp::api::serialize();
  try {
    if constexpr (kFlavour.byte_array_decode_sets_ppi_and_comment) return classic_bitmap_from_stream(stream, length);
    return bitmap_from_stream_64(stream, length);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

RP_EXPORT(int32_t, SaveWSQByteArrayToImageFile)(const uint8_t* stream, int32_t length, const char* file_name,
                                                int32_t format_code) {
  const auto serialized = rp::api::serialize();
  if (!file_name || !*file_name) return 0;
  try {
    if constexpr (kFlavour.file_paths == FilePaths::ImageFileLayer) {
      HBITMAP bitmap = classic_bitmap_from_stream(stream, length);
      return bitmap ? save_bitmap_to_file(bitmap, file_name, format_code) : 0;
    }
    return save_stream_64(stream, length, file_name, format_code);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
