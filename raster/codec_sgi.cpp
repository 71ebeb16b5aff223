/*
 * Reads and writes SGI images: a 512-byte header followed by one plane of rows per channel. The
 * rows are either stored verbatim or run-length coded, in which case a table of row start offsets
 * and a table of row lengths follow the header. read_sgi decodes each plane row by row into a
 * scratch line and scatters it into that channel's byte of the image. write_sgi builds the same
 * layout, reserving both tables first and filling each entry once its row is packed. Rows are
 * addressed with row(y), counting from the bottom, in the order the file stores them.
 */
#include "raster/codec_sgi.h"

#include <cstring>

namespace rp::raster {
namespace {

constexpr uint16_t kMagic = 474;
constexpr size_t kHeader = 512;

// Byte offset of channel c within a pixel of the output image.
int channel_offset(int channels, int c) {
  if (channels <= 2) return c == 0 ? 0 : 3;  // gray fills blue, green and red later
  // Red, green and blue go to bytes 2, 1 and 0, and alpha to byte 3.
  return c < 3 ? 2 - c : 3;
}

// Decodes one run-length coded row of `width` samples of `bpc` bytes into `out` (high bytes).
bool unpack_row(const uint8_t* data, size_t size, uint64_t start, uint64_t length, int bpc,
                uint8_t* out, uint64_t width) {
  // The coded row must lie wholly inside the file. Comparing length with size - start avoids
  // overflowing start + length.
  if (start > size || length > size - start) return false;
  ByteReader r(data + start, static_cast<size_t>(length));
  uint64_t x = 0;
  auto sample = [&]() -> uint8_t {
    const uint8_t hi = r.u8();
    if (bpc == 2) r.u8();
    return hi;
  };
  // Counts are read in units of bpc bytes, one byte or a big-endian word, and only the low 7 bits
  // hold the count.
  auto unit = [&]() -> unsigned { return bpc == 2 ? r.be16() : r.u8(); };
  while (r.ok()) {
    const unsigned head = unit();
    const unsigned count = head & 0x7F;
    // A zero count ends the row. Data that runs out first leaves the reader failed, so the row is
    // rejected.
    if (!r.ok() || count == 0) break;
    // With the high bit set, count literal samples follow; otherwise one sample repeats count
    // times. Samples beyond width are consumed but dropped. Example: 0x83 1 2 3 0x02 9 0 gives 1 2
    // 3 9 9.
    if (head & 0x80) {
      for (unsigned i = 0; i < count; ++i, ++x) {
        const uint8_t v = sample();
        if (x < width) out[x] = v;
      }
    } else {
      const uint8_t v = sample();
      for (unsigned i = 0; i < count && x < width; ++i, ++x) out[x] = v;
    }
  }
  return r.ok();
}

}  // namespace

CodecStatus read_sgi(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  const uint16_t magic = r.be16();
  const uint8_t storage = r.u8(), bpc = r.u8();
  const uint16_t dimension = r.be16();
  uint64_t width = r.be16(), height = r.be16(), depth = r.be16();
  r.skip(4 + 4 + 4 + 80);
  const uint32_t colormap = r.be32();
  // The full header must be present, which also keeps size - kHeader below from wrapping.
  if (!r.ok() || magic != kMagic || size < kHeader) return CodecStatus::Corrupt;
  if (storage > 1 || (bpc != 1 && bpc != 2) || dimension < 1 || dimension > 3) return CodecStatus::Corrupt;
  if (colormap != 0) return CodecStatus::Unsupported;
  // Dimension 1 means a single row, and dimensions 1 and 2 a single channel, whatever the header's
  // other fields hold.
  if (dimension == 1) height = 1;
  if (dimension < 3) depth = 1;
  if (depth == 0) return CodecStatus::Corrupt;
  // Only the first four planes are decoded. Extra planes still count in `rows`, so table and data
  // offsets stay right.
  const int channels = static_cast<int>(std::min<uint64_t>(depth, 4));
  // Two channels (gray, alpha) also give 32 bits.
  const int32_t out_bpp = channels == 1 ? 8 : channels == 3 ? 24 : 32;
  if (!image_size_ok(width, height, static_cast<uint32_t>(out_bpp))) return CodecStatus::BadSize;
  const uint64_t rows = height * depth;
  if (storage == 0) {
    // Verbatim data must hold every plane of every channel.
    if (rows * width * bpc > size - kHeader) return CodecStatus::Corrupt;
  } else {
    // The two tables take 8 bytes per row. Example for the bound after: 1000 coded bytes hold 500
    // units, so at most 500 * 127 = 63500 samples.
    if (rows * 8 > size - kHeader) return CodecStatus::Corrupt;
    // Every two coded units give at most 127 samples.
    if (width * height * channels > (size - kHeader) / 2 * 127) return CodecStatus::Corrupt;
  }
  if (CodecStatus s = make_image(image, width, height, out_bpp); s != CodecStatus::Ok) return s;
  const int step = out_bpp / 8;
  std::vector<uint8_t> line(static_cast<size_t>(width));
  for (int c = 0; c < channels; ++c) {
    for (uint64_t y = 0; y < height; ++y) {
      // Plane c's rows follow all rows of earlier planes, which gives both its data position and
      // its table entry.
      const uint64_t index = static_cast<uint64_t>(c) * height + y;
      if (storage == 0) {
        const uint8_t* src = data + kHeader + index * width * bpc;
        // Only the first byte of each sample is kept, the high byte for big-endian two-byte
        // samples.
        for (uint64_t x = 0; x < width; ++x) line[x] = src[x * bpc];
      } else {
        const uint8_t* tab = data + kHeader;
        // Table entries are big-endian 32-bit values; the lengths start `rows` entries after the
        // offsets.
        auto be = [&](uint64_t i) {
          const uint8_t* p = tab + 4 * i;
          return uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
        };
        // The line is cleared so a row coding fewer than width samples leaves zeros, not the
        // previous row.
        std::fill(line.begin(), line.end(), 0);
        if (!unpack_row(data, size, be(index), be(rows + index), bpc, line.data(), width)) {
          image = Image{};
          return CodecStatus::Corrupt;
        }
      }
      uint8_t* dst = image.row(static_cast<int32_t>(y));
      if (out_bpp == 8) {
        std::memcpy(dst, line.data(), line.size());
        continue;
      }
      const int off = channel_offset(channels, c);
      for (uint64_t x = 0; x < width; ++x) {
        dst[x * step + off] = line[x];
        // For gray with alpha, the gray plane also fills the green and red bytes.
        if (channels == 2 && c == 0) dst[x * step + 1] = dst[x * step + 2] = line[x];
      }
    }
  }
  return CodecStatus::Ok;
}

namespace {

// Run-length codes one row of bytes with one-byte counts. Three to 127 equal bytes become the
// count and the value. Otherwise up to 127 literal bytes follow 0x80 | count, stopping before any
// three equal bytes. A zero closes the row. Example: A A A A B gives 04 A 81 B 00.
void pack_row(std::vector<uint8_t>& out, const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 127 && p[i + run] == p[i]) ++run;
    // Runs of two stay among literals, where they cost no more.
    if (run >= 3) {
      put_u8(out, static_cast<uint32_t>(run));
      put_u8(out, p[i]);
      i += run;
      continue;
    }
    size_t lit = 0;
    while (i + lit < n && lit < 127) {
      if (i + lit + 2 < n && p[i + lit] == p[i + lit + 1] && p[i + lit] == p[i + lit + 2]) break;
      ++lit;
    }
    put_u8(out, 0x80 | static_cast<uint32_t>(lit));
    out.insert(out.end(), p + i, p + i + lit);
    i += lit;
  }
  put_u8(out, 0);
}

}  // namespace

CodecStatus write_sgi(const Image& image, std::vector<uint8_t>& out, bool verbatim) {
  out.clear();
  if (!image.valid()) return CodecStatus::BadSize;
  // The header stores width and height in 16 bits.
  if (image.width > 65535 || image.height > 65535) return CodecStatus::BadSize;
  if (image.bpp != 1 && image.bpp != 4 && image.bpp != 8 && image.bpp != 24 && image.bpp != 32)
    return CodecStatus::BadDepth;
  // Only an 8-bit gray ramp is written as one channel. Other palette images, including 1- and
  // 4-bit ones, go out as RGB through pixel_at.
  const bool gray = image.bpp == 8 && is_gray_ramp(image);
  const int channels = gray ? 1 : image.bpp == 32 ? 4 : 3;
  const size_t width = static_cast<size_t>(image.width), height = static_cast<size_t>(image.height);
  put_be16(out, kMagic);
  put_u8(out, verbatim ? 0 : 1);
  put_u8(out, 1);
  // Dimension 2 is one channel per row set; dimension 3 has several channels.
  put_be16(out, channels == 1 ? 2 : 3);
  put_be16(out, static_cast<uint32_t>(width)), put_be16(out, static_cast<uint32_t>(height));
  put_be16(out, static_cast<uint32_t>(channels));
  // These are the minimum and maximum sample values.
  put_be32(out, 0), put_be32(out, 255);
  out.resize(kHeader, 0);  // dummy, empty name, normal colour map, padding
  const size_t rows = height * channels;
  // Run-length output reserves 4 bytes of offset and 4 of length per row, zero until the row is
  // packed.
  if (!verbatim) out.resize(kHeader + 8 * rows, 0);
  std::vector<uint8_t> line(width);
  for (int c = 0; c < channels; ++c) {
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* src = image.row(static_cast<int32_t>(y));
      for (size_t x = 0; x < width; ++x) {
        if (gray) {
          line[x] = src[x];
          continue;
        }
        const Rgbq p = pixel_at(image, static_cast<int32_t>(x), static_cast<int32_t>(y));
        // Channels are written red, green, blue, then the reserved byte as alpha.
        line[x] = c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.reserved;
      }
      if (verbatim) {
        out.insert(out.end(), line.begin(), line.end());
        continue;
      }
      const size_t start = out.size(), index = c * height + y;
      pack_row(out, line.data(), width);
      // Offsets and lengths must fit the 32-bit table entries.
      if (out.size() > UINT32_MAX) return CodecStatus::BadSize;
      uint8_t* tab = out.data() + kHeader;
      for (int k = 0; k < 4; ++k) {
        // Each entry is written big-endian byte by byte: the start at `index` in the offset table,
        // the coded length at rows + index.
        tab[4 * index + k] = static_cast<uint8_t>(start >> (24 - 8 * k));
        tab[4 * (rows + index) + k] = static_cast<uint8_t>((out.size() - start) >> (24 - 8 * k));
      }
    }
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
