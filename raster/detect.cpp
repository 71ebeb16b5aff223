#include "raster/detect.h"

#include <cstring>

#include "raster/codec_emf.h"
#include "raster/codec_wmf.h"
#include "raster/registry.h"

namespace rp::raster {
namespace {

bool starts(const uint8_t* data, size_t size, const void* magic, size_t n, size_t at = 0) {
  return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | uint32_t{le16(p + 2)} << 16; }

bool looks_like_bmp(const uint8_t* d, size_t n) {
  if (!starts(d, n, "BM", 2) || n < 18) return false;
  const uint32_t header = le32(d + 14);
  return header == 12 || header == 16 || header == 40 || header == 52 || header == 56 || header == 64 ||
         header == 108 || header == 124;
}

bool looks_like_tga(const uint8_t* d, size_t n) {
  static constexpr char kFooter[] = "TRUEVISION-XFILE.";
  if (n >= 26 + 18 && std::memcmp(d + n - 18, kFooter, sizeof kFooter) == 0) return true;
  if (n < 18) return false;
  const uint8_t map_type = d[1], type = d[2], map_bits = d[7], depth = d[16];
  const uint8_t kind = type & 7;
  if (map_type > 1 || (type & ~0x0F) || kind < 1 || kind > 3 || (type & 4)) return false;
  if (map_type == 1 && map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
  if (kind == 1 && (map_type != 1 || depth != 8)) return false;
  if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if (kind == 3 && depth != 8 && depth != 16) return false;
  return le16(d + 12) > 0 && le16(d + 14) > 0 && (d[17] & 0xC0) == 0;
}

bool mbi(const uint8_t* d, size_t n, size_t& pos, uint64_t& v) {
  v = 0;
  for (int i = 0; i < 5 && pos < n; ++i) {
    const uint8_t b = d[pos++];
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// A type 0 wireless bitmap whose pixel rows fill the rest of the buffer exactly.
bool looks_like_wbmp(const uint8_t* d, size_t n) {
  if (n < 5 || d[0] != 0 || d[1] != 0) return false;
  size_t pos = 2;
  uint64_t w = 0, h = 0;
  if (!mbi(d, n, pos, w) || !mbi(d, n, pos, h) || w == 0 || h == 0) return false;
  return w <= UINT32_MAX && h <= UINT32_MAX && (w + 7) / 8 * h == n - pos;
}

bool blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Format detect_format(const uint8_t* d, size_t n) {
  if (!d || n < 2) return Format::Unknown;
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t kJp2[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static constexpr uint8_t kJ2k[] = {0xFF, 0x4F, 0xFF, 0x51};
  static constexpr uint8_t kRas[] = {0x59, 0xA6, 0x6A, 0x95};
  if (starts(d, n, kPng, 8)) return Format::Png;
  if (starts(d, n, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
  if (starts(d, n, "GIF87a", 6) || starts(d, n, "GIF89a", 6)) return Format::Gif;
  if ((starts(d, n, "\x8AMNG", 4) || starts(d, n, "\x8BJNG", 4)) && starts(d, n, "\r\n\x1A\n", 4, 4))
    return Format::Mng;
  if (starts(d, n, kJp2, sizeof kJp2)) return Format::Jp2;
  if (starts(d, n, kJ2k, sizeof kJ2k)) return Format::J2k;
  if (starts(d, n, "\xFF\xA0", 2)) return Format::Wsq;
  // Camera raw files with a signature of their own, before the TIFF test (some are TIFF-like).
  if (starts(d, n, "FUJIFILM", 8) || starts(d, n, "HEAPCCDR", 8, 6) || starts(d, n, "FOVb", 4) ||
      starts(d, n, "\0MRM", 4) || starts(d, n, "IIRO", 4) || starts(d, n, "IIRS", 4) ||
      starts(d, n, "IIU\0", 4) || (starts(d, n, "II*\0", 4) && starts(d, n, "CR", 2, 8)))
    return Format::Raw;
  if (starts(d, n, "II*\0", 4) || starts(d, n, "MM\0*", 4) || starts(d, n, "II+\0", 4) || starts(d, n, "MM\0+", 4))
    return Format::Tiff;
  if (looks_like_bmp(d, n)) return Format::Bmp;
  if (starts(d, n, kRas, 4)) return Format::Ras;
  if (looks_like_wmf(d, n) || looks_like_emf(d, n)) return Format::Wmf;
  if (n >= 8 && d[0] == 0x01 && d[1] == 0xDA && d[2] <= 1 && (d[3] == 1 || d[3] == 2)) return Format::Sgi;
  if (n >= 6 && d[0] == 'P' && d[1] == 'G' && blank(d[2])) return Format::Pgx;
  if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' && (blank(d[2]) || d[2] == '#')) return Format::Pnm;
  if (n >= 128 && d[0] == 0x0A && d[1] <= 5 && d[2] <= 1 && (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
    return Format::Pcx;
  if (n >= 22 && le16(d) == 0 && (le16(d + 2) == 1 || le16(d + 2) == 2) && le16(d + 4) > 0 && d[9] == 0)
    return Format::Ico;
  if (looks_like_wbmp(d, n)) return Format::Wbmp;
  if (looks_like_tga(d, n)) return Format::Tga;
  // Formats only the classic layer and the rp_ loads read, tested after every kit format.
  if (starts(d, n, "8BPS", 4)) return Format::Psd;
  if (starts(d, n, "FORM", 4) && (starts(d, n, "ILBM", 4, 8) || starts(d, n, "PBM ", 4, 8))) return Format::Iff;
  if (le16(d) == 0x9119 || (n >= 6 && (le16(d + 4) == 0xAF11 || le16(d + 4) == 0xAF12))) return Format::Cel;
  return Format::Unknown;
}

const char* format_name(Format format) {
  const FormatEntry* row = format == Format::Unknown ? nullptr : row_of(format);
  return row && row->name ? row->name : "unknown";
}

}  // namespace rp::raster
