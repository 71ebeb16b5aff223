/*
 * Reads and writes PGX single-component images. read_pgx parses the text header with blank and
 * number, checks that the samples fit in the remaining data, then turns each sample into one gray
 * byte, top row first. write_pgx writes a fixed big-endian, unsigned, 8-bit header and one byte
 * per pixel.
 */
#include "raster/codec_pgx.h"

#include <string>

namespace rp::raster {
namespace {

bool blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads a decimal number of at most 10 digits after optional blanks.
bool number(ByteReader& r, uint64_t& value) {
  while (r.left() && blank(*r.here())) r.u8();
  value = 0;
  int digits = 0;
  // An eleventh digit is still read, so a number that is too long fails instead of being split in
  // two.
  while (r.left() && *r.here() >= '0' && *r.here() <= '9' && digits < 11) {
    value = value * 10 + (r.u8() - '0');
    ++digits;
  }
  return digits > 0 && digits <= 10;
}

}  // namespace

CodecStatus read_pgx(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  if (r.u8() != 'P' || r.u8() != 'G' || !r.ok()) return CodecStatus::Corrupt;
  while (r.left() && blank(*r.here())) r.u8();
  const uint8_t a = r.u8(), b = r.u8();
  bool big;
  if (a == 'M' && b == 'L') big = true;
  else if (a == 'L' && b == 'M') big = false;
  else return CodecStatus::Corrupt;
  while (r.left() && blank(*r.here())) r.u8();
  bool is_signed = false;
  // A plus sign, or no sign, means unsigned samples.
  if (r.left() && (*r.here() == '+' || *r.here() == '-')) is_signed = r.u8() == '-';
  uint64_t precision = 0, width = 0, height = 0;
  if (!number(r, precision) || !number(r, width) || !number(r, height)) return CodecStatus::Corrupt;
  if (!r.left() || !blank(r.u8())) return CodecStatus::Corrupt;  // one separator, then samples
  if (precision < 1 || precision > 32) return CodecStatus::BadDepth;
  if (!image_size_ok(width, height, 8)) return CodecStatus::BadSize;
  const size_t bytes = precision <= 8 ? 1 : precision <= 16 ? 2 : 4;
  // Checks the sample bytes against what is left: 3 by 2 pixels at precision 12 need 12 bytes.
  if (width * height * bytes > r.left()) return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, 8); s != CodecStatus::Ok) return s;
  const uint64_t mask = precision == 32 ? UINT32_MAX : (uint64_t{1} << precision) - 1;
  for (uint64_t y = 0; y < height; ++y) {
    uint8_t* dst = image.top_row(static_cast<int32_t>(y));
    for (uint64_t x = 0; x < width; ++x) {
      const uint8_t* p = r.take(bytes);
      uint64_t v = 0;
      // Builds the sample most significant byte first, whatever order the file uses.
      for (size_t i = 0; i < bytes; ++i) v |= uint64_t{p[big ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
      v &= mask;
      // Adding half the range flips the sign bit: at precision 8, -1 (0xFF) becomes 0x7F and -128
      // becomes 0.
      if (is_signed) v = (v + (uint64_t{1} << (precision - 1))) & mask;  // two's complement to offset
      // Precision 12 keeps v >> 4; precision 4 stretches 15 to 255 and 7 to 119.
      dst[x] = static_cast<uint8_t>(precision >= 8 ? v >> (precision - 8) : v * 255 / mask);
    }
  }
  return CodecStatus::Ok;
}

CodecStatus write_pgx(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  // Big-endian, unsigned and 8-bit, so each sample is a single byte.
  const std::string header =
      "PG ML + 8 " + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  out.assign(header.begin(), header.end());
  out.reserve(out.size() + static_cast<size_t>(image.width) * image.height);
  for (int32_t r = 0; r < image.height; ++r)
    for (int32_t x = 0; x < image.width; ++x) {
      // Rows go out top first, the order the reader expects.
      const Rgbq p = pixel_at(image, x, image.height - 1 - r);
      put_u8(out, gray_level(p.r, p.g, p.b));
    }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
