/*
 * Reads and writes TIFF through libtiff, with its I/O pointed at an in-memory MemoryFile by the
 * mem_* callbacks and its errors routed to platform::library_message. Each reader opens the buffer
 * with open_memory, optionally selects a directory, and passes the handle to decode. decode takes
 * a scanline path for strip-organised gray, palette and contiguous RGB(A) data, and otherwise has
 * libtiff render an RGBA raster. The writers set tags, feed scanlines and call finish, which
 * writes the directory and closes the handle so the bytes end up in `out`. A table maps
 * compression tags to the integer codes kept in TiffInfo.
 */
#include "raster/codec_tiff.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/diag.h"

namespace rp::raster {
namespace {

// A nonpositive request reads nothing. Otherwise the count MemoryFile delivered is returned, and a
// short count tells libtiff the data ended.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  return n <= 0 ? 0 : static_cast<tmsize_t>(static_cast<MemoryFile*>(h)->read(buf, static_cast<size_t>(n)));
}

// Returns the full count or -1, which libtiff treats as a write failure.
tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
  return n >= 0 && static_cast<MemoryFile*>(h)->write(buf, static_cast<size_t>(n)) ? n : -1;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->length() : 0;
  const int64_t delta = static_cast<int64_t>(off);
  // toff_t is unsigned, so the offset is reread as signed to allow moving backwards. Going before
  // the start fails: at position 10, SEEK_CUR with -20 returns -1.
  if (whence != SEEK_SET && delta < 0 && static_cast<uint64_t>(-delta) > base) return static_cast<toff_t>(-1);
  const uint64_t target = whence == SEEK_SET ? off : base + static_cast<uint64_t>(delta);
  // Failure is reported as the all-ones offset.
  return f->seek(target) ? target : static_cast<toff_t>(-1);
}

// Nothing is released here; the MemoryFile belongs to the caller.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->length(); }
// Returning 0 declines mapping, so libtiff reads through mem_read; the "rm" open mode also asks
// for no mapping.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

// Returning 1 marks the warning as handled, so it is dropped.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's errors go to the calling thread's capture, if any; warnings are dropped.
int tell_error(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  // Messages longer than the buffer are cut to 511 characters.
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  // The module is prefixed unless it is empty or "memory", the name given to every client open
  // here.
  const std::string line = module && *module && std::strcmp(module, "memory") != 0
                               ? std::string(module) + ": " + text
                               : std::string(text);
  platform::library_message("libtiff", line.c_str());
  return 1;
}

// This deleter lets TiffPtr close the handle on every return path.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Any single libtiff allocation above kMaxImageBytes fails, so a file declaring huge strips or
// tables is refused instead of allocated. Errors go to tell_error and warnings are dropped.
TiffPtr open_memory(MemoryFile& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, tell_error, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFF* t = TIFFClientOpenExt("memory", mode, &file, mem_read, mem_write, mem_seek, mem_close,
                              mem_size, mem_map, mem_unmap, options);
  TIFFOpenOptionsFree(options);
  return TiffPtr(t);
}

// Returns 96 when the tag is missing, zero, negative, NaN or at least 1e7. Centimetre values are
// multiplied by 2.54 and the result is rounded, with a minimum of 1: 118.11 per centimetre gives
// 300.
int32_t resolution_dpi(TIFF* t, ttag_t tag) {
  float value = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(t, tag, &value) || !(value > 0) || !(value < 1e7f)) return 96;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
  return dpi < 1 ? 1 : static_cast<int32_t>(dpi + 0.5);
}

// Scales a sample of `bits` bits (1 to 16) to 8 bits.
uint8_t to8(uint32_t v, uint16_t bits) {
  if (bits == 8) return static_cast<uint8_t>(v);
  if (bits > 8) return static_cast<uint8_t>(v >> (bits - 8));
  // Narrower samples are stretched to the full range: 4-bit 9 gives 9 * 255 / 15 = 153, and 1-bit
  // 1 gives 255. Wider samples keep their top 8 bits, so 12-bit 0xABC gives 0xAB.
  return static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
}

uint32_t sample(const uint8_t* line, uint64_t index, uint16_t bits) {
  switch (bits) {
    case 8: return line[index];
    case 16: {
      uint16_t v;
      std::memcpy(&v, line + 2 * index, 2);  // libtiff gives host order
      return v;
    }
    default: {
      const uint64_t bit = index * bits;
      // Packed samples start at the most significant bit. For 2-bit sample 3, bit 6 is the low two
      // bits of byte 0.
      return (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
  }
}

// Strip-by-scanline path for the simple layouts; false when the layout needs the RGBA path.
bool simple_layout(uint16_t photometric, uint16_t spp, uint16_t bits, uint16_t planar, uint16_t extra) {
  // Simple layouts are single-sample gray or palette at 1, 2, 4 or 8 bits (16 for gray only), and
  // contiguous 8- or 16-bit RGB with 3 samples or 4 where one is extra.
  const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if ((gray || photometric == PHOTOMETRIC_PALETTE) && spp == 1)
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || (gray && bits == 16);
  if (photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG && (bits == 8 || bits == 16))
    return spp == 3 || (spp == 4 && extra == 1);
  return false;
}

CodecStatus decode(TIFF* t, Image& image) {
  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bits = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  uint16_t orientation = ORIENTATION_TOPLEFT, extra = 0;
  uint16_t* extra_kinds = nullptr;
  // Width and length have no defaults; a file lacking either is refused.
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
    return CodecStatus::Corrupt;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extra_kinds);
  // Without the photometric tag, three or more samples are taken as RGB and fewer as black-is-zero
  // gray.
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  // Room for the RGBA raster of the general path, whichever path is taken.
  if (!image_size_ok(width, height, 32)) return CodecStatus::BadSize;
  const int32_t xdpi = resolution_dpi(t, TIFFTAG_XRESOLUTION), ydpi = resolution_dpi(t, TIFFTAG_YRESOLUTION);

  // Tiled files and orientations other than top-left or bottom-left take the RGBA path.
  const bool simple = !TIFFIsTiled(t) && (orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT) &&
                      simple_layout(photometric, spp, bits, planar, extra);
  if (simple) {
    const bool gray = photometric != PHOTOMETRIC_PALETTE && photometric != PHOTOMETRIC_RGB;
    // Single-sample data becomes 8 bits, except 1-bit gray, which stays 1 bit; 2- and 4-bit
    // palettes widen to one index per byte.
    const int32_t bpp = spp == 1 ? (gray && bits == 1 ? 1 : 8) : spp == 3 ? 24 : 32;
    const tmsize_t line_size = TIFFScanlineSize(t);
    // The scanline must hold width * spp * bits bits, or sample() would read past the line.
    if (line_size <= 0 || static_cast<uint64_t>(line_size) * 8 < uint64_t{width} * spp * bits)
      return CodecStatus::Corrupt;
    if (CodecStatus s = make_image(image, width, height, bpp); s != CodecStatus::Ok) return s;
    const bool white_zero = photometric == PHOTOMETRIC_MINISWHITE;
    if (photometric == PHOTOMETRIC_PALETTE) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) return CodecStatus::Corrupt;
      // n = 2^bits is at most 256, since palette data has at most 8 bits.
      const size_t n = size_t{1} << bits;
      bool wide = false;  // some writers store 8-bit values in the 16-bit map
      // If every entry is at most 255, the map is taken as 8-bit values; otherwise the high byte
      // is used, so 65535 gives 255.
      for (size_t i = 0; i < n; ++i) wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
      auto c = [&](uint16_t v) { return static_cast<uint8_t>(wide ? v >> 8 : v); };
      // Palette slots from n to 255 are zero.
      for (size_t i = 0; i < 256; ++i) image.palette[i] = i < n ? Rgbq{c(b[i]), c(g[i]), c(r[i]), 0} : Rgbq{};
    } else if (bpp == 1) {
      // For 1-bit gray, the palette decides which value is white, so packed rows can be copied
      // unchanged.
      image.palette[0] = white_zero ? Rgbq{255, 255, 255, 0} : Rgbq{0, 0, 0, 0};
      image.palette[1] = white_zero ? Rgbq{0, 0, 0, 0} : Rgbq{255, 255, 255, 0};
    }
    std::vector<uint8_t> line(static_cast<size_t>(line_size));
    for (uint32_t row = 0; row < height; ++row) {
      if (TIFFReadScanline(t, line.data(), row, 0) < 0) return CodecStatus::Corrupt;
      // In a bottom-left file the first scanline is the bottom row, which row() addresses
      // directly.
      uint8_t* dst = orientation == ORIENTATION_BOTLEFT ? image.row(static_cast<int32_t>(row))
                                                        : image.top_row(static_cast<int32_t>(row));
      if (bpp == 1) {
        std::memcpy(dst, line.data(), (width + 7) / 8);
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) {
        if (spp == 1) {
          const uint32_t v = sample(line.data(), x, bits);
          // Gray samples are scaled and inverted when zero means white; palette indices are stored
          // as they are.
          dst[x] = gray ? (white_zero ? 255 - to8(v, bits) : to8(v, bits)) : static_cast<uint8_t>(v);
          continue;
        }
        uint8_t* q = dst + static_cast<size_t>(x) * (bpp / 8);
        for (uint16_t c = 0; c < std::min<uint16_t>(spp, 4); ++c) {
          const uint8_t v = to8(sample(line.data(), uint64_t{x} * spp + c, bits), bits);
          // File order is red first, so samples swap into the image's blue-first bytes, with any
          // fourth sample at byte 3.
          q[c < 3 ? 2 - c : 3] = v;
        }
      }
    }
  } else {
    // The RGBA raster is one 32-bit word per pixel, so it gets its own size limit.
    if (uint64_t{width} * height * 4 > kMaxImageBytes) return CodecStatus::BadSize;
    char message[1024];
    if (!TIFFRGBAImageOK(t, message)) {
      platform::library_message("libtiff", message);
      return CodecStatus::Unsupported;
    }
    // Any extra sample turns on alpha, giving a 32-bit image.
    const bool alpha = extra > 0;
    if (CodecStatus s = make_image(image, width, height, alpha ? 32 : 24); s != CodecStatus::Ok) return s;
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // The raster is requested bottom-left, so raster row y is image.row(y).
    if (!TIFFReadRGBAImageOriented(t, width, height, raster.data(), ORIENTATION_BOTLEFT, 0))
      return CodecStatus::Corrupt;
    const int step = alpha ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* dst = image.row(static_cast<int32_t>(y));
      const uint32_t* src = raster.data() + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x, dst += step) {
        dst[0] = static_cast<uint8_t>(TIFFGetB(src[x]));
        dst[1] = static_cast<uint8_t>(TIFFGetG(src[x]));
        dst[2] = static_cast<uint8_t>(TIFFGetR(src[x]));
        if (alpha) dst[3] = static_cast<uint8_t>(TIFFGetA(src[x]));
      }
    }
  }
  image.xdpi = xdpi;
  image.ydpi = ydpi;
  float recorded = 0;
  // Resolution counts as recorded only when both tags are present and positive; dpi still falls
  // back to 96 otherwise.
  image.resolution_recorded = TIFFGetField(t, TIFFTAG_XRESOLUTION, &recorded) && recorded > 0 &&
                              TIFFGetField(t, TIFFTAG_YRESOLUTION, &recorded) && recorded > 0;
  // Values outside 1 to 8 are stored as 1.
  image.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  return CodecStatus::Ok;
}

// A TiffInfo compression code paired with a libtiff compression tag value.
struct CodeTag {
  int32_t code;
  uint16_t tag;
};
constexpr CodeTag kCodeTags[] = {
    {0, 1},      {1, 2},      {2, 3},      {3, 4},      {4, 5},      {5, 6},
    {6, 7},      {7, 32766},  {8, 32771},  {9, 32773},  {10, 32809}, {11, 32908},
    {12, 32909}, {13, 32946}, {14, 32947}, {15, 34661},
};

}  // namespace

// Returns the tag of the first matching entry. Code 4 and unknown codes give 0.
uint16_t tiff_tag_for_code(int32_t code) {
  for (const CodeTag& e : kCodeTags)
    if (e.code == code && code != 4) return e.tag;
  return 0;
}

int32_t tiff_code_for_tag(uint16_t tag) {
  // COMPRESSION_ADOBE_DEFLATE shares code 13 with the table's tag 32946; tags missing from the
  // table give 0.
  if (tag == COMPRESSION_ADOBE_DEFLATE) return 13;
  for (const CodeTag& e : kCodeTags)
    if (e.tag == tag) return e.code;
  return 0;
}

CodecStatus read_tiff(const uint8_t* data, size_t size, Image& image) {
  return read_tiff_page(data, size, 0, image);
}

CodecStatus read_tiff_page(const uint8_t* data, size_t size, int32_t page, Image& image) {
  image = Image{};
  // Negative pages are refused, and fewer than 8 bytes cannot hold a TIFF header.
  if (size < 8 || page < 0) return CodecStatus::Corrupt;
  MemoryFile file = MemoryFile::reading(data, size);
  TiffPtr t = open_memory(file, "rm");
  if (!t) return CodecStatus::Corrupt;
  // Opening leaves the first directory selected, so page 0 needs no seek.
  if (page > 0 && !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) return CodecStatus::Corrupt;
  const CodecStatus s = decode(t.get(), image);
  // The image is reset on failure so no partly filled picture is returned.
  if (s != CodecStatus::Ok) image = Image{};
  return s;
}

int32_t tiff_page_count(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  MemoryFile file = MemoryFile::reading(data, size);
  TiffPtr t = open_memory(file, "rm");
  if (!t) return 0;
  const tdir_t n = TIFFNumberOfDirectories(t.get());
  // The directory count is clamped to fit the int32_t result.
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

CodecStatus read_tiff_classic(const uint8_t* data, size_t size, Image& image, TiffInfo& info) {
  image = Image{};
  if (size < 8) return CodecStatus::Corrupt;
  MemoryFile file = MemoryFile::reading(data, size);
  TiffPtr t = open_memory(file, "rm");
  if (!t) return CodecStatus::Corrupt;
  uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT, photometric = 0;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_COMPRESSION, &compression);
  // Files using these compressions are refused before any decoding.
  if (compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG || compression == COMPRESSION_JBIG)
    return CodecStatus::Unsupported;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_ORIENTATION, &orientation);
  if (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_BOTLEFT) return CodecStatus::Unsupported;
  TiffInfo got;
  got.compression = tiff_code_for_tag(compression);
  // Orientation is recorded as 1 for bottom-left and 0 for top-left, the form write_tiff_classic
  // reads.
  got.orientation = orientation == ORIENTATION_BOTLEFT ? 1 : 0;
  if (compression == COMPRESSION_LZW) {
    uint16_t predictor = 0;
    // Only LZW records a predictor, and a missing predictor tag is recorded as 2.
    got.predictor = TIFFGetField(t.get(), TIFFTAG_PREDICTOR, &predictor) ? predictor : 2;
  }
  // A missing tag becomes 0xFFFF, which the mapping below turns into -1.
  if (!TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = 0xFFFF;
  // Values 0 to 6 pass through unchanged; 8 becomes 7, 32844 becomes 8, 32845 becomes 9, and
  // anything else becomes -1.
  got.photometric = photometric <= 6 ? photometric : photometric == 8 ? 7 : photometric == 32844 ? 8
                  : photometric == 32845 ? 9 : -1;
  const CodecStatus s = decode(t.get(), image);
  if (s != CodecStatus::Ok) {
    image = Image{};
    return s;
  }
  // `info` changes only when decoding succeeds.
  info = got;
  return CodecStatus::Ok;
}

namespace {

void set_resolution(TIFF* t, const Image& image) {
  if (image.omits_resolution()) return;
  // A dpi below 1 is written as 96.
  TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(image.xdpi < 1 ? 96 : image.xdpi));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(image.ydpi < 1 ? 96 : image.ydpi));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

CodecStatus finish(TiffPtr& t, std::vector<uint8_t>& out) {
  const bool ok = TIFFWriteDirectory(t.get()) != 0;
  // Closing flushes the remaining bytes through mem_write into `out`. On failure `out` is emptied
  // afterwards, so nothing flushed during the close survives.
  t.reset();
  if (!ok) {
    out.clear();
    return CodecStatus::WriteFailed;
  }
  return CodecStatus::Ok;
}

}  // namespace

CodecStatus write_tiff(const Image& image, std::vector<uint8_t>& out, uint16_t compression) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  if (image.bpp != 1 && image.bpp != 4 && image.bpp != 8 && image.bpp != 24 && image.bpp != 32)
    return CodecStatus::BadDepth;
  // The requested codec must be built into libtiff before anything is written.
  if (!TIFFIsCODECConfigured(compression)) return CodecStatus::Unsupported;
  MemoryFile file = MemoryFile::writing(out);
  TiffPtr t = open_memory(file, "w");
  if (!t) return CodecStatus::WriteFailed;
  // Only a palette of exactly black then white counts as bilevel; it is written as 1-bit
  // black-is-zero.
  const bool bilevel = image.bpp == 1 && image.palette.size() == 2 && image.palette[0] == Rgbq{0, 0, 0, 0} &&
                       image.palette[1] == Rgbq{255, 255, 255, 0};
  // 8-bit images are written as gray only for a 256-entry gray ramp; otherwise they get a colour
  // map.
  const bool gray = bilevel || (image.bpp == 8 && is_gray_ramp(image) && image.palette.size() == 256);
  const uint16_t spp = image.bpp == 32 ? 4 : image.bpp == 24 ? 3 : 1;
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
  // Single-sample images keep their 1, 4 or 8 bits; others use 8 bits per sample.
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(spp == 1 ? image.bpp : 8));
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC,
               gray ? PHOTOMETRIC_MINISBLACK : spp == 1 ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
  if (spp == 4) {
    // The fourth sample is declared as unassociated alpha.
    const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  std::vector<uint16_t> map;
  if (spp == 1 && !gray) {
    // The map has 2^bpp entries in red, green and blue planes. Multiplying by 257 scales 255 to
    // 65535, and entries past the palette stay zero.
    const size_t n = size_t{1} << image.bpp;
    map.assign(3 * n, 0);
    for (size_t i = 0; i < n && i < image.palette.size(); ++i) {
      map[i] = static_cast<uint16_t>(image.palette[i].r * 257);
      map[n + i] = static_cast<uint16_t>(image.palette[i].g * 257);
      map[2 * n + i] = static_cast<uint16_t>(image.palette[i].b * 257);
    }
    TIFFSetField(t.get(), TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  set_resolution(t.get(), image);
  // Passing 0 lets libtiff choose the rows per strip.
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
  std::vector<uint8_t> line(image.stride());
  for (int32_t r = 0; r < image.height; ++r) {
    // Rows go out top first, matching the top-left orientation tag.
    const uint8_t* src = image.top_row(r);
    std::memcpy(line.data(), src, line.size());
    // Bytes 0 and 2 of each pixel are swapped in place to give red first; alpha stays at byte 3.
    if (spp >= 3)
      for (int32_t x = 0; x < image.width; ++x) std::swap(line[x * spp], line[x * spp + 2]);
    if (TIFFWriteScanline(t.get(), line.data(), static_cast<uint32_t>(r), 0) < 0) {
      // The handle is closed before `out` is cleared, so bytes flushed during the close are
      // removed too.
      t.reset();
      out.clear();
      return CodecStatus::WriteFailed;
    }
  }
  return finish(t, out);
}

CodecStatus write_tiff_classic(const Image& image, const TiffInfo& info, std::vector<uint8_t>& out) {
  out.clear();
  const int32_t code = info.compression;
  // Only codes 0, 9 and 13 are written.
  if (code != 0 && code != 9 && code != 13) return CodecStatus::Unsupported;
  const uint16_t tag = tiff_tag_for_code(code);
  if (!TIFFIsCODECConfigured(tag)) return CodecStatus::Unsupported;
  if (!image.valid()) return CodecStatus::BadSize;
  Image rgb = image;
  // Rows are always written from a 24-bit copy, and a failed conversion reports NoMemory.
  if (!increase_bpp_to_24(rgb)) return CodecStatus::NoMemory;
  MemoryFile file = MemoryFile::writing(out);
  TiffPtr t = open_memory(file, "w");
  if (!t) return CodecStatus::WriteFailed;
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(rgb.width));
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rgb.height));
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const uint32_t answer = TIFFDefaultStripSize(t.get(), 65535);
  // When libtiff hands back the requested 65535 unchanged, one row per strip is used instead.
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, answer == 65535 ? 1u : answer);
  const bool bottom_up = info.orientation == 1;
  TIFFSetField(t.get(), TIFFTAG_ORIENTATION, bottom_up ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, tag);
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  std::vector<uint8_t> line(static_cast<size_t>(rgb.width) * 3);
  for (int32_t r = 0; r < rgb.height; ++r) {
    // Orientation 4 says the first stored row is the bottom one; store them so.
    const uint8_t* src = bottom_up ? rgb.row(r) : rgb.top_row(r);
    for (int32_t x = 0; x < rgb.width; ++x) {
      // Image bytes are blue first, and the file wants red first.
      line[3 * x] = src[3 * x + 2];
      line[3 * x + 1] = src[3 * x + 1];
      line[3 * x + 2] = src[3 * x];
    }
    if (TIFFWriteScanline(t.get(), line.data(), static_cast<uint32_t>(r), 0) < 0) {
      t.reset();
      out.clear();
      return CodecStatus::WriteFailed;
    }
  }
  return finish(t, out);
}

}  // namespace rp::raster
