/*
 * Keeps bitmaps in memory behind opaque handles. create_dib_section and copy_image build a Dib
 * (header, palette sized to the depth, zeroed padded rows) and hand it to the process-wide
 * Registry. The Registry maps salted counter keys to owned Dibs under a mutex. get_object,
 * get_dib_bits and delete_object look the handle up first and act only on a bitmap found there.
 * get_dib_bits reads rows from the top through top_row, so the stored order and the requested
 * order are independent, and converts pixels with index_at, put_index and colour_at.
 */
#include "platform/dib.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace rp::platform {
namespace {

// One bitmap: its rows live in bits, stride bytes each, in the order given by the sign of the
// height.
struct Dib {
  DibHeader header;
  std::vector<DibColor> palette;  // 2^bpp entries for 8 bits or fewer, else empty
  std::vector<uint8_t> bits;
  size_t stride = 0;

  // Row r counted from the top of the picture.
  const uint8_t* top_row(uint32_t r) const {
    const uint32_t rows = dib_rows(header);
    // A positive height is stored bottom-up: with 10 rows, top row 0 is stored row 9. A negative
    // height stores row r at r.
    const uint32_t stored = header.height < 0 ? r : rows - 1 - r;
    return bits.data() + static_cast<size_t>(stored) * stride;
  }
};

// Handles are counters with a per-registry salt in the upper half, so that handles of two
// library copies in one process do not name each other's bitmaps. They are never reused.
class Registry {
 public:
  Registry() {
    // On 64-bit systems the salt is 31 bits of the registry's address placed from bit 32 up; on
    // narrower systems it stays 0.
    if constexpr (sizeof(uintptr_t) >= 8)
      salt_ = (static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(this) >> 4) & 0x7FFFFFFFu) << 32;
  }

  HBITMAP add(std::unique_ptr<Dib> dib) {
    std::lock_guard<std::mutex> g(lock_);
    // Keys start at 16 (counter 1 shifted by 4) plus the salt, so no handle is null. The counter
    // only grows, so a deleted key is not issued again.
    const uintptr_t key = salt_ | (++counter_ << 4);
    try {
      map_.emplace(key, std::move(dib));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return reinterpret_cast<HBITMAP>(key);
  }
  bool remove(HBITMAP h) {
    std::lock_guard<std::mutex> g(lock_);
    return map_.erase(reinterpret_cast<uintptr_t>(h)) == 1;
  }
  // Runs f(const Dib&) on the bitmap under the lock; false for a refused handle.
  template <class F>
  bool with(HBITMAP h, F&& f) {
    // A null handle is refused before locking.
    if (!h) return false;
    std::lock_guard<std::mutex> g(lock_);
    auto it = map_.find(reinterpret_cast<uintptr_t>(h));
    if (it == map_.end()) return false;
    // f runs while the lock is held, so it must not call back into the registry.
    return f(*it->second);
  }
  size_t size() {
    std::lock_guard<std::mutex> g(lock_);
    return map_.size();
  }

 private:
  std::mutex lock_;
  std::unordered_map<uintptr_t, std::unique_ptr<Dib>> map_;
  uintptr_t salt_ = 0;
  uintptr_t counter_ = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool palette_depth(int32_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8; }

uint8_t index_at(const uint8_t* row, uint32_t x, int32_t bpp) {
  switch (bpp) {
    // At 1 bit, pixel x is bit 7 - x%8 of byte x/8, so x = 10 reads bit 5 of byte 1. At 4 bits,
    // even x is the high nibble.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

void put_index(uint8_t* row, uint32_t x, int32_t bpp, uint8_t v) {
  switch (bpp) {
    // ORs into the byte, so the destination row must start zeroed, as get_dib_bits ensures with
    // memset.
    case 1: row[x >> 3] |= static_cast<uint8_t>((v & 1) << (7 - (x & 7))); break;
    case 4: row[x >> 1] |= static_cast<uint8_t>((x & 1) ? (v & 0x0F) : (v << 4)); break;
    default: row[x] = v;
  }
}

DibColor colour_at(const Dib& d, const uint8_t* row, uint32_t x) {
  switch (d.header.bpp) {
    case 16: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      // Stretches a 5-bit channel to 8 bits by repeating its top bits: 31 becomes 255 and 16
      // becomes 132.
      auto widen = [](unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
      // The low 5 bits are blue, then green, then red; bit 15 is ignored.
      return {widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31), 0};
    }
    case 24: return {row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    case 32: return {row[4 * x], row[4 * x + 1], row[4 * x + 2], 0};
    default: {
      const uint8_t i = index_at(row, x, d.header.bpp);
      return i < d.palette.size() ? d.palette[i] : DibColor{};
    }
  }
}

}  // namespace

bool dib_header_ok(const DibHeader& h) {
  if (h.width < 1 || h.height == 0 || h.height == INT32_MIN) return false;
  if (!palette_depth(h.bpp) && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) return false;
  // The size is computed in 64 bits: width 2^31-1 at 32 bpp gives a stride near 8 GiB and is
  // refused rather than wrapping.
  return dib_stride(h.width, h.bpp) * dib_rows(h) <= kMaxDibBytes;
}

HBITMAP create_dib_section(const DibHeader& header, const DibColor* palette, size_t palette_size,
                           uint8_t** bits) {
  if (bits) *bits = nullptr;
  if (!dib_header_ok(header)) return nullptr;
  // Palette depths get 2^bpp entries (2, 16 or 256). The caller may give fewer, and the rest stay
  // zero.
  const size_t entries = palette_depth(header.bpp) ? size_t{1} << header.bpp : 0;
  if (palette_size > entries || (palette_size > 0 && !palette)) return nullptr;
  std::unique_ptr<Dib> d(new (std::nothrow) Dib);
  if (!d) return nullptr;
  d->header = header;
  d->stride = static_cast<size_t>(dib_stride(header.width, header.bpp));
  try {
    d->bits.assign(d->stride * dib_rows(header), 0);
    d->palette.assign(entries, DibColor{});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The colour channels are copied, but the reserved byte is always stored as 0.
  for (size_t i = 0; i < palette_size; ++i) d->palette[i] = {palette[i].b, palette[i].g, palette[i].r, 0};
  // The pixel address is taken before the Dib moves into the registry; moving the unique_ptr
  // leaves the vector's memory in place.
  uint8_t* p = d->bits.data();
  HBITMAP h = registry().add(std::move(d));
  if (bits && h) *bits = p;
  return h;
}

bool get_object(HBITMAP bitmap, DibHeader* header, std::vector<DibColor>* palette) {
  return registry().with(bitmap, [&](const Dib& d) {
    if (header) *header = d.header;
    if (palette) *palette = d.palette;
    return true;
  });
}

bool get_dib_bits(HBITMAP bitmap, int32_t bpp, bool top_down, uint8_t* out, size_t out_size,
                  std::vector<DibColor>* palette) {
  return registry().with(bitmap, [&](const Dib& d) {
    const int32_t from = d.header.bpp;
    const bool same = bpp == from;
    // Widening goes only to a deeper palette depth, such as 1 to 4 or 8; 8 to 4 is refused.
    const bool widen = palette_depth(from) && palette_depth(bpp) && bpp > from;
    const bool colour = bpp == 24 || bpp == 32;
    if (!same && !widen && !colour) return false;
    const uint32_t rows = dib_rows(d.header);
    const auto width = static_cast<uint32_t>(d.header.width);
    const auto stride = static_cast<size_t>(dib_stride(d.header.width, bpp));
    // Divides instead of multiplying stride by rows, so the test cannot overflow: 100 rows of
    // stride 12 need out_size of at least 1200.
    if (!out || out_size / stride < rows) return false;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* src = d.top_row(r);
      uint8_t* dst = out + static_cast<size_t>(top_down ? r : rows - 1 - r) * stride;
      if (same) {
        // At the same depth, stored rows are copied byte for byte, padding included.
        std::memcpy(dst, src, stride);
        continue;
      }
      std::memset(dst, 0, stride);
      if (widen) {
        for (uint32_t x = 0; x < width; ++x) put_index(dst, x, bpp, index_at(src, x, from));
        continue;
      }
      // 3 or 4 bytes per pixel; for 32 bits the fourth byte stays 0 from the memset.
      const size_t step = static_cast<size_t>(bpp / 8);
      for (uint32_t x = 0; x < width; ++x) {
        const DibColor c = colour_at(d, src, x);
        uint8_t* p = dst + x * step;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
      }
    }
    if (palette) {
      if (palette_depth(bpp)) {
        *palette = d.palette;
        // When widening, the source palette of 2^from entries is padded with black up to 2^bpp.
        palette->resize(size_t{1} << bpp);
      } else {
        palette->clear();
      }
    }
    return true;
  });
}

HBITMAP copy_image(HBITMAP bitmap) {
  std::unique_ptr<Dib> copy;
  const bool ok = registry().with(bitmap, [&](const Dib& d) {
    try {
      // The copy is made under the registry lock and added only after with returns, since add
      // takes the same lock.
      copy.reset(new Dib(d));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  });
  if (!ok || !copy) return nullptr;
  return registry().add(std::move(copy));
}

// A null handle is refused without locking; deleting the same handle twice returns false the
// second time.
bool delete_object(HBITMAP bitmap) { return bitmap && registry().remove(bitmap); }

size_t live_bitmap_count() { return registry().size(); }

}  // namespace rp::platform
