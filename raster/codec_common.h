// What every picture codec shares: the result code, a bounded little/big-endian reader over
// a byte range, appenders for the writers, and the size checks made before any allocation.
//
// Readers take the whole file as bytes and fill an Image; writers take an Image and append
// the whole file to a byte vector. Neither touches a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raster/image.h"

namespace rp::raster {

// Result of a codec call. The numbers are those of the image-file layer's error codes, so the
// layer can hand them on unchanged.
enum class CodecStatus : int32_t {
  Ok = 0,
  Corrupt = 1,       // not this format, or a damaged or truncated file
  BadDepth = 2,      // a bit depth the format or the writer does not take
  NoMemory = 3,
  BadSize = 4,       // a side of 0, or more pixels than kMaxImageBytes allows
  OpenFailed = 7,
  Unsupported = 8,   // a valid file using an option this codec does not handle
  ReadFailed = 11,
  WriteFailed = 12,
};

// Bounded reader: every get past the end returns 0 and clears ok(); it never reads outside
// [begin, end).
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : begin_(data), cur_(data), end_(data + size) {}

  bool ok() const { return ok_; }
  size_t pos() const { return static_cast<size_t>(cur_ - begin_); }
  size_t left() const { return static_cast<size_t>(end_ - cur_); }
  const uint8_t* here() const { return cur_; }
  bool seek(size_t offset) {
    if (offset > static_cast<size_t>(end_ - begin_)) return ok_ = false;
    cur_ = begin_ + offset;
    return true;
  }
  bool skip(size_t n) {
    if (n > left()) return ok_ = false;
    cur_ += n;
    return true;
  }
  // Points at n bytes and moves past them, or gives null (and clears ok()).
  const uint8_t* take(size_t n) {
    if (n > left()) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = cur_;
    cur_ += n;
    return p;
  }
  uint8_t u8() {
    if (cur_ >= end_) {
      ok_ = false;
      return 0;
    }
    return *cur_++;
  }
  uint16_t le16() { const uint8_t a = u8(), b = u8(); return static_cast<uint16_t>(a | b << 8); }
  uint32_t le32() { const uint32_t a = le16(), b = le16(); return a | b << 16; }
  uint16_t be16() { const uint8_t a = u8(), b = u8(); return static_cast<uint16_t>(a << 8 | b); }
  uint32_t be32() { const uint32_t a = be16(), b = be16(); return a << 16 | b; }

 private:
  const uint8_t* begin_;
  const uint8_t* cur_;
  const uint8_t* end_;
  bool ok_ = true;
};

// Fills rows from a stream of byte runs that may go on from one row into the next (PCX, Sun
// raster). `next_run(reader, count, value)` reads one run; plain data is copied as it stands.
template <class NextRun>
class RunUnpacker {
 public:
  RunUnpacker(ByteReader& r, bool coded, NextRun next_run) : r_(r), coded_(coded), next_run_(next_run) {}
  // False when the data ends before the row is full.
  bool row(uint8_t* dst, size_t n) {
    if (!coded_) {
      const uint8_t* p = r_.take(n);
      if (p && n) std::memcpy(dst, p, n);
      return p != nullptr;
    }
    for (size_t i = 0; i < n;) {
      if (count_) {
        const size_t k = std::min(count_, n - i);
        std::memset(dst + i, value_, k);
        i += k, count_ -= k;
        continue;
      }
      next_run_(r_, count_, value_);
      if (!r_.ok()) return false;
    }
    return true;
  }

 private:
  ByteReader& r_;
  bool coded_;
  NextRun next_run_;
  size_t count_ = 0;
  uint8_t value_ = 0;
};

// PackBits (ByteRun1) coding of one row of n bytes: a signed count c, then c + 1 bytes as they
// are (c >= 0) or the next byte 1 - c times (c < 0, except -128 which is nothing). False when
// the data ends first.
bool unpack_bits(ByteReader& r, uint8_t* dst, size_t n);

// A file held in memory behind the stream callbacks of the format libraries: read from a
// fixed range, or written into a growing vector (which reads and seeks then see).
struct MemoryFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<uint8_t>* out = nullptr;
  uint64_t pos = 0;

  static MemoryFile reading(const uint8_t* data, size_t size) { return {data, size, nullptr, 0}; }
  static MemoryFile writing(std::vector<uint8_t>& out) { return {nullptr, 0, &out, 0}; }
  uint64_t length() const { return out ? out->size() : size; }
  // Copies up to n bytes from the position on; gives the number copied (0 at the end).
  size_t read(void* dst, size_t n) {
    const uint8_t* base = out ? out->data() : data;
    if (pos >= length()) return 0;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, length() - pos));
    std::memcpy(dst, base + pos, k);
    pos += k;
    return k;
  }
  // Writes at the position, growing the file (a gap is zero-filled); false when reading, or
  // past a cap far above any picture this library makes.
  bool write(const void* src, size_t n) {
    const uint64_t end = pos + n;
    if (!out || end > 4 * kMaxImageBytes) return false;
    if (out->size() < end) out->resize(static_cast<size_t>(end), 0);
    if (n) std::memcpy(out->data() + pos, src, n);
    pos = end;
    return true;
  }
  // Moves the position; a reader may not go past the end, a writer may.
  bool seek(uint64_t offset) {
    if (!out && offset > size) return false;
    pos = offset;
    return true;
  }
};

inline void put_u8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void put_le16(std::vector<uint8_t>& out, uint32_t v) { put_u8(out, v); put_u8(out, v >> 8); }
inline void put_le32(std::vector<uint8_t>& out, uint32_t v) { put_le16(out, v); put_le16(out, v >> 16); }
inline void put_be16(std::vector<uint8_t>& out, uint32_t v) { put_u8(out, v >> 8); put_u8(out, v); }
inline void put_be32(std::vector<uint8_t>& out, uint32_t v) { put_be16(out, v >> 16); put_be16(out, v); }

// True when a picture of width x height at bpp bits per pixel may be made: both sides at
// least 1 and the stored rows within kMaxImageBytes (64-bit arithmetic, no overflow).
bool image_size_ok(uint64_t width, uint64_t height, uint32_t bpp);

// create_image with the reason of a failure as a codec status.
CodecStatus make_image(Image& image, uint64_t width, uint64_t height, int32_t bpp);

// Resolution conversions: pixels per metre = floor(dpi * 10000 / 254 + 0.5); the way back
// rounds to the nearest dot per inch, and 0 (unknown) gives the default 96.
uint32_t dpi_to_ppm(int32_t dpi);
int32_t ppm_to_dpi(uint32_t ppm);

// Colour of pixel x of stored row y (counted from the bottom) of any image, in blue, green,
// red, alpha order (alpha 255 unless the image has 32 bits).
Rgbq pixel_at(const Image& image, int32_t x, int32_t y);

// One palette index a byte for each pixel of stored row y of a 1-, 4- or 8-bit image.
void row_indices(const Image& image, int32_t y, uint8_t* out);

// True when every pixel of a 24- or 32-bit image has equal red, green and blue, or when a
// palette image's palette entries are all gray.
bool all_gray(const Image& image);

}  // namespace rp::raster
