// WSQ_decode_stream: decodes a stream held by the caller, then walks the stream's header again
// for its last comment. The pixel buffer and comment text it returns are the library's,
// released by a later call.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/handouts.h"
#include "api/state.h"
#include "platform/diag.h"
#include "wsq/decoder.h"

using namespace rp::api;

namespace {

// A handed-out, NUL-terminated copy of text; null when memory runs out.
char* hand_out_text(const std::string& text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (!p) {
    rp::platform::diag("ERROR : getc_comment : malloc : comment\n");
    return nullptr;
  }
  std::memcpy(p, text.c_str(), text.size() + 1);
  return record_handout(p, Handout::DecodedComment) ? p : nullptr;
}

}  // namespace

RP_EXPORT(int32_t, WSQ_decode_stream)(const uint8_t* stream, int32_t length, uint8_t** pixels,
                                      int32_t* width, int32_t* height, int32_t* ppi,
                                      char** comment) {
  Settings& s = settings();
  if constexpr (kFlavour.stream_decode_sets_numbers) {
    s.implementation_number = 0;
    s.encoder_number = 0;
  }
  StreamFlags& flags = stream_flags();
  // After the first call the variable holds what an earlier call returned (or null): take it
  // back. Only what this library handed out is released, but the variable is set to null
  // whatever it held, so that a failed decode always shows as a null pointer.
  if (!flags.decode_first_call && pixels) {
    release_handout(*pixels, Handout::DecodedPixels);
    *pixels = nullptr;
  }

  uint8_t* data = nullptr;
  int32_t w, h, depth, p, lossy, encoder, software;
  rp::wsq::HeaderPickup pickup;  // lets the comment pass below go on from the decode's walk
  if (rp::wsq::wsq_decode_mem(data, w, h, depth, p, lossy, encoder, software, stream, length,
                              {}, pickup) == 0) {
    if (pixels) {
      *pixels = record_handout(data, Handout::DecodedPixels) ? data : nullptr;
    } else {
      std::free(data);
    }
    if (width) *width = w;
    if (height) *height = h;
    if (ppi) *ppi = p;
    if constexpr (kFlavour.stream_decode_sets_numbers) {
      s.encoder_number = encoder;
      s.implementation_number = software;
    }
  }

  rp::wsq::HeaderComments found;
  if (int ret = rp::wsq::read_header_comments(found, pickup, stream, length)) return ret;
  // Each COM segment replaces the comment: the variable ends with the last one's text, or
  // null when that one could not be read. What it held before is released only when this
  // library handed it out.
  if (comment && found.com_segments > 0) {
    release_handout(*comment, Handout::DecodedComment);
    *comment = found.last_read ? hand_out_text(found.last_text) : nullptr;
  }
  if (flags.decode_first_call) flags.decode_first_call = false;
  return 1;
}
