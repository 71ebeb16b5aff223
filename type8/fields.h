// Type-8 signature image fields: a gray image buffer to the field's bytes and back.
//
// Uncompressed field: height rows of ceil(width / 8) bytes, top row first, the leftmost pixel
// in the most significant bit, the bits beyond the width 0. Compressed field: the Group 4
// stream of the same packed rows (1 = black for the coder).
//
// Pixel to bit: a pixel above 128 is a 1 bit, 128 or less a 0 bit; with the direction's
// inversion flag set (any value but 0) every pixel bit is complemented. Bit to pixel: 1 is
// 255 and 0 is 0, the other way round with the flag set.
//
// The functions keep nothing between calls: the caller owns the flags and the working
// buffers. Buffers they return are malloc'ed and released with free().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rp::type8 {

// Inversion flags, in the order the exported setter takes them.
struct InversionFlags {
  int32_t uncompressed_to_image = 0;
  int32_t image_to_uncompressed = 0;
  int32_t unused = 0;  // stored, read by nothing
  int32_t compressed = 1;
};

// Working buffers of the compressed paths, kept by the caller from one call to the next.
struct FieldWork {
  std::vector<uint8_t> coder_output;
};

// Largest image the field functions take: width x height at most 2^28 pixels.
inline constexpr uint64_t kMaxFieldPixels = uint64_t{1} << 28;

struct Field {
  uint8_t* bytes = nullptr;  // malloc'ed
  int32_t length = 0;
};

// Both return false on failure, having printed the line of the allocation that failed (a
// size over kMaxFieldPixels counts as one); a missing image or a side below 1 fails silently.
[[nodiscard]] bool make_uncompressed_field(const uint8_t* image, int32_t width, int32_t height,
                                           int32_t flag, Field& out);
[[nodiscard]] bool make_compressed_field(const uint8_t* image, int32_t width, int32_t height,
                                         int32_t flag, FieldWork& work, Field& out);

// A new width x height gray image (malloc'ed) or null. The uncompressed reader takes at most
// height * ceil(width / 8) bytes of the field; pixels the field does not reach are 0. A
// negative length fails. The compressed reader fails for a stream the decoder refuses; lines
// after an early end of block read as 0 bits.
[[nodiscard]] uint8_t* image_from_uncompressed_field(const uint8_t* field, int32_t field_length,
                                                     int32_t width, int32_t height, int32_t flag);
[[nodiscard]] uint8_t* image_from_compressed_field(const uint8_t* field, int32_t field_length,
                                                   int32_t width, int32_t height, int32_t flag);

}  // namespace rp::type8
