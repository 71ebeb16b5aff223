#include "raster/codec_cel.h"

#include <cstring>

namespace rp::raster {
namespace {

constexpr uint16_t kCel = 0x9119, kFli = 0xAF11, kFlc = 0xAF12, kFrame = 0xF1FA;
enum : uint16_t { kDeltaFlc = 7, kColour64 = 11, kDeltaFli = 12, kBlack = 13, kByteRun = 15, kCopy = 16, kColour256 = 4 };

// Scales a 6-bit palette value to 8 bits.
uint8_t six_to_eight(uint8_t v) { return static_cast<uint8_t>((v & 63) * 255 / 63); }

// The frame being drawn: the picture's rows, counted from the top; writes outside it are dropped.
struct Canvas {
  Image& image;
  size_t width = 0, height = 0;
  void put(size_t y, size_t x, uint8_t v) {
    if (y < height && x < width) image.top_row(static_cast<int32_t>(y))[x] = v;
  }
};

void colours(ByteReader r, bool six_bit, Image& image) {
  const uint16_t packets = r.le16();
  size_t index = 0;
  for (uint16_t p = 0; p < packets && r.ok(); ++p) {
    index += r.u8();
    size_t count = r.u8();
    if (count == 0) count = 256;
    for (size_t i = 0; i < count && r.ok(); ++i, ++index) {
      const uint8_t red = r.u8(), green = r.u8(), blue = r.u8();
      if (index < 256 && r.ok())
        image.palette[index] = six_bit ? Rgbq{six_to_eight(blue), six_to_eight(green), six_to_eight(red), 0}
                                       : Rgbq{blue, green, red, 0};
    }
  }
}

// Every row coded on its own: a packet count (not trusted), then packets of a signed count:
// positive repeats the next byte, negative copies that many bytes.
void byte_run(ByteReader r, Canvas& c) {
  for (size_t y = 0; y < c.height && r.ok(); ++y) {
    r.u8();
    for (size_t x = 0; x < c.width && r.ok();) {
      const auto n = static_cast<int8_t>(r.u8());
      if (n >= 0) {
        const uint8_t v = r.u8();
        for (int i = 0; i < n; ++i) c.put(y, x++, v);
      } else {
        for (int i = 0; i < -n && r.ok(); ++i) c.put(y, x++, r.u8());
      }
      if (n == 0) break;  // a packet that paints nothing ends the row
    }
  }
}

// FLI delta: lines to skip, lines coded; each line packets of a column skip and a signed
// count (positive copies bytes, negative repeats one byte).
void delta_fli(ByteReader r, Canvas& c) {
  size_t y = r.le16();
  const uint16_t lines = r.le16();
  for (uint16_t l = 0; l < lines && r.ok(); ++l, ++y) {
    const uint8_t packets = r.u8();
    size_t x = 0;
    for (uint8_t p = 0; p < packets && r.ok(); ++p) {
      x += r.u8();
      const auto n = static_cast<int8_t>(r.u8());
      if (n >= 0) {
        for (int i = 0; i < n && r.ok(); ++i) c.put(y, x++, r.u8());
      } else {
        const uint8_t v = r.u8();
        for (int i = 0; i < -n; ++i) c.put(y, x++, v);
      }
    }
  }
}

// FLC delta: coded lines, each led by words that skip lines, set the last byte of the line,
// or count the packets; packets carry a column skip and a signed count of 16-bit words
// (positive copies words, negative repeats one word).
void delta_flc(ByteReader r, Canvas& c) {
  const uint16_t lines = r.le16();
  size_t y = 0;
  for (uint16_t l = 0; l < lines && r.ok() && y < c.height; ++l, ++y) {
    uint16_t word = r.le16();
    while (r.ok() && (word & 0xC000)) {
      if ((word & 0xC000) == 0xC000) {
        y += static_cast<uint16_t>(-static_cast<int16_t>(word));
      } else {
        c.put(y, c.width - 1, static_cast<uint8_t>(word));
      }
      word = r.le16();
    }
    size_t x = 0;
    for (uint16_t p = 0; p < word && r.ok(); ++p) {
      x += r.u8();
      const auto n = static_cast<int8_t>(r.u8());
      if (n >= 0) {
        for (int i = 0; i < n && r.ok(); ++i) {
          const uint8_t a = r.u8(), b = r.u8();
          c.put(y, x++, a);
          c.put(y, x++, b);
        }
      } else {
        const uint8_t a = r.u8(), b = r.u8();
        for (int i = 0; i < -n; ++i) {
          c.put(y, x++, a);
          c.put(y, x++, b);
        }
      }
    }
  }
}

CodecStatus read_plain_cel(const uint8_t* data, size_t size, Image& image) {
  ByteReader r(data, size);
  r.le16();
  const uint16_t width = r.le16(), height = r.le16();
  r.skip(4);
  const uint8_t depth = r.u8(), compression = r.u8();
  r.seek(32);
  if (!r.ok() || depth != 8 || compression != 0) return CodecStatus::Unsupported;
  if (!image_size_ok(width, height, 8)) return CodecStatus::BadSize;
  const uint8_t* palette = r.take(768);
  const uint8_t* pixels = r.take(size_t{width} * height);
  if (!palette || !pixels) return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, 8); s != CodecStatus::Ok) return s;
  for (int i = 0; i < 256; ++i)
    image.palette[i] = {six_to_eight(palette[3 * i + 2]), six_to_eight(palette[3 * i + 1]), six_to_eight(palette[3 * i]), 0};
  for (uint16_t y = 0; y < height; ++y) std::memcpy(image.top_row(y), pixels + size_t{y} * width, width);
  return CodecStatus::Ok;
}

}  // namespace

CodecStatus read_cel(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader head(data, size);
  const uint16_t first = head.le16();
  if (!head.ok()) return CodecStatus::Unsupported;
  if (first == kCel) {
    const CodecStatus s = read_plain_cel(data, size, image);
    if (s != CodecStatus::Ok) image = Image{};
    return s;
  }
  head.skip(2);
  const uint16_t magic = head.le16();
  if (!head.ok() || (magic != kFli && magic != kFlc)) return CodecStatus::Unsupported;
  head.le16();  // frames
  const uint16_t width = head.le16(), height = head.le16();
  if (!head.ok() || size < 128) return CodecStatus::Corrupt;
  if (!image_size_ok(width, height, 8)) return CodecStatus::BadSize;
  // Frames far larger than the file are refused: at most 1024 pixels a byte of file.
  if (uint64_t{width} * height > 1024 * uint64_t{size}) return CodecStatus::Corrupt;
  ByteReader r(data, size);
  r.seek(128);
  // Chunks before the first frame (an FLC prefix) are passed over.
  uint32_t frame_size = 0;
  for (;;) {
    const size_t at = r.pos();
    frame_size = r.le32();
    const uint16_t type = r.le16();
    if (!r.ok() || frame_size < 6 || frame_size > size - at) return CodecStatus::Corrupt;
    if (type == kFrame) break;
    r.seek(at + frame_size);
  }
  const size_t frame_end = r.pos() - 6 + frame_size;
  const uint16_t chunks = r.le16();
  r.skip(8);
  if (CodecStatus s = make_image(image, width, height, 8); s != CodecStatus::Ok) return s;
  for (Rgbq& e : image.palette) e = Rgbq{};
  Canvas canvas{image, width, height};
  for (uint16_t i = 0; i < chunks && r.ok() && r.pos() + 6 <= frame_end; ++i) {
    const size_t at = r.pos();
    const uint32_t length = r.le32();
    const uint16_t type = r.le16();
    if (!r.ok() || length < 6 || length > frame_end - at) break;
    ByteReader body(data + at + 6, length - 6);
    switch (type) {
      case kColour256: colours(body, false, image); break;
      case kColour64: colours(body, true, image); break;
      case kByteRun: byte_run(body, canvas); break;
      case kDeltaFli: delta_fli(body, canvas); break;
      case kDeltaFlc: delta_flc(body, canvas); break;
      case kBlack: std::fill(image.bits.begin(), image.bits.end(), 0); break;
      case kCopy:
        if (body.left() >= size_t{width} * height)
          for (uint16_t y = 0; y < height; ++y) std::memcpy(image.top_row(y), body.here() + size_t{y} * width, width);
        break;
      default: break;  // stamps and other chunks do not change the picture
    }
    r.seek(at + length);
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
