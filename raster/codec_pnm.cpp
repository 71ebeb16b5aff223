/*
 * Reads and writes the portable any-map family. read_pnm takes the kind from the second byte and
 * reads width, height and, except for bitmaps, the maximum value. It checks that the data can hold
 * every sample, then fills the image top row first. Raw bitmaps copy packed rows; everything else
 * goes sample by sample, scaled to 0..255, pixmaps stored blue first. write_pnm picks P4, P5 or P6
 * from the image's depth and palette and writes raw rows only.
 */
#include "raster/codec_pnm.h"

#include <cstring>
#include <string>

namespace rp::raster {
namespace {

bool blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Skips blanks and comments (a "#" to the end of its line).
void skip_blanks(ByteReader& r) {
  while (r.left()) {
    const uint8_t c = *r.here();
    if (c == '#') {
      while (r.left() && *r.here() != '\n' && *r.here() != '\r') r.u8();
    } else if (blank(c)) {
      r.u8();
    } else {
      return;
    }
  }
}

// A decimal number of at most 10 digits; `one_digit` reads a single digit (plain bitmaps).
bool number(ByteReader& r, uint64_t& value, bool one_digit = false) {
  skip_blanks(r);
  value = 0;
  int n = 0;
  // An eleventh digit is still read, so a number that is too long fails. Plain bitmaps may run
  // their digits together, so one_digit stops after one: "0110" gives four pixels.
  while (r.left() && digit(*r.here()) && n < 11) {
    value = value * 10 + (r.u8() - '0');
    ++n;
    if (one_digit) break;
  }
  return n > 0 && n <= 10;
}

}  // namespace

CodecStatus read_pnm(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  if (r.u8() != 'P') return CodecStatus::Corrupt;
  const uint8_t kind = r.u8();
  if (!r.ok() || kind < '1' || kind > '6') return CodecStatus::Corrupt;
  const bool plain = kind <= '3';
  const int family = (kind - '1') % 3;  // 0 bitmap, 1 gray map, 2 pixmap
  uint64_t width = 0, height = 0, maxval = 1;
  if (!number(r, width) || !number(r, height)) return CodecStatus::Corrupt;
  if (family != 0 && !number(r, maxval)) return CodecStatus::Corrupt;
  // Bitmaps keep maxval at 1.
  if (maxval < 1 || maxval > 65535) return CodecStatus::Corrupt;
  const int32_t bpp = family == 0 ? 1 : family == 1 ? 8 : 24;
  if (!image_size_ok(width, height, static_cast<uint32_t>(bpp))) return CodecStatus::BadSize;
  const uint64_t channels = family == 2 ? 3 : 1, samples = width * height * channels;
  // Values above 255 take two bytes.
  const uint64_t sample_bytes = maxval > 255 ? 2 : 1;
  if (!plain && !blank(r.u8())) return CodecStatus::Corrupt;  // one blank ends the header
  // Plain data needs at least one byte per sample. Raw bitmaps need (width + 7) / 8 bytes a row,
  // e.g. 6 for 10 by 3; other raw data needs samples times bytes per sample.
  if (plain ? samples > r.left() : (family == 0 ? (width + 7) / 8 * height : samples * sample_bytes) > r.left())
    return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, bpp); s != CodecStatus::Ok) return s;
  if (family == 0) {
    // Index 0 is white and 1 is black, so a set bit keeps PBM's meaning of black.
    image.palette[0] = {255, 255, 255, 0};
    image.palette[1] = {0, 0, 0, 0};
  }
  auto scale = [&](uint64_t v) -> uint8_t {
    if (v > maxval) v = maxval;
    // Values above maxval are clipped, then rounded: at maxval 1023, 512 gives (130560 + 511) /
    // 1023 = 128.
    return maxval == 255 ? static_cast<uint8_t>(v) : static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
  };
  for (uint64_t y = 0; y < height; ++y) {
    uint8_t* dst = image.top_row(static_cast<int32_t>(y));
    if (family == 0 && !plain) {
      const size_t n = static_cast<size_t>((width + 7) / 8);
      // Raw bitmap rows are already packed high bit first in PBM's sense, which the palette above
      // matches.
      std::memcpy(dst, r.take(n), n);
      continue;
    }
    for (uint64_t x = 0; x < width; ++x) {
      for (uint64_t c = 0; c < channels; ++c) {
        uint64_t v = 0;
        if (plain) {
          if (!number(r, v, family == 0)) {
            image = Image{};
            return CodecStatus::Corrupt;
          }
        } else {
          v = sample_bytes == 2 ? r.be16() : r.u8();
        }
        if (family == 0) {
          // Only the low bit of a plain bitmap value counts.
          if (v & 1) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
          // Gray goes to byte x; pixmap channel c (red, green, blue) goes to byte 3x + 2 - c, so
          // red lands last.
          dst[family == 1 ? x : 3 * x + 2 - c] = scale(v);
        }
      }
    }
  }
  return CodecStatus::Ok;
}

CodecStatus write_pnm(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  const Rgbq black{0, 0, 0, 0}, white{255, 255, 255, 0};
  const bool two = image.bpp == 1 && image.palette.size() == 2;
  // A white-then-black palette already matches PBM's bits; a black-then-white one is inverted byte
  // by byte.
  const bool one_is_black = two && image.palette[0] == white && image.palette[1] == black;
  const bool bilevel = one_is_black || (two && image.palette[0] == black && image.palette[1] == white);
  const bool gray = image.bpp == 8 && is_gray_ramp(image) && image.palette.size() == 256;
  const char kind = bilevel ? '4' : gray ? '5' : '6';
  std::string header = std::string("P") + kind + "\n" + std::to_string(image.width) + " " +
                       std::to_string(image.height) + "\n" + (bilevel ? "" : "255\n");
  out.assign(header.begin(), header.end());
  const size_t w = static_cast<size_t>(image.width);
  for (int32_t r = 0; r < image.height; ++r) {
    const int32_t y = image.height - 1 - r;
    const uint8_t* src = image.row(y);
    if (bilevel) {
      // A PBM 1 bit is black.
      for (size_t i = 0; i < (w + 7) / 8; ++i) {
        uint8_t b = one_is_black ? src[i] : static_cast<uint8_t>(~src[i]);
        // Padding bits in the last byte are cleared: w = 10 keeps only the top 2 bits of byte 1
        // (mask 0xC0).
        if (i == (w - 1) / 8 && w % 8) b &= static_cast<uint8_t>(0xFF << (8 - w % 8));
        put_u8(out, b);
      }
    } else if (gray) {
      // The 8-bit indices are copied as the gray samples.
      out.insert(out.end(), src, src + w);
    } else {
      for (int32_t x = 0; x < image.width; ++x) {
        const Rgbq p = pixel_at(image, x, y);
        put_u8(out, p.r), put_u8(out, p.g), put_u8(out, p.b);
      }
    }
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
