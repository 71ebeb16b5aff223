// Small writers of Windows metafiles and enhanced metafiles for the tests (and the fuzz seeds):
// records go in as the files hold them, so a test can build exactly the file it needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace rp::test::mf {

inline void le16(std::vector<uint8_t>& o, uint32_t v) { o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8)); }
inline void le32(std::vector<uint8_t>& o, uint32_t v) { le16(o, v), le16(o, v >> 16); }

// A packed device-independent bitmap (info header, palette, rows bottom-up unless top_down)
// of `w` x `h` pixels, colour(x, y) giving 0xRRGGBB (0xAARRGGBB at 32 bits) for the pixel x
// of row y from the top; 8 bits use a palette of the first 256 colours met.
template <class Colour>
std::vector<uint8_t> dib(int32_t w, int32_t h, int bpp, Colour colour, bool top_down = false) {
  std::vector<uint32_t> palette;
  std::vector<uint8_t> pixels;
  const size_t stride = (size_t(w) * bpp + 31) / 32 * 4;
  for (int32_t r = 0; r < h; ++r) {
    const int32_t y = top_down ? r : h - 1 - r;
    std::vector<uint8_t> row(stride, 0);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y) & 0xFFFFFF;
      if (bpp == 32) {
        for (int k = 0; k < 4; ++k) row[4 * x + k] = uint8_t(colour(x, y) >> (8 * k));
        continue;
      }
      if (bpp == 24) {
        row[3 * x] = uint8_t(c), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c >> 16);
        continue;
      }
      size_t i = 0;
      while (i < palette.size() && palette[i] != c) ++i;
      if (i == palette.size() && palette.size() < 256) palette.push_back(c);
      row[x] = uint8_t(i < 256 ? i : 0);
    }
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  std::vector<uint8_t> out;
  le32(out, 40), le32(out, uint32_t(w)), le32(out, uint32_t(top_down ? -h : h)), le16(out, 1), le16(out, bpp);
  le32(out, 0), le32(out, uint32_t(pixels.size())), le32(out, 3780), le32(out, 3780);
  le32(out, bpp == 8 ? 256 : 0), le32(out, 0);
  if (bpp == 8) {
    palette.resize(256, 0);
    for (uint32_t c : palette) le32(out, c);  // blue, green, red, 0 in memory
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// Size of the info block (header and palette) of a dib() result.
inline size_t dib_info_bytes(const std::vector<uint8_t>& d) { return d[14] == 8 ? 40 + 1024 : 40; }

class Wmf {
 public:
  // Words as the record holds them (the parameters of a call in reverse order).
  Wmf& record(uint16_t function, std::initializer_list<int> words, const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> params;
    for (int w : words) le16(params, uint32_t(w));
    params.insert(params.end(), tail.begin(), tail.end());
    if (params.size() % 2) params.push_back(0);
    const uint32_t size = uint32_t(3 + params.size() / 2);
    le32(body_, size), le16(body_, function);
    body_.insert(body_.end(), params.begin(), params.end());
    if (size > largest_) largest_ = size;
    return *this;
  }
  Wmf& window(int x, int y, int w, int h) { return record(0x020B, {y, x}).record(0x020C, {h, w}); }
  Wmf& brush(uint32_t rgb, int style = 0, int hatch = 0) {
    ++objects_;
    return record(0x02FC, {style, int(swap(rgb) & 0xFFFF), int(swap(rgb) >> 16), hatch});
  }
  Wmf& pen(uint32_t rgb, int width = 1, int style = 0) {
    ++objects_;
    return record(0x02FA, {style, width, 0, int(swap(rgb) & 0xFFFF), int(swap(rgb) >> 16)});
  }
  Wmf& font(int height) {
    ++objects_;
    std::vector<uint8_t> face(32, 0);
    std::memcpy(face.data(), "Arial", 5);
    return record(0x02FB, {height, 0, 0, 0, 400, 0, 0, 0, 0}, face);
  }
  Wmf& select(int index) { return record(0x012D, {index}); }
  Wmf& remove(int index) { return record(0x01F0, {index}); }
  Wmf& rectangle(int l, int t, int r, int b) { return record(0x041B, {b, r, t, l}); }
  Wmf& ellipse(int l, int t, int r, int b) { return record(0x0418, {b, r, t, l}); }
  Wmf& poly(uint16_t function, std::initializer_list<int> xy) {
    std::vector<uint8_t> tail;
    for (int v : xy) le16(tail, uint32_t(v));
    return record(function, {int(xy.size() / 2)}, tail);
  }
  Wmf& polygon(std::initializer_list<int> xy) { return poly(0x0324, xy); }
  Wmf& polyline(std::initializer_list<int> xy) { return poly(0x0325, xy); }
  // STRETCHDIB of a whole packed bitmap of w x h pixels into the destination rectangle.
  Wmf& stretch_dib(const std::vector<uint8_t>& d, int w, int h, int x, int y, int dw, int dh) {
    return record(0x0F43, {0x0020, 0x00CC, 0, h, w, 0, 0, dh, dw, y, x}, d);
  }

  // The file: a placeable header with the box and units per inch, or none.
  std::vector<uint8_t> bytes(bool placeable = true, int l = 0, int t = 0, int r = 0, int b = 0, int inch = 96) const {
    std::vector<uint8_t> out;
    if (placeable) {
      le32(out, 0x9AC6CDD7), le16(out, 0);
      for (int v : {l, t, r, b}) le16(out, uint32_t(v));
      le16(out, uint32_t(inch)), le32(out, 0);
      uint16_t sum = 0;
      for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(out[i] | out[i + 1] << 8);
      le16(out, sum);
    }
    const uint32_t words = uint32_t(9 + body_.size() / 2 + 3);
    le16(out, 1), le16(out, 9), le16(out, 0x300), le32(out, words), le16(out, objects_), le32(out, largest_), le16(out, 0);
    out.insert(out.end(), body_.begin(), body_.end());
    le32(out, 3), le16(out, 0);  // end record
    return out;
  }

 private:
  static uint32_t swap(uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16; }
  std::vector<uint8_t> body_;
  uint16_t objects_ = 0;
  uint32_t largest_ = 3;
};

class Emf {
 public:
  // Values of the record after its type and size, as 32-bit words, then any bytes.
  Emf& record(uint32_t type, std::initializer_list<int64_t> values, const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> params;
    for (int64_t v : values) le32(params, uint32_t(v));
    params.insert(params.end(), tail.begin(), tail.end());
    while (params.size() % 4) params.push_back(0);
    le32(body_, type), le32(body_, uint32_t(8 + params.size()));
    body_.insert(body_.end(), params.begin(), params.end());
    ++records_;
    return *this;
  }
  static uint32_t colour(uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16; }
  Emf& brush(int index, uint32_t rgb, int style = 0, int hatch = 0) {
    handles_ = std::max(handles_, index + 1);
    return record(39, {index, style, colour(rgb), hatch});
  }
  Emf& pen(int index, uint32_t rgb, int width = 1, int style = 0) {
    handles_ = std::max(handles_, index + 1);
    return record(38, {index, style, width, 0, colour(rgb)});
  }
  Emf& select(int64_t index) { return record(37, {index}); }
  Emf& rectangle(int l, int t, int r, int b) { return record(43, {l, t, r, b}); }
  Emf& ellipse(int l, int t, int r, int b) { return record(42, {l, t, r, b}); }
  Emf& poly(uint32_t type, std::initializer_list<int> xy) {
    std::vector<uint8_t> tail;
    for (int v : xy) le32(tail, uint32_t(v));
    return record(type, {0, 0, 0, 0, int64_t(xy.size() / 2)}, tail);
  }
  Emf& polygon(std::initializer_list<int> xy) { return poly(3, xy); }
  Emf& polyline(std::initializer_list<int> xy) { return poly(4, xy); }
  // STRETCHDIBITS of the source rectangle of a packed bitmap into a destination rectangle.
  // A blit with a source bitmap in the layout of STRETCHBLT (ALPHABLEND 114 and TRANSPARENTBLT
  // 116 share it; `how` is the raster operation, blend function or transparent colour).
  Emf& blit(uint32_t type, const std::vector<uint8_t>& d, int w, int h, int x, int y, int dw, int dh, uint32_t how) {
    const int64_t info = int64_t(dib_info_bytes(d)), at = 108;
    return record(type, {0, 0, 0, 0, x, y, dw, dh, how, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, at, info, at + info,
                         int64_t(d.size()) - info, w, h},
                  d);
  }
  Emf& stretch_dib(const std::vector<uint8_t>& d, int sx, int sy, int sw, int sh, int x, int y, int dw, int dh) {
    const int64_t info = int64_t(dib_info_bytes(d)), at = 80;
    return record(81, {0, 0, 0, 0, x, y, sx, sy, sw, sh, at, info, at + info, int64_t(d.size()) - info, 0, 0x00CC0020,
                       dw, dh},
                  d);
  }

  // The file: frame in hundredths of a millimetre, reference device in pixels and millimetres.
  std::vector<uint8_t> bytes(int fl, int ft, int fr, int fb, int dev_w = 1920, int dev_h = 1080, int mm_w = 508,
                             int mm_h = 286) const {
    std::vector<uint8_t> out;
    const uint32_t size = uint32_t(88 + body_.size() + 20);
    le32(out, 1), le32(out, 88);
    for (int v : {0, 0, 0, 0, fl, ft, fr, fb}) le32(out, uint32_t(v));
    le32(out, 0x464D4520), le32(out, 0x10000), le32(out, size), le32(out, records_ + 2);
    le16(out, uint32_t(handles_)), le16(out, 0), le32(out, 0), le32(out, 0), le32(out, 0);
    for (int v : {dev_w, dev_h, mm_w, mm_h}) le32(out, uint32_t(v));
    out.insert(out.end(), body_.begin(), body_.end());
    le32(out, 14), le32(out, 20), le32(out, 0), le32(out, 16), le32(out, 20);  // end record
    return out;
  }

 private:
  std::vector<uint8_t> body_;
  uint32_t records_ = 0;
  int handles_ = 1;
};

}  // namespace rp::test::mf
