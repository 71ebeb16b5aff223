/*
 * Renders a Windows metafile into a picture. read_header checks the optional placeable header and
 * the standard header, walk steps through the length-prefixed records, and play_record turns each
 * record into calls on a metafile::Canvas. read_wmf first fixes the picture size and the window
 * that maps logical units onto it, then plays every record. The canvas holds the device-context
 * state, the object table and a budget checked after each record. Parameters are read through
 * Params, which yields 0 for words past a record's end, so a short record draws with zeros instead
 * of reading beyond it.
 */
#include "raster/codec_wmf.h"

#include <cmath>
#include <new>
#include <vector>

#include "raster/codec_wmf_canvas.h"

namespace rp::raster {
namespace {

using metafile::Brush;
using metafile::Canvas;
using metafile::Object;
using metafile::Point;
using metafile::Ring;

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// The parameter words of one record: 16-bit little-endian values after the record's
// function; anything asked past the end reads 0 and marks the record short.
class Params {
 public:
  Params(const uint8_t* p, size_t bytes) : p_(p), bytes_(bytes) {}
  size_t bytes() const { return bytes_; }
  const uint8_t* at(size_t byte) const { return p_ + byte; }
  bool has(size_t words) const { return words * 2 <= bytes_; }
  uint16_t u(size_t i) const { return has(i + 1) ? static_cast<uint16_t>(p_[2 * i] | p_[2 * i + 1] << 8) : 0; }
  int16_t s(size_t i) const { return static_cast<int16_t>(u(i)); }
  // Low word first: u32(3) takes word 3 as the low half and word 4 as the high half.
  uint32_t u32(size_t i) const { return u(i) | uint32_t{u(i + 1)} << 16; }

 private:
  const uint8_t* p_;
  size_t bytes_;
};

Ring points_at(const Params& p, size_t first, size_t count) {
  Ring ring;
  // All or nothing: when the record lacks the 2*count words, the ring comes back empty rather than
  // partial.
  if (!p.has(first + 2 * count)) return ring;
  ring.reserve(count);
  for (size_t i = 0; i < count; ++i) ring.push_back({double(p.s(first + 2 * i)), double(p.s(first + 2 * i + 1))});
  return ring;
}

Object pen_object(const Params& p) {
  Object o;
  o.kind = Object::PenObject;
  // A low style nibble of 5 makes the pen invisible; word 2 is not read, and the colour comes from
  // words 3 and 4.
  o.pen.visible = (p.u(0) & 0x0F) != 5;
  o.pen.width = std::abs(p.s(1));
  o.pen.colour = metafile::colour_ref(p.u32(3));
  return o;
}

Object brush_object(uint16_t style, uint32_t colour, uint16_t hatch) {
  Object o;
  o.kind = Object::BrushObject;
  // Style 2 keeps `hatch` as its hatch style; only styles 0 and 2 take the colour.
  switch (style) {
    case 0: o.brush = {Brush::Solid, metafile::colour_ref(colour), 0}; break;
    case 1: o.brush.kind = Brush::Hollow; break;
    case 2: o.brush = {Brush::Hatched, metafile::colour_ref(colour), hatch}; break;
    default: o.brush = {Brush::Solid, {128, 128, 128}, 0}; break;  // pattern brushes
  }
  return o;
}

// Decodes the packed bitmap that ends a bitmap record, from byte `at` of its parameters.
bool record_dib(const Params& p, size_t at, Image& out, bool& top_down, Canvas& canvas) {
  // Fails when no bytes remain after `at`, when the info size is 0 or runs past the data, or when
  // decoding fails; the decoded area is then charged to the canvas, and a false answer there drops
  // the record too.
  if (at >= p.bytes()) return false;
  const uint8_t* dib = p.at(at);
  const size_t size = p.bytes() - at;
  const size_t info = metafile::dib_info_size(dib, size);
  if (!info || info > size) return false;
  if (!metafile::decode_dib(dib, info, dib + info, size - info, out, top_down)) return false;
  return canvas.charge_pixels(static_cast<uint64_t>(out.width) * static_cast<uint64_t>(out.height));
}

void text_record(Canvas& canvas, const Params& p, bool extended) {
  metafile::TextRun run;
  size_t count = 0, string_at = 0;
  if (extended) {
    run.at = {double(p.s(1)), double(p.s(0))};
    count = p.u(2);
    const uint16_t options = p.u(3);
    string_at = 4;
    // Option bits 2 and 4 put a four-word rectangle before the string; bit 2 also makes the run
    // opaque.
    if (options & 6) {
      run.opaque = options & 2;
      for (int i = 0; i < 4; ++i) run.rect[i] = p.s(4 + i);
      string_at = 8;
    }
  } else {
    count = p.u(0);
    string_at = 1;
    // The string is padded to whole words, then y and x follow: count 5 fills words 1 to 3, so y
    // is word 4 and x word 5.
    const size_t after = string_at + (count + 1) / 2;
    run.at = {double(p.s(after + 1)), double(p.s(after))};
  }
  // A string that runs past the record drops the whole run.
  if (!p.has(string_at + (count + 1) / 2)) return;
  const uint8_t* chars = p.at(2 * string_at);
  // Only which characters are blanks (space or control) is kept, not the characters themselves.
  for (size_t i = 0; i < count; ++i) run.blank.push_back(chars[i] <= ' ');
  const size_t dx_at = string_at + (count + 1) / 2;
  // Per-character advances follow the string in the extended form and are used only when all
  // `count` of them are present.
  if (extended && p.has(dx_at + count))
    for (size_t i = 0; i < count; ++i) run.advance.push_back(p.s(dx_at + i));
  canvas.text(run);
}

void play_record(Canvas& canvas, uint16_t function, const Params& p) {
  auto& dc = canvas.dc();
  // Points are read with y at the lower word and x at the next, as in MOVETO: word 0 is y, word 1
  // is x.
  switch (function) {
    case 0x0106: dc.winding = p.u(0) == 2; break;                      // SETPOLYFILLMODE
    case 0x0102: dc.opaque_background = p.u(0) == 2; break;            // SETBKMODE
    case 0x0201: dc.background = metafile::colour_ref(p.u32(0)); break;  // SETBKCOLOR
    case 0x0209: dc.text = metafile::colour_ref(p.u32(0)); break;        // SETTEXTCOLOR
    case 0x012E: dc.text_align = p.u(0); break;                          // SETTEXTALIGN
    case 0x020B: dc.window_org = {double(p.s(1)), double(p.s(0))}; break;  // SETWINDOWORG
    case 0x020C: dc.window_ext = {double(p.s(1)), double(p.s(0))}; break;  // SETWINDOWEXT
    case 0x020F: dc.window_org.x += p.s(1), dc.window_org.y += p.s(0); break;  // OFFSETWINDOWORG
    case 0x0410:                                                               // SCALEWINDOWEXT
      // Words from 0 up are y denominator, y numerator, x denominator, x numerator; a zero
      // denominator leaves the extent alone. Extent 1000 with x numerator 1 and denominator 2
      // becomes 500.
      if (p.s(2) != 0 && p.s(0) != 0)
        dc.window_ext = {dc.window_ext.x * p.s(3) / p.s(2), dc.window_ext.y * p.s(1) / p.s(0)};
      break;
    case 0x0214: canvas.move_to({double(p.s(1)), double(p.s(0))}); break;  // MOVETO
    case 0x0213: canvas.line_to({double(p.s(1)), double(p.s(0))}); break;  // LINETO
    case 0x0324:                                                            // POLYGON
    case 0x0325: {                                                          // POLYLINE
      const Ring ring = points_at(p, 1, p.u(0));
      if (function == 0x0324) canvas.polygons({ring});
      else canvas.polyline(ring);
      break;
    }
    case 0x0538: {  // POLYPOLYGON
      const size_t polys = p.u(0);
      if (!p.has(1 + polys)) break;
      std::vector<Ring> rings;
      size_t at = 1 + polys;
      for (size_t i = 0; i < polys; ++i) {
        const size_t n = p.u(1 + i);
        if (!p.has(at + 2 * n)) return;
        rings.push_back(points_at(p, at, n));
        at += 2 * n;
      }
      canvas.polygons(rings);
      break;
    }
    case 0x041B:  // RECTANGLE
    case 0x061C:  // ROUNDRECT (corners not rounded)
    case 0x0418: {  // ELLIPSE
      // ROUNDRECT's first two words are the corner size and are skipped; the edges follow as
      // bottom, right, top, left.
      const size_t k = function == 0x061C ? 2 : 0;
      const double b = p.s(k), r = p.s(k + 1), t = p.s(k + 2), l = p.s(k + 3);
      if (function == 0x0418) canvas.ellipse(l, t, r, b);
      else canvas.rectangle(l, t, r, b);
      break;
    }
    case 0x0817:  // ARC
    case 0x0830:  // CHORD
    case 0x081A: {  // PIE
      const auto kind = function == 0x0817   ? Canvas::ArcKind::Arc
                        : function == 0x0830 ? Canvas::ArcKind::Chord
                                             : Canvas::ArcKind::Pie;
      // Words 7 to 4 are the box left, top, right and bottom; words 3 and 2 are the start point
      // and words 1 and 0 the end point, x before y.
      canvas.arc(p.s(7), p.s(6), p.s(5), p.s(4), {double(p.s(3)), double(p.s(2))}, {double(p.s(1)), double(p.s(0))},
                 kind);
      break;
    }
    // Colour in words 0 and 1, then y and x.
    case 0x041F: canvas.set_pixel({double(p.s(3)), double(p.s(2))}, metafile::colour_ref(p.u32(0))); break;
    case 0x02FA: canvas.add_object(pen_object(p)); break;
    case 0x02FC: canvas.add_object(brush_object(p.u(0), p.u32(1), p.u(3))); break;
    case 0x02FB: {  // CREATEFONTINDIRECT
      Object o;
      o.kind = Object::FontObject;
      o.font.height = std::abs(p.s(0));
      canvas.add_object(o);
      break;
    }
    // Pattern brushes become the mid-gray solid brush of brush_object.
    case 0x0142:  // DIBCREATEPATTERNBRUSH
    case 0x01F9:  // CREATEPATTERNBRUSH
      canvas.add_object(brush_object(3, 0, 0));
      break;
    // Every object-creating record adds a slot, even those that draw nothing, so the slot numbers
    // used by SELECTOBJECT and DELETEOBJECT stay in step with the file.
    case 0x00F7:  // CREATEPALETTE
    case 0x06FF: {  // CREATEREGION
      Object o;
      o.kind = Object::Other;
      canvas.add_object(o);
      break;
    }
    case 0x012D:  // SELECTOBJECT
      // An index with no object in its slot is ignored.
      if (const Object* o = canvas.object(p.u(0))) canvas.select(*o);
      break;
    case 0x01F0: canvas.delete_object(p.u(0)); break;
    case 0x001E: canvas.save_dc(); break;
    case 0x0127: canvas.restore_dc(p.s(0)); break;
    case 0x0416: canvas.intersect_clip(p.s(3), p.s(2), p.s(1), p.s(0)); break;
    case 0x0521: text_record(canvas, p, false); break;
    case 0x0A32: text_record(canvas, p, true); break;
    case 0x061D: canvas.pattern_blit(p.s(5), p.s(4), p.s(3), p.s(2), p.u32(0)); break;  // PATBLT
    case 0x0F43: {  // STRETCHDIB
      Image dib;
      bool top_down = false;
      // The bitmap starts at byte 22, after the two-word raster operation, word 2 and eight
      // coordinate words; any word 2 other than 0 skips the record.
      if (p.u(2) != 0 || !record_dib(p, 22, dib, top_down, canvas)) break;
      canvas.stretch_bitmap(dib, top_down, p.s(6), p.s(5), p.s(4), p.s(3), p.s(10), p.s(9), p.s(8), p.s(7), {metafile::BlitMode::Raster, p.u32(0)});
      break;
    }
    case 0x0B41:  // DIBSTRETCHBLT
    case 0x0940: {  // DIBBITBLT
      const bool stretch = function == 0x0B41;
      // The high byte of the function is taken as the word count of the bitmap-less form:
      // DIBBITBLT 0x0940 gives 9 words, 18 bytes; any other length means a bitmap follows.
      if (p.bytes() == (size_t{function} >> 8) * 2) {  // no bitmap: a pattern operation
        const size_t k = stretch ? 7 : 5;  // destination height, width, y, x
        canvas.pattern_blit(p.s(k + 3), p.s(k + 2), p.s(k + 1), p.s(k), p.u32(0));
        break;
      }
      Image dib;
      bool top_down = false;
      // The bitmap follows the ten operation and coordinate words of DIBSTRETCHBLT (byte 20) or
      // the eight of DIBBITBLT (byte 16).
      if (!record_dib(p, stretch ? 20 : 16, dib, top_down, canvas)) break;
      // The unstretched copy passes the source width and height (words 5 and 4) as the destination
      // size too.
      if (stretch)
        canvas.stretch_bitmap(dib, top_down, p.s(5), p.s(4), p.s(3), p.s(2), p.s(9), p.s(8), p.s(7), p.s(6), {metafile::BlitMode::Raster, p.u32(0)});
      else
        canvas.stretch_bitmap(dib, top_down, p.s(3), p.s(2), p.s(5), p.s(4), p.s(7), p.s(6), p.s(5), p.s(4), {metafile::BlitMode::Raster, p.u32(0)});
      break;
    }
    case 0x0D33: {  // SETDIBTODEV
      Image dib;
      bool top_down = false;
      // Word 0 must be 0; the bitmap starts at byte 18, after nine words, and goes to the
      // destination point in words 8 and 7.
      if (p.u(0) != 0 || !record_dib(p, 18, dib, top_down, canvas)) break;
      canvas.bitmap_at(dib, top_down, p.s(4), p.s(3), p.s(6), p.s(5), {double(p.s(8)), double(p.s(7))});
      break;
    }
    default: break;  // map mode, viewport, escapes and what else draws nothing here
  }
}

struct Header {
  size_t records = 0;  // offset of the first record
  // Object-table size from the header, handed to reset_objects.
  uint16_t objects = 0;
  bool placeable = false;
  int16_t box[4] = {0, 0, 0, 0};  // left, top, right, bottom
  // Logical units per inch from the placeable header; read_wmf takes 0 as 96.
  uint16_t inch = 0;
};

bool read_header(const uint8_t* data, size_t size, Header& h) {
  ByteReader r(data, size);
  // A placeable header is 22 bytes: key, a 2-byte handle, the box, units per inch, then 6 bytes
  // skipped; without the key, reading restarts at byte 0.
  if (r.le32() == kPlaceableKey) {
    h.placeable = true;
    r.skip(2);
    for (int16_t& v : h.box) v = static_cast<int16_t>(r.le16());
    h.inch = r.le16();
    r.skip(6);
  } else {
    r.seek(0);
  }
  const size_t at = r.pos();
  const uint16_t type = r.le16(), words = r.le16(), version = r.le16();
  r.skip(4);
  h.objects = r.le16();
  r.skip(6);
  // A file too short for either header shows up only here, through ok(). The standard header is 9
  // words, 18 bytes, so records begin 18 bytes after its start.
  if (!r.ok() || (type != 1 && type != 2) || words != 9 || (version != 0x100 && version != 0x300)) return false;
  h.records = at + 18;
  return true;
}

// Walks the records from `at`: calls f(function, params) for each whole record until the end
// record or the first record that does not fit.
template <class F>
void walk(const uint8_t* data, size_t size, size_t at, F&& f) {
  // The size field counts 16-bit words and includes the 6-byte head; it is widened to 64 bits so
  // doubling cannot wrap. Size 5 gives 10 bytes, 4 of them parameters.
  while (at + 6 <= size) {
    ByteReader r(data + at, size - at);
    const uint64_t bytes = uint64_t{r.le32()} * 2;
    const uint16_t function = r.le16();
    if (bytes < 6 || bytes > size - at) return;
    // Function 0 is the end record; f answering false also stops the walk.
    if (function == 0 || !f(function, Params(data + at + 6, static_cast<size_t>(bytes - 6)))) return;
    at += static_cast<size_t>(bytes);
  }
}

}  // namespace

bool looks_like_wmf(const uint8_t* data, size_t size) {
  Header h;
  return data && read_header(data, size, h);
}

CodecStatus read_wmf(const uint8_t* data, size_t size, Image& image) {
  // Cleared first so every early return leaves an empty image.
  image = Image{};
  Header h;
  if (!data || !read_header(data, size, h)) return CodecStatus::Corrupt;
  try {
    double left = 0, top = 0, units_x = 0, units_y = 0, width = 0, height = 0;
    if (h.placeable) {
      // The box may come in either corner order. Its size in logical units is scaled to 96 pixels
      // an inch: a box 1440 units wide at 1440 units an inch gives 96 pixels.
      left = std::min(h.box[0], h.box[2]), top = std::min(h.box[1], h.box[3]);
      units_x = std::abs(h.box[2] - h.box[0]), units_y = std::abs(h.box[3] - h.box[1]);
      const double per_inch = h.inch ? h.inch : 96;
      width = units_x * 96 / per_inch, height = units_y * 96 / per_inch;
    } else {
      // A plain metafile: its first window extent, in pixels, with the origin set before it.
      bool found = false;
      walk(data, size, h.records, [&](uint16_t function, const Params& p) {
        // An origin set after the first extent is not seen, since the walk stops at that extent.
        if (function == 0x020B) left = p.s(1), top = p.s(0);
        if (function == 0x020C) units_x = p.s(1), units_y = p.s(0), found = true;
        return !found;
      });
      if (!found) return CodecStatus::Unsupported;
      // One logical unit becomes one pixel.
      width = std::fabs(units_x), height = std::fabs(units_y);
    }
    Image picture;
    if (CodecStatus s = metafile::make_canvas_image(width, height, picture); s != CodecStatus::Ok) return s;
    Canvas canvas(picture);
    auto& dc = canvas.dc();
    // The anisotropic mapping stretches the window over the whole picture, so the logical box
    // fills it in both directions.
    dc.map_mode = metafile::kMapAnisotropic;
    dc.window_org = {left, top};
    dc.window_ext = {units_x, units_y};
    dc.viewport_ext = {double(picture.width), double(picture.height)};
    canvas.reset_objects(h.objects);
    // Playback stops after the first record that leaves the canvas over budget, and the partial
    // picture is then discarded as Unsupported.
    walk(data, size, h.records, [&](uint16_t function, const Params& p) {
      play_record(canvas, function, p);
      return !canvas.over_budget();
    });
    if (canvas.over_budget()) return CodecStatus::Unsupported;
    image = std::move(picture);
    return CodecStatus::Ok;
  } catch (const std::bad_alloc&) {
    image = Image{};
    return CodecStatus::NoMemory;
  }
}

}  // namespace rp::raster
