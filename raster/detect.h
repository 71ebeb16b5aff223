// Names the picture format of a byte buffer from its content (signatures and, for formats
// without one, a header that holds together), so that a file whose name lies can still be
// read with the right codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rp::raster {

// Values 1 to 19 are the picture kit's format ids; the formats from 100 on have none there.
// detect_format names the PBM, PGM and PPM files Pnm.
enum class Format : int32_t {
  Unknown = 0,
  Bmp = 1,
  Gif = 2,
  Jpeg = 3,
  Png = 4,
  Ico = 5,
  Tiff = 6,
  Tga = 7,
  Pcx = 8,
  Wbmp = 9,
  Wmf = 10,  // Windows metafile or enhanced metafile
  Jp2 = 11,
  J2k = 12,  // bare JPEG 2000 code stream
  Pgx = 13,
  Pnm = 14,
  Ras = 15,
  Mng = 17,  // MNG or JNG
  Raw = 19,  // camera raw
  Sgi = 100,
  Wsq = 101,
  Pbm = 102,
  Pgm = 103,
  Ppm = 104,
  Psd = 105,
  Iff = 106,
  Cel = 107,  // an Autodesk cel, or the first frame of an FLI/FLC animation
};

Format detect_format(const uint8_t* data, size_t size);

// Short lower-case name, the format registry's ("bmp", "tiff", ...; "unknown").
const char* format_name(Format format);

}  // namespace rp::raster
