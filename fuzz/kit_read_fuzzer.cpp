// Names the format of arbitrary bytes and hands them to the library-backed reader of that
// format (TIFF, PNG, JPEG, JPEG 2000, GIF, MNG/JNG, camera raw), as the kit's retry by
// content does; every pixel of a picture it accepts is touched.
#include "fuzz/read_fuzzer.h"
#include "raster/codec_gif.h"
#include "raster/codec_jpeg.h"
#include "raster/codec_jpeg2000.h"
#include "raster/codec_mng.h"
#include "raster/codec_png.h"
#include "raster/codec_raw.h"
#include "raster/codec_tiff.h"
#include "raster/detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rp::raster;
  Image image;
  TiffInfo info;
  CodecStatus s = CodecStatus::Corrupt;
  switch (detect_format(data, size)) {
    case Format::Tiff: s = read_tiff_classic(data, size, image, info); break;
    case Format::Png: s = read_png(data, size, image); break;
    case Format::Jpeg: s = read_jpeg(data, size, image); break;
    case Format::Jp2:
    case Format::J2k: s = read_jpeg2000(data, size, image); break;
    case Format::Gif: s = read_gif(data, size, image); break;
    case Format::Mng: s = read_mng(data, size, image); break;
    case Format::Raw: s = read_raw(data, size, image); break;
    default: return 0;
  }
  return s == CodecStatus::Ok ? rp::fuzz::touch(image) : 0;
}
