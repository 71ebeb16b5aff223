// The flavour this copy of api/ is compiled for. Everything under api/ is built twice, once
// per library; the codec core below it is built once and takes what differs as arguments.
#pragma once

#include <cstdint>

#ifndef RIDGEPAK_CLASSIC
#error "api/ is compiled once per flavour: define RIDGEPAK_CLASSIC to 0 or 1"
#endif

#include "ridgepak.h"

namespace rp::api {

// libridgepak.so: underscore names, average gray rule, Software 11281, image-file layer,
// property forms. libridgepak64.so: plain names, luminance gray rule, Software 11280.
inline constexpr bool kClassic = RIDGEPAK_CLASSIC != 0;

// The frame header's Software field this library writes.
inline constexpr uint16_t kSoftwareNumber = kClassic ? 11281 : 11280;

// Caption of the WSQ file paths' message boxes.
inline constexpr const char* kWsqErrorCaption = kClassic ? "Quillon Error" : "Quillon (64-bit) Error";

}  // namespace rp::api

// Defines an exported function under the flavour's name: RP_EXPORT(int32_t, ReadWSQ_ppi)(void).
#define RP_EXPORT(ret, name) extern "C" RIDGEPAK_API ret RIDGEPAK_CALL RIDGEPAK_FN(name)
