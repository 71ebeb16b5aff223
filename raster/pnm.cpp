#include "raster/pnm.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "raster/codec_common.h"

namespace rp::raster {
namespace {

constexpr size_t kMaxToken = 127;  // a token of 128 bytes or more is refused

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Takes the bytes up to the next space or line feed (or the end) as a token, then skips
// exactly one byte. False for a token of 128 bytes or more.
bool take_token(const uint8_t* file, size_t length, size_t& pos, uint64_t* value) {
  const size_t start = pos;
  while (pos < length && file[pos] != ' ' && file[pos] != '\n') ++pos;
  if (pos - start > kMaxToken) return false;
  if (value) {
    // Decimal value of the leading digits; saturates far above any size a bitmap can have.
    uint64_t v = 0;
    for (size_t i = start; i < pos && is_digit(file[i]); ++i)
      if (v < (uint64_t{1} << 40)) v = v * 10 + (file[i] - '0');
    *value = v;
  }
  if (pos < length) ++pos;
  return true;
}

struct Header {
  uint64_t width = 0;
  uint64_t height = 0;
  size_t data = 0;  // offset of the pixel data
};

// Parses the header of the any-map with magic digit `kind`; false means reject.
bool read_header(const uint8_t* file, size_t length, char kind, Header& h) {
  if (!file || length < 3 || file[0] != 'P' || file[1] != kind) return false;
  size_t pos = 2;
  while (pos < length && !is_digit(file[pos])) {
    if (file[pos] == '#')
      while (pos < length && file[pos] != '\n') ++pos;
    else
      ++pos;
  }
  if (pos >= length) {  // no digit: a picture of no size
    h.data = length;
    return true;
  }
  if (!take_token(file, length, pos, &h.width) || !take_token(file, length, pos, &h.height))
    return false;
  if (kind != '4' && !take_token(file, length, pos, nullptr)) return false;
  h.data = pos;
  // Whatever is read becomes a 24-bit bitmap; refuse sizes it could not have.
  if (h.width && h.height && !image_size_ok(h.width, h.height, 24)) return false;
  return true;
}

void header_text(char kind, int32_t width, int32_t height, std::vector<uint8_t>& out) {
  std::string text = std::string("P") + kind + "\n" + kPnmComment + "\n" + std::to_string(width) +
                     " " + std::to_string(height) + "\n";
  if (kind != '4') text += "255\n";
  out.assign(text.begin(), text.end());
}

// The header, then what `data` appends for a picture of w x h; -1 (and no bytes) for a side
// below 1, a picture too large for a bitmap, or memory exhausted.
template <class Data>
int write_any(char kind, const uint8_t* planes, int32_t width, int32_t height, std::vector<uint8_t>& file,
              Data data) {
  file.clear();
  if (!planes || width < 1 || height < 1 ||
      !image_size_ok(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 24))
    return -1;
  try {
    header_text(kind, width, height, file);
    data(static_cast<size_t>(width), static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    file.clear();
    return -1;
  }
  return 1;
}

}  // namespace

int read_pbm(const uint8_t* file, size_t length, std::vector<uint8_t>& rgb_planes,
             int32_t& width, int32_t& height) {
  Header h;
  if (!read_header(file, length, '4', h)) return -1;
  width = static_cast<int32_t>(h.width);
  height = static_cast<int32_t>(h.height);
  if (!h.width || !h.height) {
    rgb_planes.clear();
    return 1;
  }
  const size_t w = h.width, rows = h.height;
  const size_t row_bytes = (w + 7) / 8;  // rows of W = width rounded up to 8 pixels
  const size_t have = length - h.data;
  const uint8_t* data = file + h.data;
  try {
    rgb_planes.resize(3 * w * rows);
  } catch (const std::bad_alloc&) {
    rgb_planes.clear();
    return -1;
  }
  // A 1 bit is black, a 0 bit white; pixels the file does not reach stay white, as a 0 bit
  // would make them; the padding pixels at the end of each row are dropped.
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* out = rgb_planes.data() + y * w;
    const size_t at = y * row_bytes;
    for (size_t x = 0; x < w; ++x) {
      const size_t i = at + x / 8;
      out[x] = i < have && (data[i] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  std::memcpy(rgb_planes.data() + w * rows, rgb_planes.data(), w * rows);
  std::memcpy(rgb_planes.data() + 2 * w * rows, rgb_planes.data(), w * rows);
  return 1;
}

namespace {

// P5 and P6: `channels` bytes a pixel, all of them in the file; a gray sample fills all planes.
int read_samples(char kind, size_t channels, const uint8_t* file, size_t length, std::vector<uint8_t>& rgb_planes,
                 int32_t& width, int32_t& height) {
  Header h;
  if (!read_header(file, length, kind, h)) return -1;
  const size_t count = h.width * h.height;
  if ((length - h.data) / channels < count) return -1;
  try {
    rgb_planes.resize(3 * count);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const uint8_t* data = file + h.data;
  for (size_t i = 0; i < count; ++i)
    for (size_t p = 0; p < 3; ++p) rgb_planes[p * count + i] = data[channels * i + (channels == 3 ? p : 0)];
  width = static_cast<int32_t>(h.width);
  height = static_cast<int32_t>(h.height);
  return 1;
}

}  // namespace

int read_pgm(const uint8_t* file, size_t length, std::vector<uint8_t>& rgb_planes,
             int32_t& width, int32_t& height) {
  return read_samples('5', 1, file, length, rgb_planes, width, height);
}

int read_ppm(const uint8_t* file, size_t length, std::vector<uint8_t>& rgb_planes,
             int32_t& width, int32_t& height) {
  return read_samples('6', 3, file, length, rgb_planes, width, height);
}

int write_pbm(const uint8_t* rgb_planes, int32_t width, int32_t height, std::vector<uint8_t>& file) {
  return write_any('4', rgb_planes, width, height, file, [&](size_t w, size_t rows) {
    const size_t count = w * rows, row_bytes = (w + 7) / 8, start = file.size();
    file.resize(start + rows * row_bytes, 0);  // padding bits stay 0
    for (size_t y = 0; y < rows; ++y) {
      uint8_t* out = file.data() + start + y * row_bytes;
      for (size_t x = 0; x < w; ++x) {
        const size_t i = y * w + x;
        const int gray = (rgb_planes[i] + rgb_planes[count + i] + rgb_planes[2 * count + i]) / 3;
        if (gray < 128) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  });
}

int write_pgm(const uint8_t* rgb_planes, int32_t width, int32_t height, std::vector<uint8_t>& file) {
  return write_any('5', rgb_planes, width, height, file, [&](size_t w, size_t rows) {
    const size_t count = w * rows;
    file.reserve(file.size() + count);
    for (size_t i = 0; i < count; ++i)
      file.push_back(static_cast<uint8_t>((rgb_planes[i] + rgb_planes[count + i] + rgb_planes[2 * count + i]) / 3));
  });
}

int write_ppm(const uint8_t* rgb_planes, int32_t width, int32_t height, std::vector<uint8_t>& file) {
  return write_any('6', rgb_planes, width, height, file, [&](size_t w, size_t rows) {
    const size_t count = w * rows, start = file.size();
    file.resize(start + 3 * count);
    for (size_t i = 0; i < count; ++i)
      for (size_t p = 0; p < 3; ++p) file[start + 3 * i + p] = rgb_planes[p * count + i];
  });
}

}  // namespace rp::raster
