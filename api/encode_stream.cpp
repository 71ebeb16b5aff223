// WSQ_encode_stream: pixels in memory to a WSQ stream in memory.
#include "api/bitrate.h"
#include "api/handouts.h"
#include "api/state.h"
#include "platform/diag.h"
#include "wsq/encoder.h"

RP_EXPORT(int32_t, WSQ_encode_stream)(const uint8_t* pixels, int32_t width, int32_t height,
                                      double bitrate, int32_t ppi, const char* comment,
                                      uint8_t** stream, int32_t* length) {
  using namespace rp::api;
  StreamFlags& flags = stream_flags();
  // After the first call the variable holds what an earlier call returned (or null): take
  // it back. It is set to null even when the record does not know it, so that a failed
  // encode always shows as a null pointer.
  if (!flags.encode_first_call.load() && stream) {
    release_handout(*stream, Handout::EncodedStream);
    *stream = nullptr;
  }
  const float r = wsq_bitrate(bitrate);
  uint8_t* out = nullptr;
  int32_t len = 0;
  if (!stream || !length) {
    rp::platform::diag("ERROR : WSQ_encode_stream : null output pointer\n");
  } else if (rp::wsq::wsq_encode_1(&out, &len, r, pixels, width, height, 8, ppi, comment,
                                   kFlavour.software_number) == 0 &&
             record_handout(out, Handout::EncodedStream)) {
    *stream = out;
    *length = len;
  }
  flags.encode_first_call.store(false);
  return 1;
}
