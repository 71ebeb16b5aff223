/*
 * Converts gray images to Type-8 field bytes and back. Writers turn pixels into bit rows with
 * pack; the compressed writer packs into a scratch raster, runs the Group 4 coder into the
 * caller's FieldWork buffer, then copies the stream into an exact-size field. Readers allocate the
 * image first, then unpack either the field itself or a zero-filled raster the decoder filled.
 * Buffers handed out come from calloc, and a failed allocation prints its row's message.
 */
#include "type8/fields.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "type8/g4_decode.h"
#include "type8/g4_encode.h"

namespace rp::type8 {
namespace {

// Rounds up to whole bytes: width 8 gives 1, width 9 gives 2.
size_t row_bytes(int32_t width) { return (static_cast<size_t>(width) + 7) / 8; }

bool sides_ok(int32_t width, int32_t height) { return width >= 1 && height >= 1; }

// Prints a failure these functions report by their false or null result.
void report(Error e) { (void)fail(e); }  // the code is kNoCode

// An image over kMaxFieldPixels is refused as the allocation it would need, with its message.
bool within_cap(int32_t width, int32_t height, Error failure) {
  // The product is taken in 64 bits so two large sides cannot wrap; 16384 x 16384 is exactly 2^28
  // and passes.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxFieldPixels) return true;
  report(failure);
  return false;
}

// Packs the image into rows of ceil(width / 8) bytes; out must hold them and be zero-filled.
void pack(const uint8_t* image, int32_t width, int32_t height, bool invert, uint8_t* out) {
  const size_t rb = row_bytes(width);
  const auto w = static_cast<size_t>(width);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const uint8_t* src = image + y * w;
    uint8_t* dst = out + y * rb;
    // The OR needs a zero-filled out. A pixel sets its bit when being above 128 differs from
    // invert; x = 10 sets 0x20 in byte 1.
    for (size_t x = 0; x < w; ++x)
      if ((src[x] > 128) != invert) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

// Unpacks rows of ceil(width / 8) bytes; pixels in bytes at or past `available` are 0.
void unpack(const uint8_t* bits, size_t available, int32_t width, int32_t height, bool invert,
            uint8_t* image) {
  const size_t rb = row_bytes(width);
  const auto w = static_cast<size_t>(width);
  const uint8_t one = invert ? 0 : 255, zero = invert ? 255 : 0;
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    uint8_t* dst = image + y * w;
    for (size_t x = 0; x < w; ++x) {
      const size_t at = y * rb + (x >> 3);
      // A byte past available gives 0 even with invert set, where an in-range 0 bit would give
      // 255.
      dst[x] = at >= available ? 0 : ((bits[at] >> (7 - (x & 7))) & 1) ? one : zero;
    }
  }
}

uint8_t* alloc_zeroed(size_t bytes, Error failure) {
  // A zero request is raised to one byte so an empty stream still gets a non-null buffer.
  auto* p = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  if (!p) report(failure);
  return p;
}

uint8_t* alloc_image(int32_t width, int32_t height) {
  if (!within_cap(width, height, Error::kNoMemoryFieldImage)) return nullptr;
  return alloc_zeroed(static_cast<size_t>(width) * static_cast<size_t>(height),
                      Error::kNoMemoryFieldImage);
}

}  // namespace

bool make_uncompressed_field(const uint8_t* image, int32_t width, int32_t height, int32_t flag,
                             Field& out) {
  if (!image || !sides_ok(width, height) ||
      !within_cap(width, height, Error::kNoMemoryFieldBytes))
    return false;
  const size_t length = row_bytes(width) * static_cast<size_t>(height);
  uint8_t* field = alloc_zeroed(length, Error::kNoMemoryFieldBytes);
  if (!field) return false;
  pack(image, width, height, flag != 0, field);
  // The length is at most 2^28 bytes (width 1, height 2^28), so it fits in int32_t.
  out = {field, static_cast<int32_t>(length)};
  return true;
}

bool make_compressed_field(const uint8_t* image, int32_t width, int32_t height, int32_t flag,
                           FieldWork& work, Field& out) {
  if (!image || !sides_ok(width, height) ||
      !within_cap(width, height, Error::kNoMemoryPackedRaster))
    return false;
  const size_t length = row_bytes(width) * static_cast<size_t>(height);
  std::unique_ptr<uint8_t, decltype(&std::free)> scratch(
      alloc_zeroed(length, Error::kNoMemoryPackedRaster), &std::free);
  if (!scratch) return false;
  pack(image, width, height, flag != 0, scratch.get());

  // The coder starts with twice the packed raster and grows its buffer if a stream needs more.
  try {
    // Clearing and shrinking first asks to drop the previous call's capacity; the resize then
    // holds 2 * length zeroed bytes.
    work.coder_output.clear();
    work.coder_output.shrink_to_fit();
    work.coder_output.resize(2 * length);
  } catch (const std::bad_alloc&) {
    report(Error::kNoMemoryCoderBuffer);
    return false;
  }
  size_t stream_length = 0;
  const int rc = group4_compress(scratch.get(), length, width, height, &work.coder_output, &stream_length);
  // The raster is freed before the field is allocated, so the two are never held together.
  scratch.reset();
  if (rc != kG4Ok) {
    // Only a refused allocation prints; any other coder failure returns false silently.
    if (rc == kG4NoMemory) report(Error::kNoMemoryCoderBuffer);
    return false;
  }
  uint8_t* field = alloc_zeroed(stream_length, Error::kNoMemoryFieldBytes);
  if (!field) return false;
  std::memcpy(field, work.coder_output.data(), stream_length);
  out = {field, static_cast<int32_t>(stream_length)};
  return true;
}

uint8_t* image_from_uncompressed_field(const uint8_t* field, int32_t field_length, int32_t width,
                                       int32_t height, int32_t flag) {
  // A zero length passes and yields an image that is 0 throughout.
  if (!field || field_length < 0 || !sides_ok(width, height)) return nullptr;
  uint8_t* image = alloc_image(width, height);
  if (!image) return nullptr;
  unpack(field, static_cast<size_t>(field_length), width, height, flag != 0, image);
  return image;
}

uint8_t* image_from_compressed_field(const uint8_t* field, int32_t field_length, int32_t width,
                                     int32_t height, int32_t flag) {
  if (!sides_ok(width, height)) return nullptr;
  uint8_t* image = alloc_image(width, height);
  if (!image) return nullptr;
  const size_t length = row_bytes(width) * static_cast<size_t>(height);
  // Zero-filled: lines an early end of block leaves undecoded read as 0 bits.
  std::unique_ptr<uint8_t, decltype(&std::free)> decoded(
      alloc_zeroed(length, Error::kNoMemoryCoderBuffer), &std::free);
  // A negative length reaches the decoder as an empty stream.
  const size_t stream_length = field_length > 0 ? static_cast<size_t>(field_length) : 0;
  if (!decoded ||
      group4_decompress(field, stream_length, width, height, decoded.get(), length, nullptr) != kG4Ok) {
    // The image is freed here because the caller receives only null.
    std::free(image);
    return nullptr;
  }
  unpack(decoded.get(), length, width, height, flag != 0, image);
  return image;
}

}  // namespace rp::type8
