// rp_type8_encode and rp_type8_decode: Type-8 signature image fields with the inversion of a
// freshly loaded library, and no state kept between calls.
#include <cstdlib>

#include "api/rp_common.h"
#include "type8/fields.h"

using namespace rp::api::rpc;

namespace {

// Only 0 and 1 are accepted. For example, 2 is refused with its value in the message.
int32_t check_compressed(int32_t compressed) {
  if (compressed != 0 && compressed != 1)
    return fail(RP_ERR_ARGUMENT, "compressed must be 0 or 1, not " + std::to_string(compressed));
  return RP_OK;
}

}  // namespace

RP_EXPORT(int32_t, rp_type8_encode)(const uint8_t* pixels, int32_t width, int32_t height, int32_t compressed,
                                    uint8_t** out, size_t* out_size) {
  return run_call([&]() -> int32_t {
    // The outputs are cleared first, so every later failure leaves the caller with null and 0.
    if (!out || !out_size) return fail(RP_ERR_ARGUMENT, "out or out_size is null");
    *out = nullptr;
    *out_size = 0;
    if (int32_t st = check_compressed(compressed)) return st;
    if (int32_t st = check_pixels(pixels, width, height)) return st;
    // A default-constructed set of inversion flags is built on each call. The compressed path uses
    // its compressed member, and the uncompressed path uses image_to_uncompressed.
    const rp::type8::InversionFlags flags;
    rp::type8::Field field;
    rp::type8::FieldWork work;
    const bool ok = compressed ? rp::type8::make_compressed_field(pixels, width, height, flags.compressed, work, field)
                               : rp::type8::make_uncompressed_field(pixels, width, height,
                                                                    flags.image_to_uncompressed, field);
    // The field's own buffer is passed to the caller as is, with no copy. A field without bytes is
    // refused even when the maker reported success.
    if (!ok || !field.bytes) return fail(RP_ERR_CODEC, "cannot make the Type-8 field");
    *out = field.bytes;
    *out_size = static_cast<size_t>(field.length);
    return RP_OK;
  });
}

RP_EXPORT(int32_t, rp_type8_decode)(const uint8_t* field, size_t size, int32_t width, int32_t height,
                                    int32_t compressed, uint8_t** pixels) {
  return run_call([&]() -> int32_t {
    if (!pixels) return fail(RP_ERR_ARGUMENT, "pixels is null");
    *pixels = nullptr;
    if (!field) return fail(RP_ERR_ARGUMENT, "field is null");
    if (int32_t st = check_compressed(compressed)) return st;
    // The size must fit in int32, because it is narrowed to int32 below when passed on.
    if (size > static_cast<size_t>(INT32_MAX)) return fail(RP_ERR_LIMIT, "field above 2 GiB");
    if (width < 1 || height < 1)
      return fail(RP_ERR_ARGUMENT, "picture size " + std::to_string(width) + " x " + std::to_string(height) +
                                       " has a side below 1");
    // The product is taken in 64 bits so it cannot wrap. For example, 65536 x 65536 is 2^32, which
    // exceeds the limit.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > rp::type8::kMaxFieldPixels)
      return fail(RP_ERR_LIMIT, "picture above the limit of 2^28 pixels");
    const rp::type8::InversionFlags flags;
    const auto length = static_cast<int32_t>(size);
    uint8_t* image = compressed
                         ? rp::type8::image_from_compressed_field(field, length, width, height, flags.compressed)
                         : rp::type8::image_from_uncompressed_field(field, length, width, height,
                                                                    flags.uncompressed_to_image);
    // Both decoders signal failure only by returning null.
    if (!image) return fail(RP_ERR_CODEC, "cannot read the Type-8 field");
    *pixels = image;
    return RP_OK;
  });
}
