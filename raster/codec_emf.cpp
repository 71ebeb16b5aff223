/*
 * Parses an enhanced metafile and plays it onto a picture. read_header validates the first record
 * and derives pixels per millimetre. read_emf then sizes a picture from the frame or bounds, sets
 * up a Canvas with that offset and resolution, and walks the records in order. Each record is
 * wrapped in a bounds-checked Record view and dispatched by play_record. play_record either
 * changes the Canvas's device-context state (transforms, colours, object table, current position)
 * or issues drawing calls, so later records depend on what earlier ones left there.
 */
#include "raster/codec_emf.h"

#include <bit>
#include <cmath>
#include <new>
#include <vector>

#include "raster/codec_wmf.h"
#include "raster/codec_wmf_canvas.h"

namespace rp::raster {
namespace {

using metafile::Brush;
using metafile::Canvas;
using metafile::Object;
using metafile::Point;
using metafile::Ring;

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kHeaderRecord = 1, kEndRecord = 14;
// Smallest header record accepted: read_header reads fields up to offset 84, and the four bytes
// there end exactly at 88.
constexpr size_t kMinHeader = 88;

// One record: its bytes from the type field on. Reads past the end give 0.
class Record {
 public:
  // Non-owning view: the bytes must outlive the Record, which in read_emf means the caller's input
  // buffer.
  Record(const uint8_t* p, size_t size) : p_(p), size_(size) {}
  size_t size() const { return size_; }
  // Testing offset <= size_ first and then bytes <= size_ - offset avoids overflow in offset +
  // bytes; with size 16 and offset 12, 4 bytes pass and 5 fail.
  bool has(size_t offset, size_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
  uint32_t u32(size_t at) const {
    return has(at, 4) ? uint32_t{p_[at]} | uint32_t{p_[at + 1]} << 8 | uint32_t{p_[at + 2]} << 16 | uint32_t{p_[at + 3]} << 24
                      : 0;
  }
  // Two's-complement reinterpretation of the little-endian value, so any field that is out of
  // range also reads as 0.
  int32_t s32(size_t at) const { return static_cast<int32_t>(u32(at)); }
  // The bytes promote to int before the cast, so 0xFF 0xFF gives 0xFFFF, which the cast turns into
  // -1.
  int16_t s16(size_t at) const { return has(at, 2) ? static_cast<int16_t>(p_[at] | p_[at + 1] << 8) : 0; }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(s16(at)); }
  // Reinterprets the 32 bits as an IEEE single and widens it, as the transform fields are stored.
  double f32(size_t at) const { return static_cast<double>(std::bit_cast<float>(u32(at))); }
  Point point(size_t at) const { return {double(s32(at)), double(s32(at + 4))}; }
  // Unchecked pointer arithmetic: callers must test has() first, as record_dib and text_record do.
  const uint8_t* at(size_t offset) const { return p_ + offset; }

 private:
  const uint8_t* p_;
  size_t size_;
};

// `count` points from `at`, 32-bit pairs or 16-bit pairs; empty when they do not fit.
Ring points(const Record& r, size_t at, uint64_t count, bool small) {
  const size_t each = small ? 4 : 8;
  // The division check keeps count * each from overflowing size_t before has() sees it; a 100-byte
  // record admits at most 25 16-bit points.
  if (count > r.size() / each || !r.has(at, static_cast<size_t>(count) * each)) return {};
  Ring ring;
  ring.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const size_t p = at + i * each;
    ring.push_back(small ? Point{double(r.s16(p)), double(r.s16(p + 2))} : r.point(p));
  }
  return ring;
}

// The rings of a poly-poly record: counts from 32, then the points.
std::vector<Ring> poly_rings(const Record& r, bool small) {
  // The ring count is at 24 and the total point count at 28; the per-ring counts start at 32 and
  // the points follow right after them.
  const uint64_t polys = r.u32(24), total = r.u32(28);
  std::vector<Ring> rings;
  if (polys > r.size() / 4 || !r.has(32, static_cast<size_t>(polys) * 4)) return rings;
  size_t at = 32 + static_cast<size_t>(polys) * 4;
  uint64_t used = 0;
  for (size_t i = 0; i < polys; ++i) {
    const uint64_t n = r.u32(32 + 4 * i);
    used += n;
    // The running sum must stay within the declared total; one ring too many drops every ring, so
    // a partial set is never drawn.
    if (used > total) return {};
    Ring ring = points(r, at, n, small);
    // points returns empty when the data does not fit, so a size mismatch means truncation; a
    // zero-length ring still matches.
    if (ring.size() != n) return {};
    at += static_cast<size_t>(n) * (small ? 4 : 8);
    rings.push_back(std::move(ring));
  }
  return rings;
}

// Turns a stock index (high bit already cleared by the caller) into a brush or pen object;
// unlisted indices give an Object of kind Other.
Object stock_object(uint32_t index) {
  Object o;
  o.kind = Object::BrushObject;
  switch (index) {
    case 0: case 18: o.brush.colour = {255, 255, 255}; break;
    case 1: o.brush.colour = {192, 192, 192}; break;
    case 2: o.brush.colour = {128, 128, 128}; break;
    case 3: o.brush.colour = {64, 64, 64}; break;
    case 4: o.brush.colour = {0, 0, 0}; break;
    case 5: o.brush.kind = Brush::Hollow; break;
    // Indices 6, 7, 8 and 19 are pens: 6 is white, the others black, and only 8 is invisible.
    case 6: case 7: case 8: case 19:
      o.kind = Object::PenObject;
      o.pen.colour = index == 6 ? metafile::Colour{255, 255, 255} : metafile::Colour{0, 0, 0};
      o.pen.visible = index != 8;
      break;
    default: o.kind = Object::Other; break;  // stock fonts and palette
  }
  return o;
}

// Six floats in the order m11, m12, m21, m22, dx, dy.
metafile::Xform xform_at(const Record& r, size_t at) {
  return {r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16), r.f32(at + 20)};
}

// Row-vector composition, p maps to (p·a)·b: a scaling by 2 followed by b translating dx 5 gives
// m11 2 and dx 5, so x = 1 maps to 7.
metafile::Xform multiply(const metafile::Xform& a, const metafile::Xform& b) {  // a then b
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,
          a.m21 * b.m11 + a.m22 * b.m21, a.m21 * b.m12 + a.m22 * b.m22,
          a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

// The bitmap a record carries at (offset, size) pairs of the info block and the bits.
bool record_dib(const Record& r, size_t info_field, size_t bits_field, Image& out, bool& top_down, Canvas& canvas,
                bool alpha = false) {
  // Each pair is an offset from the record's start and a byte count.
  const uint32_t info_at = r.u32(info_field), info_size = r.u32(info_field + 4);
  const uint32_t bits_at = r.u32(bits_field), bits_size = r.u32(bits_field + 4);
  // An empty info block is refused; zero-length bits pass this check and are left to decode_dib.
  if (!info_size || !r.has(info_at, info_size) || !r.has(bits_at, bits_size)) return false;
  if (!metafile::decode_dib(r.at(info_at), info_size, r.at(bits_at), bits_size, out, top_down, alpha)) return false;
  // Pixel count widened to 64 bits before charging; a false return from charge_pixels drops the
  // record as if the bitmap were bad.
  return canvas.charge_pixels(static_cast<uint64_t>(out.width) * static_cast<uint64_t>(out.height));
}

// Builds a TextRun from reference point 36, character count 44, string offset 48, options 52,
// rectangle 56 to 68 and advances offset 72. Only whether each character code is at or below a
// space is kept.
void text_record(Canvas& canvas, const Record& r, bool wide) {
  metafile::TextRun run;
  run.at = r.point(36);
  const uint64_t count = r.u32(44);
  const uint32_t string_at = r.u32(48), options = r.u32(52), dx_at = r.u32(72);
  // Bounding count by the record size first keeps count * 2 from overflowing; a string that does
  // not fit drops the whole record.
  if (count > r.size() || !r.has(string_at, static_cast<size_t>(count) * (wide ? 2 : 1))) return;
  for (size_t i = 0; i < count; ++i) run.blank.push_back((wide ? r.u16(string_at + 2 * i) : *r.at(string_at + i)) <= ' ');
  run.opaque = options & 2;
  for (int i = 0; i < 4; ++i) run.rect[i] = r.s32(56 + 4 * i);
  const size_t step = options & 0x2000 ? 8 : 4;  // ETO_PDY: x and y advances
  // Advances are optional: a zero offset or an array that does not fit leaves them empty. With
  // 8-byte steps, only the first value of each pair is taken.
  if (dx_at && r.has(dx_at, static_cast<size_t>(count) * step))
    for (size_t i = 0; i < count; ++i) run.advance.push_back(r.s32(dx_at + step * i));
  canvas.text(run);
}

// Field offsets count from the record's type field, so parameters begin at 8 after the type and
// size; unknown types are ignored.
void play_record(Canvas& canvas, uint32_t type, const Record& r) {
  auto& dc = canvas.dc();
  switch (type) {
    case 9: dc.window_ext = r.point(8); break;
    case 10: dc.window_org = r.point(8); break;
    case 11: dc.viewport_ext = r.point(8); break;
    case 12: dc.viewport_org = r.point(8); break;
    // A map mode outside 1 to 8 leaves the previous mode in place.
    case 17: if (r.u32(8) >= 1 && r.u32(8) <= 8) dc.map_mode = r.s32(8); break;
    // Only 2 gives an opaque background; every other value clears it.
    case 18: dc.opaque_background = r.u32(8) == 2; break;
    case 19: dc.winding = r.u32(8) == 2; break;
    case 22: dc.text_align = r.u32(8); break;
    case 24: dc.text = metafile::colour_ref(r.u32(8)); break;
    case 25: dc.background = metafile::colour_ref(r.u32(8)); break;
    case 27: canvas.move_to(r.point(8)); break;
    case 54: canvas.line_to(r.point(8)); break;
    case 15: canvas.set_pixel(r.point(8), metafile::colour_ref(r.u32(16))); break;
    case 30: canvas.intersect_clip(r.s32(8), r.s32(12), r.s32(16), r.s32(20)); break;
    case 33: canvas.save_dc(); break;
    case 34: canvas.restore_dc(r.s32(8)); break;
    case 35: dc.world = xform_at(r, 8); break;
    case 36:
      // The mode follows the six floats. 1 assigns a default-constructed transform, 2 applies the
      // record's matrix before the current one, 3 applies it after, and 4 replaces the current
      // one. Any other mode changes nothing.
      switch (r.u32(32)) {
        case 1: dc.world = {}; break;
        case 2: dc.world = multiply(xform_at(r, 8), dc.world); break;
        case 3: dc.world = multiply(dc.world, xform_at(r, 8)); break;
        case 4: dc.world = xform_at(r, 8); break;
      }
      break;
    case 37: {  // SELECTOBJECT
      const uint32_t index = r.u32(8);
      // High bit set means a stock object indexed by the low 31 bits; otherwise it is a slot in
      // the object table, and a null slot selects nothing.
      if (index & 0x80000000u) canvas.select(stock_object(index & 0x7FFFFFFFu));
      else if (const Object* o = canvas.object(index)) canvas.select(*o);
      break;
    }
    case 40: canvas.delete_object(r.u32(8)); break;
    case 38: case 95: {  // CREATEPEN, EXTCREATEPEN
      // The slot must exist in the table that reset_objects sized from the header's handle count;
      // otherwise the record is dropped.
      Object* slot = canvas.object(r.u32(8));
      if (!slot) break;
      Object o;
      o.kind = Object::PenObject;
      if (type == 38) {
        // Style 5 in the low nibble hides the pen; a negative width is taken as its absolute
        // value.
        o.pen.visible = (r.u32(12) & 0x0F) != 5;
        o.pen.width = std::abs(r.s32(16));
        o.pen.colour = metafile::colour_ref(r.u32(24));
      } else {
        const uint32_t style = r.u32(28);
        // Here the style is at 28, the width at 32 and the colour at 40; style 5 or a value of 1
        // at 36 hides the pen.
        o.pen.visible = (style & 0x0F) != 5 && r.u32(36) != 1;
        o.pen.width = (style & 0x000F0000) ? std::abs(r.s32(32)) : 0;  // geometric pens only have a width
        o.pen.colour = metafile::colour_ref(r.u32(40));
      }
      *slot = o;
      break;
    }
    case 39: {  // CREATEBRUSHINDIRECT
      Object* slot = canvas.object(r.u32(8));
      if (!slot) break;
      Object o;
      o.kind = Object::BrushObject;
      // Style 0 (solid) and style 2 (hatched) take the colour at 16, and hatched also takes the
      // value at 20. Style 1 is hollow. Unknown styles fall back to solid mid gray.
      switch (r.u32(12)) {
        case 0: o.brush = {Brush::Solid, metafile::colour_ref(r.u32(16)), 0}; break;
        case 1: o.brush.kind = Brush::Hollow; break;
        case 2: o.brush = {Brush::Hatched, metafile::colour_ref(r.u32(16)), r.u32(20)}; break;
        default: o.brush = {Brush::Solid, {128, 128, 128}, 0}; break;
      }
      *slot = o;
      break;
    }
    case 93: case 94: {  // pattern brushes: a mid gray
      if (Object* slot = canvas.object(r.u32(8))) {
        *slot = Object{};
        slot->kind = Object::BrushObject;
        slot->brush = {Brush::Solid, {128, 128, 128}, 0};
      }
      break;
    }
    case 82: {  // EXTCREATEFONTINDIRECTW
      if (Object* slot = canvas.object(r.u32(8))) {
        *slot = Object{};
        slot->kind = Object::FontObject;
        // Only the height is kept, as an absolute value, so negative and positive heights size
        // text alike.
        slot->font.height = std::fabs(double(r.s32(12)));
      }
      break;
    }
    case 48: case 49: {  // CREATEPALETTE and the like take a slot
      // The slot is still filled, so a later select or delete finds a defined Other object rather
      // than a stale one.
      if (Object* slot = canvas.object(r.u32(8))) *slot = Object{}, slot->kind = Object::Other;
      break;
    }
    case 45: case 46: case 47: case 55: {  // ARC, CHORD, PIE, ARCTO
      // Types 45 and 55 both draw as a plain arc.
      const auto kind = type == 46 ? Canvas::ArcKind::Chord : type == 47 ? Canvas::ArcKind::Pie : Canvas::ArcKind::Arc;
      // Bounding box from 8 to 20, then the two radial points at 24 and 32.
      canvas.arc(r.s32(8), r.s32(12), r.s32(16), r.s32(20), r.point(24), r.point(32), kind);
      break;
    }
    case 42: canvas.ellipse(r.s32(8), r.s32(12), r.s32(16), r.s32(20)); break;
    case 43: case 44: canvas.rectangle(r.s32(8), r.s32(12), r.s32(16), r.s32(20)); break;
    case 2: case 3: case 4: case 5: case 6: case 85: case 86: case 87: case 88: case 89: {
      const bool small = type >= 85;
      // Subtracting 83 lines the 16-bit types up with the 32-bit ones: 87 becomes 4, a polyline.
      const uint32_t kind = small ? type - 83 : type;  // 2 bezier, 3 polygon, 4 polyline, 5 bezier to, 6 polyline to
      // Point count at 24 and points from 28; a count that does not fit yields an empty ring and
      // the record is skipped.
      Ring ring = points(r, 28, r.u32(24), small);
      if (ring.empty()) break;
      switch (kind) {
        case 2: canvas.polyline(Canvas::flatten_beziers(ring)); break;
        case 3: canvas.polygons({ring}); break;
        case 4: canvas.polyline(ring); break;
        case 5: {
          // The curve starts at the current position, so it is prepended for flattening and the
          // first flattened point is dropped, leaving polyline_to to start from the position
          // itself.
          ring.insert(ring.begin(), dc.position);
          Ring flat = Canvas::flatten_beziers(ring);
          flat.erase(flat.begin());
          canvas.polyline_to(flat);
          break;
        }
        default: canvas.polyline_to(ring); break;
      }
      break;
    }
    case 7: case 8: case 90: case 91: {  // POLYPOLYLINE, POLYPOLYGON (and 16-bit forms)
      // An inconsistent ring table yields no rings, so such a record draws nothing.
      const std::vector<Ring> rings = poly_rings(r, type >= 90);
      if (type == 8 || type == 91) canvas.polygons(rings);
      else
        for (const Ring& ring : rings) canvas.polyline(ring);
      break;
    }
    case 59: canvas.begin_path(); break;
    case 60: canvas.end_path(); break;
    case 61: canvas.close_figure(); break;
    case 62: canvas.fill_path(); break;
    case 63: canvas.stroke_and_fill_path(); break;
    case 64: canvas.stroke_path(); break;
    case 67: case 68: canvas.abort_path(); break;  // SELECTCLIPPATH (no clipping to paths), ABORTPATH
    case 83: case 84: text_record(canvas, r, type == 84); break;
    case 76: case 77: case 114: case 116: {  // BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
      // Destination rectangle at 24 to 36, raster operation at 40, source origin at 44 and 48.
      const double x = r.s32(24), y = r.s32(28), w = r.s32(32), h = r.s32(36);
      const metafile::BlitMode mode{type == 114   ? metafile::BlitMode::AlphaBlend
                                    : type == 116 ? metafile::BlitMode::Transparent
                                                  : metafile::BlitMode::Raster,
                                    r.u32(40)};
      // The value at 88 is the source info block's size (its offset is at 84). When it is zero,
      // only BITBLT paints anything, through pattern_blit.
      if (r.u32(88) == 0) {  // no source bitmap
        if (type == 76) canvas.pattern_blit(x, y, w, h, mode.value);
        break;
      }
      Image dib;
      bool top_down = false;
      if (!record_dib(r, 84, 92, dib, top_down, canvas, type == 114)) break;
      // BITBLT copies the source at the destination size; the other types read the source size at
      // 100 and 104.
      const double sw = type == 76 ? w : r.s32(100), sh = type == 76 ? h : r.s32(104);
      canvas.stretch_bitmap(dib, top_down, r.s32(44), r.s32(48), sw, sh, x, y, w, h, mode);
      break;
    }
    case 81: {  // STRETCHDIBITS
      Image dib;
      bool top_down = false;
      // Any nonzero value at 64 skips the record.
      if (r.u32(64) != 0 || !record_dib(r, 48, 56, dib, top_down, canvas)) break;
      // Source rectangle at 32 to 44, destination corner at 24 and 28, destination size at 72 and
      // 76, raster operation at 68.
      canvas.stretch_bitmap(dib, top_down, r.s32(32), r.s32(36), r.s32(40), r.s32(44), r.s32(24), r.s32(28), r.s32(72),
                            r.s32(76), {metafile::BlitMode::Raster, r.u32(68)});
      break;
    }
    case 80: {  // SETDIBITSTODEVICE
      Image dib;
      bool top_down = false;
      if (r.u32(64) != 0 || !record_dib(r, 48, 56, dib, top_down, canvas)) break;
      // Unscaled copy of the source rectangle at 32 to 44, placed at the point at 24.
      canvas.bitmap_at(dib, top_down, r.s32(32), r.s32(36), r.s32(40), r.s32(44), r.point(24));
      break;
    }
    default: break;  // comments (EMF+ included), clipping regions, palettes, and the rest
  }
}

// Values read_header extracts. The resolution defaults to 96 pixels per inch expressed per
// millimetre (about 3.78), and records holds the offset of the first record after the header.
struct Header {
  int32_t bounds[4] = {0, 0, 0, 0};
  int32_t frame[4] = {0, 0, 0, 0};
  uint16_t handles = 0;
  double px_per_mm_x = 96 / 25.4, px_per_mm_y = 96 / 25.4;
  size_t records = 0;
};

bool read_header(const uint8_t* data, size_t size, Header& h) {
  if (!data || size < kMinHeader) return false;
  const Record r(data, size);
  const uint32_t header_size = r.u32(4);
  // Rejects a wrong type or signature, and a declared header length below 88, past the data, or
  // not a multiple of 4.
  if (r.u32(0) != kHeaderRecord || r.u32(40) != kSignature || header_size < kMinHeader || header_size > size ||
      header_size % 4)
    return false;
  for (int i = 0; i < 4; ++i) h.bounds[i] = r.s32(8 + 4 * i), h.frame[i] = r.s32(24 + 4 * i);
  // The handle count later sizes the canvas's object table.
  h.handles = r.u16(56);
  const double dev_x = r.s32(72), dev_y = r.s32(76);
  double mm_x = r.s32(80), mm_y = r.s32(84);
  // A header of at least 108 bytes may give the device size in micrometres; when both values are
  // positive they replace the millimetre sizes, so 320000 becomes 320 mm.
  if (header_size >= 108 && r.s32(100) > 0 && r.s32(104) > 0) mm_x = r.s32(100) / 1000.0, mm_y = r.s32(104) / 1000.0;
  // Device pixels over millimetres: 1920 px over 508 mm gives about 3.78 px/mm, i.e. 96 dpi. Any
  // non-positive value keeps the default.
  if (dev_x > 0 && dev_y > 0 && mm_x > 0 && mm_y > 0) h.px_per_mm_x = dev_x / mm_x, h.px_per_mm_y = dev_y / mm_y;
  // Playback starts right after the header record, whose length was checked to lie inside the
  // data.
  h.records = header_size;
  return true;
}

}  // namespace

// Runs the full header validation, not just a signature compare.
bool looks_like_emf(const uint8_t* data, size_t size) {
  Header h;
  return read_header(data, size, h);
}

CodecStatus read_emf(const uint8_t* data, size_t size, Image& image) {
  // Cleared first so every failure path leaves an empty image.
  image = Image{};
  Header h;
  if (!read_header(data, size, h)) return CodecStatus::Corrupt;
  try {
    double left = 0, top = 0, width = 0, height = 0, dpi_x = 96, dpi_y = 96;
    // Widened to 64 bits so the corner differences cannot overflow int32.
    const int64_t frame_w = int64_t{h.frame[2]} - h.frame[0], frame_h = int64_t{h.frame[3]} - h.frame[1];
    if (frame_w > 0 && frame_h > 0) {
      // Frame units are hundredths of a millimetre: a frame from 0 to 2540 at 3.78 px/mm spans
      // 25.4 mm, about 96 pixels.
      left = h.frame[0] / 100.0 * h.px_per_mm_x, top = h.frame[1] / 100.0 * h.px_per_mm_y;
      width = frame_w / 100.0 * h.px_per_mm_x, height = frame_h / 100.0 * h.px_per_mm_y;
      dpi_x = h.px_per_mm_x * 25.4, dpi_y = h.px_per_mm_y * 25.4;
    } else {
      // Bounds are inclusive device pixels, hence the +1: bounds from 0 to 99 give 100 pixels.
      left = h.bounds[0], top = h.bounds[1];
      width = double(int64_t{h.bounds[2]} - h.bounds[0] + 1), height = double(int64_t{h.bounds[3]} - h.bounds[1] + 1);
    }
    Image picture;
    if (CodecStatus s = metafile::make_canvas_image(width, height, picture); s != CodecStatus::Ok) return s;
    // Rounded and clamped to 1 to 65535 so an extreme header resolution still fits the field.
    picture.xdpi = static_cast<int32_t>(std::clamp(std::round(dpi_x), 1.0, 65535.0));
    picture.ydpi = static_cast<int32_t>(std::clamp(std::round(dpi_y), 1.0, 65535.0));
    Canvas canvas(picture);
    // Scale 1 with the frame's corner subtracted, so that corner lands at the picture's origin.
    canvas.set_device_to_picture(1, 1, -left, -top);
    canvas.set_device_resolution(h.px_per_mm_x, h.px_per_mm_y);
    canvas.reset_objects(h.handles);
    // at + 8 <= size guarantees that both the type and length fields can be read.
    for (size_t at = h.records; at + 8 <= size;) {
      const Record head(data + at, size - at);
      const uint32_t type = head.u32(0), bytes = head.u32(4);
      // A length below 8, not a multiple of 4, or past the end stops playback like the end record
      // does, keeping what was already drawn.
      if (bytes < 8 || bytes % 4 || bytes > size - at || type == kEndRecord) break;
      // Bounding the view by the record's own length keeps its field reads from running into the
      // next record.
      play_record(canvas, type, Record(data + at, bytes));
      // Checked after every record so that a costly file stops as soon as it passes the budget.
      if (canvas.over_budget()) return CodecStatus::Unsupported;
      at += bytes;
    }
    // The picture is handed over only on success.
    image = std::move(picture);
    return CodecStatus::Ok;
  } catch (const std::bad_alloc&) {
    image = Image{};
    return CodecStatus::NoMemory;
  }
}

CodecStatus read_metafile(const uint8_t* data, size_t size, Image& image) {
  // When the EMF header does not validate, the WMF reader gets the data and decides for itself.
  if (looks_like_emf(data, size)) return read_emf(data, size, image);
  return read_wmf(data, size, image);
}

}  // namespace rp::raster
