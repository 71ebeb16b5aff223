// Whole files with the file paths' messages, and the WSQ load and save steps the file and
// byte-array exports share.
#include <cstdlib>
#include <new>

#include "api/bitrate.h"
#include "api/files.h"
#include "api/shared_raster.h"
#include "api/slots.h"
#include "api/state.h"
#include "platform/diag.h"
#include "platform/file_io.h"
#include "raster/file_names.h"
#include "raster/kit.h"
#include "raster/raster_ops.h"
#include "wsq/encoder.h"

namespace rp::api {
namespace {

// The 64 flavour's file boxes: an OK button and no icon.
void error_box(const char* caption, const char* text) {
  platform::message_box(caption, text, platform::Icon::None);
}

}  // namespace

// The name plus its terminator must fit the save buffer. A name exactly kSaveNameUnits units long
// fails by one.
bool fits_save_buffer(const std::u16string& name) { return name.size() + 1 <= kSaveNameUnits; }

bool read_file_or_tell(const std::u16string& name, const char* caption, std::vector<uint8_t>& data) {
  platform::ReadStatus status;
  try {
    // The size limit is passed to the reader; an allocation failure while reading is reported with
    // the same box as a file that is too large.
    status = platform::read_whole_file(name, data, raster::kMaxFileBytes);
  } catch (const std::bad_alloc&) {
    status = platform::ReadStatus::TooLarge;
  }
  switch (status) {
    case platform::ReadStatus::Ok: return true;
    case platform::ReadStatus::OpenFailed: error_box(caption, "Error: open file failed"); break;
    case platform::ReadStatus::TooLarge: error_box(caption, "Error: malloc for input_data_stream failed"); break;
    case platform::ReadStatus::ShortRead: error_box(caption, "Error: reading file failed"); break;
  }
  // On every failure the caller gets an empty buffer, never a partial read.
  data.clear();
  return false;
}

bool write_file_or_tell(const std::u16string& name, const char* caption, const uint8_t* data, size_t size) {
  // A name too long for the save buffer is reported as an open failure without touching the disk.
  const platform::WriteStatus status = fits_save_buffer(name) ? platform::write_whole_file(name, data, size)
                                                              : platform::WriteStatus::OpenFailed;
  switch (status) {
    case platform::WriteStatus::Ok: return true;
    case platform::WriteStatus::OpenFailed: error_box(caption, "Error: open file failed"); break;
    case platform::WriteStatus::ShortWrite: error_box(caption, "Error: write to file failed"); break;
  }
  return false;
}

int32_t save_wsq_64(HBITMAP bitmap, const std::u16string& name) {
  std::vector<uint8_t> gray;
  int32_t width = 0, height = 0;
  // The bitmap goes to gray through this flavour's picture, so the shared object takes the ppi
  // setting used below.
  switch (gray_from_bitmap(bitmap, gray, width, height)) {
    case raster::RasterStatus::Ok: break;
    case raster::RasterStatus::NoMemory: error_box(kFlavour.captions.wsq_error, "Error: malloc input_data_stream failed"); return 0;
    case raster::RasterStatus::LoadFailed: return 0;
  }
  const Settings& s = settings();
  uint8_t* stream = nullptr;
  int32_t length = 0;
  // The encoder takes 8-bit gray with the mapped bitrate, the ppi and comment settings and the
  // flavour's software number. An encoder failure returns 0 with no box.
  if (wsq::wsq_encode_1(&stream, &length, wsq_bitrate(s.bitrate), gray.data(), width, height, 8, s.ppi,
                        s.comment, kFlavour.software_number) != 0)
    return 0;
  // From here the stream is freed on every return.
  const std::unique_ptr<uint8_t, raster::FreeDeleter> owned(stream);
  // The gray pixels are released before the file is written; only the encoded stream is still
  // needed.
  gray = {};
  const std::u16string target = raster::append_extension_unless_key(name, u"wsq");
  return write_file_or_tell(target, kFlavour.captions.wsq_error, stream, static_cast<size_t>(length)) ? 1 : 0;
}

int decode_setting_numbers(const uint8_t* stream, int32_t length, raster::WsqPicture& picture) {
  Settings& s = settings();
  // Both numbers are zeroed before decoding, so a failed decode reads back 0 rather than an
  // earlier stream's numbers.
  s.implementation_number = 0;
  s.encoder_number = 0;
  const int ret = raster::decode_wsq_picture(stream, length, picture);
  if (ret == 0) {
    s.implementation_number = picture.software;
    s.encoder_number = picture.encoder;
  }
  return ret;
}

HBITMAP classic_bitmap_from_stream(const uint8_t* stream, int32_t length) {
  raster::WsqPicture picture;
  // On a failed decode the settings are left alone, and so is the bitmap the slot returned last.
  if (decode_setting_numbers(stream, length, picture) != 0) return nullptr;
  settings().ppi = picture.ppi;
  // A picture without a comment sets an empty library-owned string, not null; the text is copied,
  // so it outlives the picture.
  set_library_comment(picture.has_comment ? picture.comment.c_str() : "");
  BitmapSlot& slot = returned_bitmap_slot();
  // The slot is released only after a successful decode, unlike the Type-8 bitmap path, which
  // releases it before decoding.
  slot.release();
  return slot.put(raster::bitmap_from_gray(picture.gray.get(), picture.width, picture.height));
}

}  // namespace rp::api
