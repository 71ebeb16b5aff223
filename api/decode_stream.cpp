// WSQ_decode_stream. Placeholder until the decoder lands: every call fails cleanly.
#include "api/state.h"

RP_EXPORT(int32_t, WSQ_decode_stream)(const uint8_t*, int32_t, uint8_t**, int32_t*, int32_t*,
                                      int32_t*, char**) {
  return 1;
}
