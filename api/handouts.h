// The one record of buffers this library has handed to callers and not yet taken back.
//
// Functions that take back what they handed out (the stream functions on their next call,
// the Type-8 functions when they replace a caller's field or free a gray image) free only
// what this record holds for them: an uninitialised, foreign, stale or already released
// pointer is left alone instead of being handed to free().
#pragma once

namespace rp::api {

enum class Handout {
  EncodedStream,   // WSQ_encode_stream's stream
  DecodedPixels,   // WSQ_decode_stream's pixels
  DecodedComment,  // WSQ_decode_stream's comment
  Type8Field,      // a field made into a caller's pointer
  Type8Image,      // a gray image from a field: the caller's, never freed at unload
};

// Notes a malloc'ed buffer given to a caller as `kind`. When it cannot be noted (no memory),
// p is freed and false returned: the caller must not hand it out.
[[nodiscard]] bool record_handout(void* p, Handout kind) noexcept;
// Frees p if it is recorded as `kind`, and forgets it; returns whether it did.
bool release_handout(void* p, Handout kind) noexcept;

}  // namespace rp::api
