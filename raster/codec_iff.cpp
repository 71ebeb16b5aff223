#include "raster/codec_iff.h"

#include <cstring>

namespace rp::raster {
namespace {

// Packs four characters big-endian, matching the chunk ids read with be32.
constexpr uint32_t tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
constexpr uint32_t kHam = 0x800, kHalfBrite = 0x80;

// One row, plain or ByteRun1 coded (runs may not cross rows).
bool unpack_row(ByteReader& r, bool coded, uint8_t* dst, size_t n) {
  // Compressed rows use the shared ByteRun1 unpacker; plain rows are copied as they stand.
  if (coded) return unpack_bits(r, dst, n);
  const uint8_t* p = r.take(n);
  if (p && n) std::memcpy(dst, p, n);
  return p != nullptr;
}

}  // namespace

CodecStatus read_iff(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  ByteReader r(data, size);
  if (r.be32() != tag("FORM")) return CodecStatus::Corrupt;
  r.be32();  // form length: the chunks are bounded by the file instead
  const uint32_t form = r.be32();
  if (!r.ok() || (form != tag("ILBM") && form != tag("PBM "))) return CodecStatus::Corrupt;
  const bool chunky = form == tag("PBM ");
  uint16_t width = 0, height = 0;
  uint8_t planes = 0, masking = 0, compression = 0;
  bool have_header = false;
  uint32_t viewport = 0;
  const uint8_t* cmap = nullptr;
  size_t cmap_length = 0;
  const uint8_t* body = nullptr;
  size_t body_length = 0;
  while (r.left() >= 8 && !body) {
    const uint32_t id = r.be32(), length = r.be32();
    // Chunk data past the file's end is cut to what remains.
    const size_t have = std::min<size_t>(length, r.left());  // a last chunk may be cut short
    const uint8_t* p = r.take(have);
    if (!p) break;
    if (id == tag("BMHD") && have >= 20) {
      width = static_cast<uint16_t>(p[0] << 8 | p[1]);
      height = static_cast<uint16_t>(p[2] << 8 | p[3]);
      planes = p[8], masking = p[9], compression = p[10];
      have_header = true;
    } else if (id == tag("CMAP")) {
      cmap = p, cmap_length = have;
    } else if (id == tag("CAMG") && have >= 4) {
      viewport = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    } else if (id == tag("BODY")) {
      body = p, body_length = have;
    }
    // Chunks are padded to even lengths, so an odd length skips one pad byte.
    if (length & 1) r.skip(1);
  }
  if (!have_header || !body) return CodecStatus::Corrupt;
  if (compression > 1) return CodecStatus::Unsupported;
  // HAM needs 6 or 8 planes; extra half-brite needs exactly 6.
  const bool ham = !chunky && (viewport & kHam) && (planes == 6 || planes == 8);
  const bool half_brite = !chunky && (viewport & kHalfBrite) && planes == 6;
  const bool deep = !chunky && (planes == 24 || planes == 32);
  // Chunky files need exactly 8 planes; planar files take 1 to 8 planes, or 24 or 32 for deep
  // colour.
  if (chunky ? planes != 8 : !(planes >= 1 && planes <= 8) && !deep) return CodecStatus::Unsupported;
  const int32_t bpp = ham || deep ? 24 : 8;
  if (!image_size_ok(width, height, static_cast<uint32_t>(bpp))) return CodecStatus::BadSize;
  // Planar rows pad each plane to 16 bits (width 10 gives 2 bytes); chunky rows pad to even (width
  // 11 gives 12).
  const size_t plane_bytes = chunky ? (width + 1u) / 2 * 2 : (width + 15u) / 16 * 2;
  // A mask plane (masking 1) is read to keep the rows aligned but never used for pixels.
  const size_t row_planes = chunky ? 1 : planes + (masking == 1 ? 1u : 0u);
  const uint64_t row_bytes = uint64_t{plane_bytes} * row_planes;
  // Plain rows must all be there; a ByteRun1 row of n bytes takes at least n / 128 bytes.
  if (compression ? row_bytes * height > uint64_t{body_length} * 128 + 128 : row_bytes * height > body_length)
    return CodecStatus::Corrupt;
  if (CodecStatus s = make_image(image, width, height, bpp); s != CodecStatus::Ok) return s;

  // Palette: the CMAP, half-bright copies, or a gray ramp.
  std::vector<Rgbq> palette(256);
  const size_t colours = std::min<size_t>(cmap_length / 3, 256);
  for (size_t i = 0; i < 256; ++i) {
    // The gray ramp spreads indices over 0 to 255: with 2 planes, index 1 gives 85 and index 3
    // gives 255.
    const uint8_t v = planes && planes < 8 ? static_cast<uint8_t>(i * 255 / ((1u << planes) - 1) & 0xFF) : static_cast<uint8_t>(i);
    // With a CMAP present, indices beyond its colours become black instead of gray.
    palette[i] = i < colours ? Rgbq{cmap[3 * i + 2], cmap[3 * i + 1], cmap[3 * i], 0} : cmap ? Rgbq{} : Rgbq{v, v, v, 0};
  }
  // Entries 32 to 63 become half-intensity copies of entries 0 to 31.
  if (half_brite)
    for (size_t i = 0; i < 32; ++i)
      palette[32 + i] = {static_cast<uint8_t>(palette[i].b / 2), static_cast<uint8_t>(palette[i].g / 2),
                         static_cast<uint8_t>(palette[i].r / 2), 0};
  if (bpp == 8) image.palette = palette;

  ByteReader b(body, body_length);
  std::vector<uint8_t> line(static_cast<size_t>(row_bytes));
  // Low bits carrying the colour value: 4 with 6 planes, 6 with 8 planes.
  const unsigned ham_bits = planes - 2u;
  for (uint16_t y = 0; y < height; ++y) {
    bool ok = true;
    for (size_t p = 0; p < row_planes && ok; ++p)
      ok = unpack_row(b, compression == 1, line.data() + p * plane_bytes, plane_bytes);
    if (!ok) {
      image = Image{};
      return CodecStatus::Corrupt;
    }
    uint8_t* dst = image.top_row(y);
    // The held colour restarts at palette entry 0 at the start of every row.
    Rgbq held = palette[0];
    for (uint16_t x = 0; x < width; ++x) {
      uint32_t v = 0;
      if (chunky) {
        v = line[x];
      } else {
        // Bit p of the pixel comes from plane p, reading each plane most significant bit first.
        for (unsigned p = 0; p < planes; ++p) v |= ((line[p * plane_bytes + x / 8] >> (7 - x % 8)) & 1u) << p;
      }
      if (bpp == 8) {
        dst[x] = static_cast<uint8_t>(v);
        continue;
      }
      if (deep) {
        // Planes 0 to 7 land in the blue byte, 8 to 15 in green and 16 to 23 in red; bits above 23
        // are dropped.
        dst[3 * x] = static_cast<uint8_t>(v >> 16), dst[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        dst[3 * x + 2] = static_cast<uint8_t>(v);
        continue;
      }
      // Hold and modify: the top two bits say which colour component the low bits replace;
      // they replace its high bits, and its low bits stay as they were (as the display did).
      const uint32_t value = v & ((1u << ham_bits) - 1);
      // With 6 planes, value 0xA on a red of 0x35 gives 0xA5.
      const unsigned shift = 8 - ham_bits;
      auto modify = [&](uint8_t& c) { c = static_cast<uint8_t>(value << shift | (c & ((1u << shift) - 1))); };
      switch (v >> ham_bits) {
        case 0: held = palette[value]; break;
        case 1: modify(held.b); break;
        case 2: modify(held.r); break;
        default: modify(held.g); break;
      }
      dst[3 * x] = held.b, dst[3 * x + 1] = held.g, dst[3 * x + 2] = held.r;
    }
  }
  return CodecStatus::Ok;
}

}  // namespace rp::raster
