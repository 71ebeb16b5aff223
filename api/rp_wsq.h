// The WSQ steps of the rp_ functions, shared by the stream, load and save calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ridgepak.h"

namespace rp::api::rpc {

inline constexpr double kDefaultBitrate = 0.75;
inline constexpr int32_t kDefaultWsqPpi = 500;

// The encoder's rate and ppi from the options (null: the defaults); 0 or a failure.
int32_t wsq_options(const rp_options* options, float& rate, int32_t& ppi);
// Encodes checked pixels with the options into `stream`; 0 or a failure.
int32_t wsq_encode(const uint8_t* pixels, int32_t width, int32_t height, const rp_options* options,
                   std::vector<uint8_t>& stream);
// Decodes a stream into `out` (pixels malloc'ed); 0 or a failure.
int32_t wsq_decode(const uint8_t* data, size_t size, rp_image& out);

}  // namespace rp::api::rpc
