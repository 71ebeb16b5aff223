// WSQ_encode_stream. Placeholder until the encoder lands: every call fails cleanly.
#include "api/state.h"

RP_EXPORT(int32_t, WSQ_encode_stream)(const uint8_t*, int32_t, int32_t, double, int32_t,
                                      const char*, uint8_t**, int32_t*) {
  return 1;
}
