// The record of buffers this library has handed to callers and not yet taken back.
//
// The stream functions release, on their next call, the buffer the caller passes back. They
// free only what this record holds for them: an uninitialised, foreign, stale or already
// released pointer is left alone instead of being handed to free().
#pragma once

namespace rp::api {

enum class Handout { EncodedStream, DecodedPixels, DecodedComment };

// Notes a malloc'ed buffer given to a caller as `kind`.
void record_handout(void* p, Handout kind);
// Frees p if it is recorded as `kind`, and forgets it; returns whether it did.
bool release_handout(void* p, Handout kind);

}  // namespace rp::api
