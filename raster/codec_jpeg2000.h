// JPEG 2000 files (JP2) and bare code streams (J2K/JPC) through OpenJPEG.
//
// Reads a gray picture (one component) into 8-bit gray and an RGB picture (three components
// or more; the first three are red, green and blue, further ones are not used) into 24 bits.
// Every component used must cover the whole picture at full size from (0, 0), without
// subsampling; anything else is refused (Unsupported). Samples of 8 bits are taken as they
// are; wider samples keep their top 8 bits, narrower ones are stretched to 0..255, and
// signed samples are offset by half their range first.
//
// Writes gray-ramp images as one component and everything else as three (sRGB), 8-bit
// unsigned, full size; pictures of more than kJpeg2000TiledAbove pixels in tiles of
// kJpeg2000Tile square, so that OpenJPEG holds one tile's samples at a time. `rate` is the size of the code stream as a fraction of the raw
// samples: 1 (or more) codes losslessly with the reversible 5/3 wavelet; below 1 the
// irreversible 9/7 wavelet is cut to that size in one quality layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster {

enum class Jpeg2000Kind { Jp2, J2k };

inline constexpr uint64_t kJpeg2000TiledAbove = uint64_t{1} << 22;
inline constexpr uint32_t kJpeg2000Tile = 1024;

// Working memory a decode may take in OpenJPEG; larger pictures (and streams that declare
// absurd component or tile counts) are refused as BadSize before OpenJPEG reads them. With
// the picture the reader returns (at most kMaxImageBytes), a JPEG 2000 load peaks below
// 1.3 GiB. A 9000 x 9000 RGB code stream with the usual 64 x 64 code blocks fits.
inline constexpr uint64_t kJpeg2000Budget = uint64_t{1} << 30;

// What OpenJPEG would take, in bytes, to decode the stream for its first `shown` components:
// its per-tile and per-component records, its code-block records for every component and the
// samples of the components it decodes. Those are the shown ones alone when no component
// transform ties them to the others (then *shown_only is set), else all. UINT64_MAX for a
// stream whose main header cannot be read.
uint64_t jpeg2000_working_bytes(const uint8_t* data, size_t size, uint32_t shown,
                                bool* shown_only = nullptr);

CodecStatus read_jpeg2000(const uint8_t* data, size_t size, Image& image);
CodecStatus write_jpeg2000(const Image& image, Jpeg2000Kind kind, double rate,
                           std::vector<uint8_t>& out, bool always_rgb = false);

// The rate the classic image-file layer codes with: 1 for width x height up to 2500, else
// 100 / 15^2 + (550 + 142 (components - 1)) / (width x height x bytes per pixel x components)
// for its 24-bit pictures (3 components, 3 bytes per pixel), as the option text "rate=%g"
// carries it (six significant digits).
double classic_jpeg2000_rate(int32_t width, int32_t height);

}  // namespace rp::raster
