// The drawing surface both metafile players (Windows metafiles and enhanced metafiles) draw
// on: a 24-bit picture on white, the graphics state of a device context (pen, brush, font,
// colours, modes, the window, viewport and world transforms, a clip rectangle, a path), the
// object table, and a small rasteriser.
//
// Coordinates go logical -> world transform -> window/viewport mapping -> device pixels ->
// picture pixels (an offset and scale the player sets from the file's frame). Shapes are
// filled by sampling pixel centres, so a rectangle from (l, t) to (r, b) covers the columns
// l to r - 1 and the rows t to b - 1, as the drawing records mean; a one-pixel pen is drawn
// with a line walk that leaves out the last point.
//
// What is drawn only approximately: dashed pens are solid, pattern brushes are a mid gray,
// round rectangles are rectangles, text is drawn as one
// box a character in the text colour (there are no fonts), raster operations other than
// copy, and, or, xor, not-source, blackness, whiteness and pattern copy are copies. Bitmaps
// are sampled at the nearest pixel; alpha blends and transparent-colour blits are drawn.
//
// Every piece of work is charged to a budget fixed from the picture size; a metafile that
// would exceed it (a million huge polygons, say) makes the player stop and fail, so no input
// takes more than a bounded time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/codec_common.h"

namespace rp::raster::metafile {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
};
inline Colour colour_ref(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

struct Point {
  double x = 0, y = 0;
};
using Ring = std::vector<Point>;

struct Pen {
  bool visible = true;
  double width = 0;  // logical units; 0 or 1 device pixel or less: a one-pixel line
  Colour colour{};
};

struct Brush {
  enum Kind { Solid, Hollow, Hatched } kind = Solid;
  Colour colour{255, 255, 255};
  uint32_t hatch = 0;
};

struct Font {
  double height = 0;  // logical units (magnitude of the record's height); 0: the default
};

// An entry of the object table.
struct Object {
  enum Kind { None, PenObject, BrushObject, FontObject, Other } kind = None;
  Pen pen;
  Brush brush;
  Font font;
};

// How a bitmap's pixels meet the picture: through a raster operation, an alpha blend (the
// blend function's constant alpha and, when it says so, each pixel's premultiplied alpha), or
// as a copy that leaves out one transparent colour.
struct BlitMode {
  enum Kind { Raster, AlphaBlend, Transparent } kind = Raster;
  uint32_t value = 0x00CC0020;  // raster operation, blend function, or colour reference
};

struct Xform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

enum MapMode : int32_t {
  kMapText = 1, kMapLoMetric, kMapHiMetric, kMapLoEnglish, kMapHiEnglish, kMapTwips, kMapIsotropic, kMapAnisotropic
};

struct DcState {
  Pen pen;
  Brush brush;
  Font font;
  Colour text{0, 0, 0};
  Colour background{255, 255, 255};
  bool opaque_background = true;
  bool winding = false;  // polygon fill mode: false alternate (even-odd), true winding
  uint32_t text_align = 0;
  int32_t map_mode = kMapText;
  Point window_org{}, window_ext{1, 1}, viewport_org{}, viewport_ext{1, 1};
  Xform world{};
  Point position{};
  std::optional<std::array<double, 4>> clip;  // device pixels l, t, r, b
};

// Text records, reduced to what the boxes need.
struct TextRun {
  Point at{};                       // logical reference point
  std::vector<bool> blank;          // one per character: true for a space or control
  std::vector<double> advance;      // logical advances, empty: from the font height
  bool opaque = false;              // fill `rect` with the background first
  bool update_position = false;     // TA_UPDATECP given by the record (emf) or alignment
  double rect[4] = {0, 0, 0, 0};    // logical l, t, r, b
};

class Canvas {
 public:
  // `image` must be a 24-bit picture; the canvas paints it white.
  explicit Canvas(Image& image);

  DcState& dc() { return dc_; }
  // Picture pixel = scale * device pixel + offset.
  void set_device_to_picture(double sx, double sy, double ox, double oy) { sx_ = sx, sy_ = sy, ox_ = ox, oy_ = oy; }
  // Pixels per millimetre of the reference device (for the metric and English map modes).
  void set_device_resolution(double px_per_mm_x, double px_per_mm_y) { pxmm_x_ = px_per_mm_x, pxmm_y_ = px_per_mm_y; }

  bool over_budget() const { return spent_ > budget_; }

  // The object table: a fixed number of slots.
  void reset_objects(size_t count) { objects_.assign(count, Object{}); }
  size_t object_count() const { return objects_.size(); }
  Object* object(size_t i) { return i < objects_.size() ? &objects_[i] : nullptr; }
  // Puts an object in the lowest free slot (the Windows metafile rule); false when full.
  bool add_object(const Object& o);
  void select(const Object& o);
  void delete_object(size_t i);

  bool save_dc();
  void restore_dc(int32_t which);  // negative: relative, positive: absolute

  void intersect_clip(double l, double t, double r, double b);  // logical

  // Drawing, in logical coordinates. Inside a path bracket the outlines go to the path.
  void polygons(const std::vector<Ring>& rings);
  void polyline(const Ring& points);
  void line_to(Point p);
  void move_to(Point p);
  // Lines or curves from the current position through the points (which it then ends at).
  void polyline_to(const Ring& points);
  void rectangle(double l, double t, double r, double b);
  void ellipse(double l, double t, double r, double b);
  // A part of the ellipse in the box, counterclockwise (as seen on the page) from where the
  // line from its centre to `start` meets it to where the one to `end` does: an open arc, a
  // chord (closed by a straight line) or a pie (closed through the centre).
  enum class ArcKind { Arc, Chord, Pie };
  void arc(double l, double t, double r, double b, Point start, Point end, ArcKind kind);
  void set_pixel(Point p, Colour c);
  void text(const TextRun& run);
  // Draws `source` (any depth) from its rectangle (x, y from the bottom-left corner, as
  // device-independent bitmaps count) into the logical destination rectangle.
  void stretch_bitmap(const Image& source, bool top_down, double sx, double sy, double sw, double sh, double dx,
                      double dy, double dw, double dh, BlitMode mode);
  // Draws a bitmap at its own size at a logical point.
  void bitmap_at(const Image& source, bool top_down, double sx, double sy, double sw, double sh, Point dest);
  // Charges the decoding of a bitmap of that many pixels; false when over budget.
  bool charge_pixels(uint64_t pixels) { return charge(pixels); }
  // Fills a logical rectangle by a raster operation without source (pattern, black, white).
  void pattern_blit(double l, double t, double w, double h, uint32_t rop);

  void begin_path();
  void end_path() { in_path_ = false; }
  void close_figure();
  void fill_path();
  void stroke_path();
  void stroke_and_fill_path();
  void abort_path() { path_.clear(), path_points_ = 0, in_path_ = false; }

  // Bezier curves become polylines of a few steps a curve: first point then three a curve.
  static Ring flatten_beziers(const Ring& points);

 private:
  Point to_device(Point p) const;
  double device_scale_x() const;
  double device_scale_y() const;
  void fill_device(const std::vector<Ring>& rings, bool winding, const Brush& brush);
  void stroke_device(const Ring& device_points, bool closed);
  void thin_line(Point a, Point b, Colour c);
  void span(int32_t y, int32_t x0, int32_t x1, const Brush& brush);
  void put(int32_t x, int32_t y, Colour c);
  bool charge(uint64_t units);
  Ring device_ring(const Ring& logical) const;
  void draw_rings(const std::vector<Ring>& rings, bool fill, bool stroke, bool closed);
  void blit(const Image& source, bool top_down, double sx, double sy, double sw, double sh, Point a, Point b,
            BlitMode mode);
  struct Figure {
    Ring points;
    bool closed = false;
  };
  void path_add(const Ring& points, bool closed);

  Image& image_;
  DcState dc_;
  std::vector<DcState> saved_;
  std::vector<Object> objects_;
  double sx_ = 1, sy_ = 1, ox_ = 0, oy_ = 0;
  double pxmm_x_ = 96 / 25.4, pxmm_y_ = 96 / 25.4;
  uint64_t budget_ = 0, spent_ = 0;
  bool in_path_ = false;
  std::vector<Figure> path_;  // logical points
  size_t path_points_ = 0;
};

// Makes a picture from a device-independent bitmap as metafiles store it: the info header and
// colour table in `info`, the pixel rows in `bits`. Fails (false) for anything unreadable.
// With `alpha`, a 32-bit bitmap without masks keeps its fourth byte as alpha.
// `top_down` tells whether the stored rows ran from the top (the source rectangle of a
// bitmap record then counts from the top-left corner instead of the bottom-left).
bool decode_dib(const uint8_t* info, size_t info_size, const uint8_t* bits, size_t bits_size, Image& out,
                bool& top_down, bool alpha = false);
// The size of the info header and colour table at the start of a packed bitmap (0: unusable).
size_t dib_info_size(const uint8_t* dib, size_t size);

// Picture size for a frame of `w` x `h` picture pixels: rounds, refuses (BadSize) anything
// below one pixel or beyond what a picture may hold, before anything is allocated.
CodecStatus make_canvas_image(double w, double h, Image& image);

}  // namespace rp::raster::metafile
