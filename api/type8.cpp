// Type-8 field functions: the exported calls and the state they share.
#include <cstdlib>
#include <vector>

#include "api/handouts.h"
#include "api/shared_raster.h"
#include "api/slots.h"
#include "api/state.h"
#include "platform/diag.h"
#include "raster/raster_ops.h"
#include "type8/fields.h"

namespace {

using rp::api::Handout;
using rp::api::record_handout;
using rp::api::release_handout;
using rp::type8::Field;

// State shared by every Type-8 export, read and written only under the api lock that each export
// takes first.
struct Type8State {
  // Set whole by SetNISTType8ImageColorInversion; each direction reads its own member, and the
  // compressed flag serves both directions of the compressed kind.
  rp::type8::InversionFlags flags;
  // Read back by ReadType8DataWidth, ReadType8DataHeight and ReadSizeOfNISTType8BinaryField. Only
  // the field-making calls set them; decoding a field never does.
  int32_t last_width = 0;
  int32_t last_height = 0;
  int32_t last_size = 0;
  int32_t compression_type = 0;  // no call sets it
  // The field of the two bitmap-to-field functions, valid until the next call of either.
  uint8_t* held_field = nullptr;
  // Working storage passed only to make_compressed_field, kept from one call to the next.
  rp::type8::FieldWork work;

  Type8State() = default;
  Type8State(const Type8State&) = delete;
  Type8State& operator=(const Type8State&) = delete;
  // The held field is the library's; at unload it goes. (Fields handed out through a
  // caller's pointer and gray images are in the handout record.)
  ~Type8State() { std::free(held_field); }
};

// Made on first use and destroyed at unload, which frees the held field.
Type8State& state() {
  static Type8State s;
  return s;
}

enum class Kind { Uncompressed, Compressed };

// A field-making call starts: its dimensions are recorded, the size once it succeeds.
void start_field(int32_t width, int32_t height) {
  Type8State& s = state();
  s.last_width = width;
  s.last_height = height;
  // The size is zeroed before any work, so a failing call reads back its own dimensions with size
  // 0, never the previous call's size.
  s.last_size = 0;
}

// Makes a field from an image into `made`.
bool make_field(Kind kind, const uint8_t* image, int32_t width, int32_t height, Field& made) {
  // The dimensions are recorded even when making the field then fails.
  start_field(width, height);
  Type8State& s = state();
  // The uncompressed kind uses the image-to-uncompressed flag; the compressed kind uses the
  // compressed flag and the shared work storage.
  const bool ok = kind == Kind::Uncompressed
                      ? rp::type8::make_uncompressed_field(image, width, height,
                                                           s.flags.image_to_uncompressed, made)
                      : rp::type8::make_compressed_field(image, width, height, s.flags.compressed,
                                                         s.work, made);
  // The size is recorded only on success. For example, a 500 by 600 image whose field fails leaves
  // width 500, height 600 and size 0.
  if (ok) s.last_size = made.length;
  return ok;
}

// The fromImage functions: the caller's field is replaced only once the new one is made, so a
// failed call leaves the caller's pointer and length as they were.
int32_t field_from_image(Kind kind, const uint8_t* image, int32_t width, int32_t height,
                         uint8_t** field, int32_t* field_length) {
  // Without a place to return the field, no field is made, but the dimensions are still recorded
  // and the size reads 0.
  if (!field || !field_length) {
    start_field(width, height);
    return 0;
  }
  Field made;
  if (!make_field(kind, image, width, height, made)) return 0;
  Type8State& s = state();
  // The new field must be entered in the handout record before the caller's old one is touched. If
  // recording fails, the size goes back to 0 and the caller's pointer and length stay as they
  // were.
  if (!record_handout(made.bytes, Handout::Type8Field)) {
    s.last_size = 0;
    return 0;
  }
  // Only now is the caller's previous field released. A caller holding field A who gets field B
  // back has A released and B with its length written through the pointers.
  release_handout(*field, Handout::Type8Field);
  *field = made.bytes;
  *field_length = made.length;
  return 1;
}

// Decodes with the dimensions the caller gives and leaves the recorded width, height and size
// alone. The image returned is recorded as a Type-8 image and released through FreeNISTType8Image.
uint8_t* image_from_field(Kind kind, const uint8_t* field, int32_t field_length, int32_t width,
                          int32_t height) {
  Type8State& s = state();
  uint8_t* image =
      kind == Kind::Uncompressed
          ? rp::type8::image_from_uncompressed_field(field, field_length, width, height,
                                                     s.flags.uncompressed_to_image)
          : rp::type8::image_from_compressed_field(field, field_length, width, height,
                                                   s.flags.compressed);
  // Null when decoding fails, and also when the decoded image cannot be recorded.
  return image && record_handout(image, Handout::Type8Image) ? image : nullptr;
}

// Reads the bitmap to gray through this flavour's picture, which in the shared-object flavour also
// takes the ppi setting. The field returned stays the library's and lasts until the next call of
// either bitmap-to-field export.
uint8_t* field_from_bitmap(Kind kind, HBITMAP bitmap) {
  try {
    std::vector<uint8_t> gray;
    int32_t width = 0, height = 0;
    // Only a memory failure shows a box; a bitmap that cannot be read returns null without a
    // message.
    switch (rp::api::gray_from_bitmap(bitmap, gray, width, height)) {
      case rp::raster::RasterStatus::Ok:
        break;
      case rp::raster::RasterStatus::NoMemory:
        rp::platform::message_box(rp::api::kFlavour.captions.bitmap_error,
                                  "Error: malloc for grayscale_image_bytes failed",
                                  rp::platform::Icon::None);
        return nullptr;
      case rp::raster::RasterStatus::LoadFailed:
        return nullptr;
    }
    Field made;
    // The gray image's dimensions, not the bitmap's handle, are what the Read exports report
    // afterwards.
    if (!make_field(kind, gray.data(), width, height, made)) return nullptr;
    Type8State& s = state();
    // The previous held field is freed only once the new field exists, so a failed call leaves the
    // earlier pointer valid.
    std::free(s.held_field);
    s.held_field = made.bytes;
    return s.held_field;
  } catch (const std::exception&) {
    return nullptr;
  }
}

HBITMAP bitmap_from_field(Kind kind, int32_t width, int32_t height, const uint8_t* field,
                          int32_t field_length) {
  rp::api::BitmapSlot& slot = rp::api::returned_bitmap_slot();
  // The slot is emptied before decoding, so even a failing call deletes the bitmap the shared slot
  // returned last, including one from CreateBMPFromFile or CreateBMPFromWSQByteArray.
  slot.release();
  uint8_t* image = image_from_field(kind, field, field_length, width, height);
  if (!image) return nullptr;
  HBITMAP bitmap = rp::raster::bitmap_from_gray(image, width, height);
  // The decoded image is needed only to build the bitmap, so it is released here. A null bitmap
  // leaves the slot empty.
  release_handout(image, Handout::Type8Image);
  return slot.put(bitmap);
}

}  // namespace

RP_EXPORT(void, SetNISTType8ImageColorInversion)(int32_t uncompressed_to_image,
                                                 int32_t image_to_uncompressed, int32_t unused,
                                                 int32_t compressed) {
  const auto serialized = rp::api::serialize();
  // The four arguments map to the flags in their order. The third is stored as given, and no
  // function in this file reads it.
  state().flags = {uncompressed_to_image, image_to_uncompressed, unused, compressed};
}

RP_EXPORT(int32_t, CreateNISTType8UncompressedBinaryFieldfromImage)(
    const uint8_t* image, int32_t width, int32_t height, uint8_t** field, int32_t* field_length) {
  const auto serialized = rp::api::serialize();
  return field_from_image(Kind::Uncompressed, image, width, height, field, field_length);
}

RP_EXPORT(int32_t, CreateNISTType8CompressedBinaryFieldfromImage)(
    const uint8_t* image, int32_t width, int32_t height, uint8_t** field, int32_t* field_length) {
  const auto serialized = rp::api::serialize();
  return field_from_image(Kind::Compressed, image, width, height, field, field_length);
}

// The caller's width and height drive the decode; they are not recorded for ReadType8DataWidth or
// ReadType8DataHeight.
RP_EXPORT(uint8_t*, CreateImageFromNISTType8UncompressedBinaryField)(
    const uint8_t* field, int32_t field_length, int32_t width, int32_t height) {
  const auto serialized = rp::api::serialize();
  return image_from_field(Kind::Uncompressed, field, field_length, width, height);
}

RP_EXPORT(uint8_t*, CreateImageFromNISTType8CompressedBinaryField)(
    const uint8_t* field, int32_t field_length, int32_t width, int32_t height) {
  const auto serialized = rp::api::serialize();
  return image_from_field(Kind::Compressed, field, field_length, width, height);
}

// The returned field belongs to the library and is replaced by the next bitmap-to-field call.
RP_EXPORT(uint8_t*, CreateNISTType8UncompressedBinaryFieldfromHBITMAP)(HBITMAP bitmap) {
  const auto serialized = rp::api::serialize();
  return field_from_bitmap(Kind::Uncompressed, bitmap);
}

RP_EXPORT(uint8_t*, CreateNISTType8CompressedBinaryFieldfromHBITMAP)(HBITMAP bitmap) {
  const auto serialized = rp::api::serialize();
  return field_from_bitmap(Kind::Compressed, bitmap);
}

RP_EXPORT(uint8_t*, CreateNISTType8BinaryFieldfromHBITMAP)(HBITMAP bitmap, int32_t compression) {
  const auto serialized = rp::api::serialize();
  // Any value other than 0 or 1 returns null before the state is touched, so the recorded width,
  // height and size keep the previous call's values.
  if (compression != 0 && compression != 1) return nullptr;
  return field_from_bitmap(compression == 0 ? Kind::Uncompressed : Kind::Compressed, bitmap);
}

RP_EXPORT(HBITMAP, CreateHBITMAPfromNISTType8UncompressedBinaryField)(
    int32_t width, int32_t height, const uint8_t* field, int32_t field_length) {
  const auto serialized = rp::api::serialize();
  return bitmap_from_field(Kind::Uncompressed, width, height, field, field_length);
}

RP_EXPORT(HBITMAP, CreateHBITMAPfromNISTType8CompressedBinaryField)(
    int32_t width, int32_t height, const uint8_t* field, int32_t field_length) {
  const auto serialized = rp::api::serialize();
  return bitmap_from_field(Kind::Compressed, width, height, field, field_length);
}

RP_EXPORT(HBITMAP, CreateHBITMAPfromNISTType8BinaryField)(int32_t width, int32_t height,
                                                          int32_t compression,
                                                          const uint8_t* field,
                                                          int32_t field_length) {
  const auto serialized = rp::api::serialize();
  // Any value other than 0 or 1 returns null before the returned-bitmap slot is released, so the
  // previously returned bitmap stays alive.
  if (compression != 0 && compression != 1) return nullptr;
  return bitmap_from_field(compression == 0 ? Kind::Uncompressed : Kind::Compressed, width,
                           height, field, field_length);
}

// Reports the last field-making call, whether or not it succeeded.
RP_EXPORT(int32_t, ReadType8DataWidth)(void) {
  const auto serialized = rp::api::serialize();
  return state().last_width;
}
RP_EXPORT(int32_t, ReadType8DataHeight)(void) {
  const auto serialized = rp::api::serialize();
  return state().last_height;
}
RP_EXPORT(int32_t, ReadSizeOfNISTType8BinaryField)(void) {
  const auto serialized = rp::api::serialize();
  return state().last_size;
}
RP_EXPORT(int32_t, ReadType8DataCompressionType)(void) {
  const auto serialized = rp::api::serialize();
  return state().compression_type;
}

// Only images from the two CreateImageFromNISTType8 exports are recorded with this kind; fields
// handed out through a caller's pointer are recorded under the field kind.
RP_EXPORT(void, FreeNISTType8Image)(uint8_t* image) {
  const auto serialized = rp::api::serialize();
  release_handout(image, Handout::Type8Image);
}
