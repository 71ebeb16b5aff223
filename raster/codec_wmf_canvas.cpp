/*
 * Turns the drawing calls of the metafile players into pixels of a 24-bit picture. A Canvas holds
 * the current device-context state in dc_, a stack of saved states, the object table and a path of
 * logical figures. Each drawing call maps logical points through to_device. Between begin_path and
 * a fill or stroke of the path, the points go to the path; otherwise they are rasterised at once,
 * by fill_device (a scanline fill), by stroke_device (a pixel walk or filled pieces) or by blit.
 * Every rasterising step is charged to one budget, and once it is exceeded over_budget makes each
 * later call return early. The free functions size the picture and read packed bitmaps through an
 * in-memory bitmap file.
 */
#include "raster/codec_wmf_canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/codec_bmp.h"

namespace rp::raster::metafile {
namespace {

// Deepest SaveDC nesting kept; deeper saves are refused (as a device context refuses them when
// out of memory), which bounds the state stack.
constexpr size_t kMaxSavedStates = 1024;
// Work a metafile may cost: a fixed part and a part that grows with the picture, in units of
// about the time one pixel takes to write. Finding and sorting where one edge crosses one row
// costs some tens of them, a point of a shape (transformed, made an edge, sorted) a few.
constexpr uint64_t kBaseBudget = uint64_t{1} << 26;
// A 1000 x 1000 picture gets 2^26 + 16 * 1,000,000 = 83,108,864 units in all.
constexpr uint64_t kBudgetPerPixel = 16;
// Charged once for each scanline, for each active edge plus one, so even an empty row costs
// something.
constexpr uint64_t kCostPerCrossing = 32;
constexpr uint64_t kCostPerPoint = 16;
// Most points one fill or one path may hold (about 160 MB of edges); a shape beyond it is
// not drawn, and a wide line is filled in pieces of at most this many points.
constexpr size_t kMaxShapePoints = size_t{1} << 22;

// Rings and points holding NaN or infinity are dropped with this test before they reach integer
// casts, which are undefined for such values.
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Pixel index whose centre is the first at or after `v` (centre of pixel i is i + 0.5),
// clamped to [lo, hi].
int32_t first_centre(double v, int32_t lo, int32_t hi) {
  // For v = 2.0, ceil(1.5) = 2 (centre 2.5); for v = 2.6, ceil(2.1) = 3 (centre 3.5).
  const double c = std::ceil(v - 0.5);
  // Written as !(c > lo) so that a NaN also yields lo.
  if (!(c > lo)) return lo;
  if (c > hi) return hi;
  return static_cast<int32_t>(c);
}

// n points evenly spaced by angle on the ellipse inscribed in the box, starting at its right end;
// the angle grows, which on a y-down page runs clockwise.
Ring ellipse_ring(double l, double t, double r, double b, size_t n) {
  Ring ring(n);
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  for (size_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    ring[i] = {cx + rx * std::cos(a), cy + ry * std::sin(a)};
  }
  return ring;
}

}  // namespace

Canvas::Canvas(Image& image) : image_(image) {
  // Every byte 255 is white in each channel, the background the players expect.
  std::fill(image_.bits.begin(), image_.bits.end(), uint8_t{255});
  budget_ = kBaseBudget + kBudgetPerPixel * static_cast<uint64_t>(image_.width) * static_cast<uint64_t>(image_.height);
}

bool Canvas::charge(uint64_t units) {
  // spent_ keeps growing even when a charge fails, so over_budget stays true from then on and
  // later calls stop early.
  spent_ += units;
  return spent_ <= budget_;
}

bool Canvas::add_object(const Object& o) {
  // The lowest slot of kind None is reused first, so a slot freed by delete_object is the next one
  // taken.
  for (Object& slot : objects_)
    if (slot.kind == Object::None) {
      slot = o;
      return true;
    }
  return false;
}

void Canvas::select(const Object& o) {
  switch (o.kind) {
    // Copies the pen, brush or font into the state, so deleting the table entry later leaves the
    // selected values in use; other kinds change nothing.
    case Object::PenObject: dc_.pen = o.pen; break;
    case Object::BrushObject: dc_.brush = o.brush; break;
    case Object::FontObject: dc_.font = o.font; break;
    default: break;
  }
}

void Canvas::delete_object(size_t i) {
  // Resets the slot to kind None, which marks it free; an index past the table is ignored.
  if (i < objects_.size()) objects_[i] = Object{};
}

bool Canvas::save_dc() {
  // Refusing here keeps saved_ to at most kMaxSavedStates entries.
  if (saved_.size() >= kMaxSavedStates) return false;
  saved_.push_back(dc_);
  return true;
}

void Canvas::restore_dc(int32_t which) {
  const int64_t depth = static_cast<int64_t>(saved_.size());
  // With 3 saved states, which = -1 gives target 2 (the latest) and which = 2 gives target 1;
  // which = 0 gives -1 and is ignored.
  const int64_t target = which < 0 ? depth + which : int64_t{which} - 1;  // index of the state to restore
  if (target < 0 || target >= depth) return;
  dc_ = saved_[static_cast<size_t>(target)];
  // The restored state and every state saved after it leave the stack.
  saved_.resize(static_cast<size_t>(target));
}

Point Canvas::to_device(Point p) const {
  const Xform& w = dc_.world;
  // The world transform is applied first, then the window-to-viewport mapping, then the picture
  // offset and scale.
  const double wx = w.m11 * p.x + w.m21 * p.y + w.dx;
  const double wy = w.m12 * p.x + w.m22 * p.y + w.dy;
  double fx = 1, fy = 1;
  switch (dc_.map_mode) {
    case kMapText: break;
    case kMapIsotropic:
    case kMapAnisotropic: {
      // A zero window extent keeps a factor of 1 instead of dividing by zero.
      fx = dc_.window_ext.x != 0 ? dc_.viewport_ext.x / dc_.window_ext.x : 1;
      fy = dc_.window_ext.y != 0 ? dc_.viewport_ext.y / dc_.window_ext.y : 1;
      if (dc_.map_mode == kMapIsotropic) {
        // Isotropic mode uses the smaller magnitude on both axes and keeps each sign: fx = 2, fy =
        // -3 become 2 and -2.
        const double m = std::min(std::fabs(fx), std::fabs(fy));
        fx = std::copysign(m, fx), fy = std::copysign(m, fy);
      }
      break;
    }
    default: {
      // Millimetres per logical unit for the metric and English modes: 0.1 mm, 0.01 mm, 0.01 inch,
      // 0.001 inch and a twip (1/1440 inch).
      static constexpr double kMillimetres[] = {0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
      // Unknown modes are clamped into the table: 0 reads as LoMetric, 9 as Twips. In LoMetric at
      // 96/25.4 px/mm, 100 units are 10 mm, about 37.8 device pixels.
      const double mm = kMillimetres[std::clamp(dc_.map_mode, int32_t{kMapLoMetric}, int32_t{kMapTwips}) - kMapLoMetric];
      // y is negated because in these modes y grows upwards.
      fx = mm * pxmm_x_, fy = -mm * pxmm_y_;
    }
  }
  const double dx = (wx - dc_.window_org.x) * fx + dc_.viewport_org.x;
  const double dy = (wy - dc_.window_org.y) * fy + dc_.viewport_org.y;
  // Maps device pixels to picture pixels with the frame scale and offset the player set.
  return {sx_ * dx + ox_, sy_ * dy + oy_};
}

double Canvas::device_scale_x() const {
  // The length of the image of one logical x unit; pen widths and text advances are scaled by it.
  const Point a = to_device({0, 0}), b = to_device({1, 0});
  return std::hypot(b.x - a.x, b.y - a.y);
}

double Canvas::device_scale_y() const {
  const Point a = to_device({0, 0}), b = to_device({0, 1});
  return std::hypot(b.x - a.x, b.y - a.y);
}

Ring Canvas::device_ring(const Ring& logical) const {
  Ring out;
  out.reserve(logical.size());
  for (const Point& p : logical) out.push_back(to_device(p));
  return out;
}

void Canvas::put(int32_t x, int32_t y, Colour c) {
  // Pixels outside the picture are dropped before the row pointer is formed.
  if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
  if (dc_.clip) {
    const auto& k = *dc_.clip;
    // The clip is tested at the pixel centre, half-open on the right and bottom, as the fill
    // samples centres.
    if (x + 0.5 < k[0] || x + 0.5 >= k[2] || y + 0.5 < k[1] || y + 0.5 >= k[3]) return;
  }
  uint8_t* p = image_.top_row(y) + 3 * static_cast<size_t>(x);
  // The picture stores each pixel as blue, green, red.
  p[0] = c.b, p[1] = c.g, p[2] = c.r;
}

void Canvas::span(int32_t y, int32_t x0, int32_t x1, const Brush& brush) {
  if (y < 0 || y >= image_.height) return;
  // x1 is inclusive, so the last column is width - 1.
  x0 = std::max(x0, 0), x1 = std::min(x1, image_.width - 1);
  if (dc_.clip) {
    const auto& k = *dc_.clip;
    if (y + 0.5 < k[1] || y + 0.5 >= k[3]) return;
    // Keeps only the columns whose centres lie in [k[0], k[2]), matching put; an empty clip (k[0]
    // > k[2]) leaves x1 < x0.
    x0 = std::max(x0, first_centre(k[0], 0, image_.width));
    x1 = std::min(x1, first_centre(k[2], 0, image_.width) - 1);
  }
  // Charges one unit for each pixel of the span.
  if (x1 < x0 || !charge(static_cast<uint64_t>(x1 - x0) + 1)) return;
  uint8_t* p = image_.top_row(y) + 3 * static_cast<size_t>(x0);
  for (int32_t x = x0; x <= x1; ++x, p += 3) {
    Colour c = brush.colour;
    if (brush.kind == Brush::Hatched) {
      bool on = false;
      // Each pattern repeats every 8 pixels: 0 marks rows, 1 columns, 2 and 3 the two diagonals, 4
      // rows and columns, any other value both diagonals.
      switch (brush.hatch) {
        case 0: on = (y & 7) == 4; break;
        case 1: on = (x & 7) == 4; break;
        case 2: on = ((x - y) & 7) == 0; break;
        case 3: on = ((x + y) & 7) == 0; break;
        case 4: on = (y & 7) == 4 || (x & 7) == 4; break;
        default: on = ((x - y) & 7) == 0 || ((x + y) & 7) == 0; break;
      }
      // With a transparent background the gaps of a hatch keep what is already there; with an
      // opaque one they get the background colour.
      if (!on && !dc_.opaque_background) continue;
      if (!on) c = dc_.background;
    }
    p[0] = c.b, p[1] = c.g, p[2] = c.r;
  }
}

void Canvas::fill_device(const std::vector<Ring>& rings, bool winding, const Brush& brush) {
  // A hollow brush fills nothing and is not charged.
  if (brush.kind == Brush::Hollow || over_budget()) return;
  struct Edge {
    double y0, y1, x0, slope;
    int dir;
  };
  size_t total = 0;
  for (const Ring& ring : rings) total += ring.size();
  // A shape beyond kMaxShapePoints is not drawn at all, before any edge is allocated.
  if (total > kMaxShapePoints) return;
  std::vector<Edge> edges;
  edges.reserve(total);
  double top = INFINITY, bottom = -INFINITY;
  for (const Ring& ring : rings) {
    // Rings of fewer than three points or with a non-finite point are skipped, while the other
    // rings are still filled.
    if (ring.size() < 3 || !std::all_of(ring.begin(), ring.end(), finite)) continue;
    if (!charge(ring.size() * kCostPerPoint)) return;
    for (size_t i = 0; i < ring.size(); ++i) {
      Point a = ring[i], b = ring[(i + 1) % ring.size()];
      // Horizontal edges never cross a row centre, so they are left out.
      if (a.y == b.y) continue;
      int dir = 1;
      // Each edge is stored running downwards; dir keeps its original direction (+1 when it ran
      // down) for the winding count.
      if (a.y > b.y) std::swap(a, b), dir = -1;
      edges.push_back({a.y, b.y, a.x, (b.x - a.x) / (b.y - a.y), dir});
      top = std::min(top, a.y), bottom = std::max(bottom, b.y);
    }
  }
  if (edges.empty()) return;
  // Sorted by top so that edges become active in order as the rows advance.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  // Rows whose centres lie in [top, bottom), clamped to the picture.
  const int32_t y_first = first_centre(top, 0, image_.height);
  const int32_t y_end = first_centre(bottom, 0, image_.height);
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> crossings;
  size_t next = 0;
  for (int32_t y = y_first; y < y_end; ++y) {
    const double cy = y + 0.5;
    // An edge covers the centres y0 <= cy < y1, so a vertex shared by two edges is counted once.
    std::erase_if(active, [cy](const Edge* e) { return e->y1 <= cy; });
    for (; next < edges.size() && edges[next].y0 <= cy; ++next)
      if (edges[next].y1 > cy) active.push_back(&edges[next]);
    // Charged before the crossings are found, so a shape with many edges stops as soon as the
    // budget is spent.
    if (!charge((active.size() + 1) * kCostPerCrossing)) return;
    crossings.clear();
    // Where the edge crosses the row centre, paired with its direction.
    for (const Edge* e : active) crossings.emplace_back(e->x0 + (cy - e->y0) * e->slope, e->dir);
    std::sort(crossings.begin(), crossings.end());
    int count = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      // Winding fills where the running sum of directions is not zero; alternate fills where an
      // odd number of crossings lie to the left.
      count = winding ? count + crossings[i].second : count ^ 1;
      if (count == 0) continue;
      // The span covers the columns whose centres lie between the two crossings: from 1.2 to 4.0
      // that is columns 1 to 3.
      const int32_t x0 = first_centre(crossings[i].first, 0, image_.width);
      const int32_t x1 = first_centre(crossings[i + 1].first, 0, image_.width) - 1;
      span(y, x0, x1, brush);
    }
  }
}

// Draws a one-pixel line by a Bresenham walk between the floored end points.
void Canvas::thin_line(Point a, Point b, Colour c) {
  if (!finite(a) || !finite(b)) return;
  // Clip the segment to a little more than the picture first, so that its length is bounded.
  const double lo_x = -2, lo_y = -2, hi_x = image_.width + 2.0, hi_y = image_.height + 2.0;
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  // Liang–Barsky clipping: for each side of the box, p is the rate the segment moves outwards and
  // q the room left at t = 0.
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - lo_x, hi_x - a.x, a.y - lo_y, hi_y - a.y};
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to a side lies wholly outside it when q < 0.
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return;
  // When the end point was not clipped away, it is left out; a clipped end lies outside the
  // picture, and the walk then runs one step further to reach it.
  const bool end_inside = t1 >= 1;
  const int64_t x0 = static_cast<int64_t>(std::floor(a.x + t0 * dx)), y0 = static_cast<int64_t>(std::floor(a.y + t0 * dy));
  const int64_t x1 = static_cast<int64_t>(std::floor(a.x + t1 * dx)), y1 = static_cast<int64_t>(std::floor(a.y + t1 * dy));
  const int64_t ax = std::llabs(x1 - x0), ay = std::llabs(y1 - y0);
  const int64_t n = std::max(ax, ay);
  // One unit for each step of the walk, charged before it starts.
  if (!charge(static_cast<uint64_t>(n) + 1)) return;
  const int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
  // From (0,0) to (3,1): ax = 3, ay = 1, err = 2, and the walk puts (0,0), (1,0), (2,1), leaving
  // out (3,1).
  int64_t x = x0, y = y0, err = ax - ay;
  // The last point is left out, as a line drawn to a point ends before it.
  for (int64_t i = 0; i < n + (end_inside ? 0 : 1); ++i) {
    put(static_cast<int32_t>(x), static_cast<int32_t>(y), c);
    const int64_t e2 = 2 * err;
    if (e2 > -ay) err -= ay, x += sx;
    if (e2 < ax) err += ax, y += sy;
  }
}

void Canvas::stroke_device(const Ring& pts, bool closed) {
  if (!dc_.pen.visible || pts.empty() || over_budget()) return;
  // The pen width in device pixels, measured along x.
  const double width = dc_.pen.width * device_scale_x();
  const size_t segments = closed ? pts.size() : pts.size() - 1;
  // Written with ! so that a NaN width also gives thin lines.
  if (!(width > 1.5)) {
    for (size_t i = 0; i < segments; ++i) thin_line(pts[i], pts[(i + 1) % pts.size()], dc_.pen.colour);
    return;
  }
  // A wide pen: a quadrilateral along each segment and a disc at each point, filled together
  // (in pieces of a bounded size: the pieces are opaque, so their union is the same).
  const double half = std::min(width, 4.0 * (image_.width + image_.height)) / 2;
  // The half width is capped at twice the picture's width plus height. Disc points grow with the
  // half width, from 8 up to 64.
  const size_t steps = static_cast<size_t>(std::clamp(half, 8.0, 64.0));
  Brush ink;
  ink.colour = dc_.pen.colour;
  std::vector<Ring> shape;
  size_t held = 0;
  // Each piece is charged and, if the charge fails, dropped; the loops below then stop on
  // over_budget.
  auto add = [&](Ring ring) {
    if (!charge(ring.size() * kCostPerPoint)) return;
    // One orientation for every piece, so that overlapping pieces add up under the winding rule.
    double area = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point& a = ring[i];
      const Point& b = ring[(i + 1) % ring.size()];
      area += a.x * b.y - b.x * a.y;
    }
    // The shoelace sum gives twice the signed area; negative rings are reversed so that all pieces
    // run the same way and overlaps add up under the winding rule instead of cancelling.
    if (area < 0) std::reverse(ring.begin(), ring.end());
    held += ring.size();
    shape.push_back(std::move(ring));
    // Flushes before the next piece, a disc of steps points or a quadrilateral of 4, could pass
    // kMaxShapePoints.
    if (held + steps + 4 > kMaxShapePoints) fill_device(shape, true, ink), shape.clear(), held = 0;
  };
  for (size_t i = 0; i < segments && !over_budget(); ++i) {
    const Point a = pts[i], b = pts[(i + 1) % pts.size()];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // Zero-length or non-finite segments get no quadrilateral; their points still get discs.
    if (!(len > 0) || !std::isfinite(len)) continue;
    // The segment's normal, scaled to half the width.
    const double nx = -(b.y - a.y) / len * half, ny = (b.x - a.x) / len * half;
    add({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}});
  }
  // A disc at every point rounds the joins and both ends of the line.
  for (size_t i = 0; i < pts.size() && !over_budget(); ++i)
    add(ellipse_ring(pts[i].x - half, pts[i].y - half, pts[i].x + half, pts[i].y + half, steps));
  fill_device(shape, true, ink);
}

void Canvas::path_add(const Ring& points, bool closed) {
  // Points beyond the path's total limit, or past the budget, are silently left out of the path.
  if (!charge(points.size()) || path_points_ + points.size() > kMaxShapePoints) return;
  path_points_ += points.size();
  path_.push_back({points, closed});
}

void Canvas::draw_rings(const std::vector<Ring>& rings, bool fill, bool stroke, bool closed) {
  std::vector<Ring> device;
  for (const Ring& r : rings) device.push_back(device_ring(r));
  // Filled with the state's fill mode and brush before the outline, so the outline lies on top.
  if (fill) fill_device(device, dc_.winding, dc_.brush);
  if (stroke)
    for (const Ring& r : device) stroke_device(r, closed);
}

void Canvas::polygons(const std::vector<Ring>& rings) {
  if (over_budget()) return;
  // Inside a path bracket each ring becomes a closed figure and nothing is drawn.
  if (in_path_) {
    for (const Ring& r : rings) path_add(r, true);
    return;
  }
  draw_rings(rings, true, true, true);
}

void Canvas::polyline(const Ring& points) {
  if (over_budget() || points.size() < 2) return;
  // An open figure of its own in the path.
  if (in_path_) return path_add(points, false);
  draw_rings({points}, false, true, false);
}

void Canvas::polyline_to(const Ring& points) {
  if (points.empty()) return;
  // Continues the last open figure; after a closed figure or on an empty path a new figure is
  // started through polyline, beginning at the current position.
  if (in_path_ && !path_.empty() && !path_.back().closed) {
    if (charge(points.size()) && path_points_ + points.size() <= kMaxShapePoints) {
      path_points_ += points.size();
      path_.back().points.insert(path_.back().points.end(), points.begin(), points.end());
    }
  } else {
    // Outside a path the line starts at the current position.
    Ring all{dc_.position};
    all.insert(all.end(), points.begin(), points.end());
    polyline(all);
  }
  // The current position moves to the last point even when the points were not added.
  dc_.position = points.back();
}

void Canvas::move_to(Point p) {
  dc_.position = p;
  // Starts a one-point open figure, which line_to and polyline_to then extend.
  if (in_path_) path_add({p}, false);
}

void Canvas::line_to(Point p) { polyline_to({p}); }

void Canvas::rectangle(double l, double t, double r, double b) {
  if (over_budget()) return;
  const Ring ring{{l, t}, {r, t}, {r, b}, {l, b}};
  if (in_path_) return path_add(ring, true);
  const Ring device = device_ring(ring);
  // A rectangle is always filled with the alternate rule; its single ring gives the same result
  // either way.
  fill_device({device}, false, dc_.brush);
  if (dc_.pen.visible && !(dc_.pen.width * device_scale_x() > 1.5)) {
    // A one-pixel outline lies on the first and last covered column and row.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point& p : device) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    // The outline runs on the first and last covered column and row: for a box from 1 to 4 the
    // fill covers columns 1 to 3, and the lines run on 1 and 3.
    stroke_device({{x0, y0}, {x1 - 1, y0}, {x1 - 1, y1 - 1}, {x0, y1 - 1}}, true);
  } else {
    stroke_device(device, true);
  }
}

void Canvas::ellipse(double l, double t, double r, double b) {
  if (over_budget()) return;
  const Point a = to_device({l, t}), c = to_device({r, b});
  const double radius = std::max(std::fabs(c.x - a.x), std::fabs(c.y - a.y)) / 2;
  // About three points per device pixel of radius, 16 to 1024: a radius of 100 gives 300 points; a
  // non-finite radius gives 16.
  const size_t n = static_cast<size_t>(std::clamp(std::isfinite(radius) ? 3 * radius : 16.0, 16.0, 1024.0));
  const Ring ring = ellipse_ring(l, t, r, b, n);
  if (in_path_) return path_add(ring, true);
  draw_rings({ring}, true, true, true);
}

void Canvas::arc(double l, double t, double r, double b, Point start, Point end, ArcKind kind) {
  if (over_budget()) return;
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
  // Scaling by rx and ry gives the parameter angle at which the ray from the centre through the
  // point meets the ellipse.
  const double from = std::atan2((start.y - cy) * rx, (start.x - cx) * ry);
  double to = std::atan2((end.y - cy) * rx, (end.x - cx) * ry);
  // Counterclockwise on a page whose y grows downwards: the angle falls.
  if (to >= from) to -= 2 * std::numbers::pi;
  const Point a = to_device({l, t}), c = to_device({r, b});
  const double radius = std::max(std::fabs(c.x - a.x), std::fabs(c.y - a.y)) / 2;
  const double whole = std::clamp(std::isfinite(radius) ? 3 * radius : 16.0, 16.0, 1024.0);
  // The sweep lies in (0, 2π], so equal start and end give the whole ellipse. With radius 100 (300
  // points for a full turn), a quarter arc gets ceil(75) + 1 = 76 segments.
  const size_t n = static_cast<size_t>(std::ceil(whole * (from - to) / (2 * std::numbers::pi))) + 1;
  Ring ring;
  for (size_t i = 0; i <= n; ++i) {
    const double angle = from + (to - from) * static_cast<double>(i) / static_cast<double>(n);
    ring.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
  }
  if (kind == ArcKind::Arc) return polyline(ring);
  // A chord is closed by the polygon's last edge; a pie adds the centre, so the polygon runs
  // through it.
  if (kind == ArcKind::Pie) ring.push_back({cx, cy});
  polygons({ring});
}

void Canvas::set_pixel(Point p, Colour c) {
  const Point d = to_device(p);
  // The pixel containing the device point gets the colour, one unit charged.
  if (finite(d) && charge(1)) put(static_cast<int32_t>(std::floor(d.x)), static_cast<int32_t>(std::floor(d.y)), c);
}

void Canvas::intersect_clip(double l, double t, double r, double b) {
  const Point a = to_device({l, t}), c = to_device({r, b});
  // The clip is the device rectangle spanned by the two transformed corners.
  std::array<double, 4> k = {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
  if (dc_.clip) {
    const auto& o = *dc_.clip;
    // Intersections only shrink the clip; an empty result (left above right) hides everything
    // until a saved state is restored.
    k = {std::max(k[0], o[0]), std::max(k[1], o[1]), std::min(k[2], o[2]), std::min(k[3], o[3])};
  }
  dc_.clip = k;
}

void Canvas::text(const TextRun& run) {
  if (over_budget()) return;
  if (run.opaque) {
    const Brush saved = dc_.brush;
    // The opaque rectangle is filled with the background colour before the characters.
    dc_.brush = Brush{Brush::Solid, dc_.background, 0};
    fill_device({device_ring({{run.rect[0], run.rect[1]}, {run.rect[2], run.rect[1]}, {run.rect[2], run.rect[3]},
                              {run.rect[0], run.rect[3]}})},
                false, dc_.brush);
    dc_.brush = saved;
  }
  // Alignment bit 0 asks for the current position to be used and moved.
  const bool update = run.update_position || (dc_.text_align & 1);
  const Point at = to_device(update ? dc_.position : run.at);
  if (!finite(at) || run.blank.empty()) return;
  const double sx = device_scale_x();
  // A font height of 0 draws 16-pixel characters.
  const double height = dc_.font.height > 0 ? dc_.font.height * device_scale_y() : 16.0;
  if (!std::isfinite(height) || !std::isfinite(sx)) return;
  // Each character is half the height wide unless the run gives an advance for it.
  std::vector<double> widths(run.blank.size(), height / 2);
  for (size_t i = 0; i < widths.size() && i < run.advance.size(); ++i) widths[i] = std::fabs(run.advance[i]) * sx;
  double total = 0;
  for (double w : widths) total += w;
  double x = at.x;
  // Bits 1 and 2 choose the horizontal alignment: 2 puts the reference point at the right end, 6
  // at the middle.
  switch (dc_.text_align & 6) {
    case 2: x -= total; break;  // right
    case 6: x -= total / 2; break;  // centre
    default: break;
  }
  double top = at.y;
  switch (dc_.text_align & 24) {
    case 8: top -= height; break;  // bottom
    // The baseline is taken as 0.8 of the height below the top.
    case 24: top -= 0.8 * height; break;  // baseline
    default: break;
  }
  std::vector<Ring> boxes;
  for (size_t i = 0; i < widths.size(); x += widths[i], ++i) {
    if (run.blank[i]) continue;
    // For a 16-pixel height and an 8-pixel advance at x = 0, top = 0, the box runs from x 0.8 to
    // 7.2 and y 4.8 to 14.4.
    const double l = x + 0.1 * widths[i], r = x + 0.9 * widths[i], t = top + 0.3 * height, b = top + 0.9 * height;
    boxes.push_back({{l, t}, {r, t}, {r, b}, {l, b}});
  }
  Brush ink;
  ink.colour = dc_.text;
  fill_device(boxes, true, ink);
  // The position moves by the run's width converted back to logical x units.
  if (update && sx > 0) dc_.position.x += total / sx;
}

void Canvas::blit(const Image& source, bool top_down, double sx, double sy, double sw, double sh, Point a, Point b,
                  BlitMode mode) {
  // Non-finite corners or a source rectangle below one pixel draw nothing.
  if (!finite(a) || !finite(b) || !(std::fabs(sw) >= 1) || !(std::fabs(sh) >= 1)) return;
  const int32_t x_first = first_centre(std::min(a.x, b.x), 0, image_.width);
  const int32_t x_end = first_centre(std::max(a.x, b.x), 0, image_.width);
  const int32_t y_first = first_centre(std::min(a.y, b.y), 0, image_.height);
  const int32_t y_end = first_centre(std::max(a.y, b.y), 0, image_.height);
  if (x_end <= x_first || y_end <= y_first) return;
  // One unit for each covered destination pixel, charged before sampling.
  if (!charge(static_cast<uint64_t>(x_end - x_first) * static_cast<uint64_t>(y_end - y_first))) return;
  // Byte 2 of a raster operation selects its operation; other kinds use 0xCC, a plain copy.
  const uint32_t op = mode.kind == BlitMode::Raster ? (mode.value >> 16) & 0xFF : 0xCC;
  // For a blend, byte 2 is the constant alpha and bit 0 of byte 3 asks for per-pixel alpha, which
  // only a 32-bit source has.
  const int constant_alpha = static_cast<int>(mode.value >> 16 & 0xFF);
  const bool pixel_alpha = (mode.value >> 24 & 1) && source.bpp == 32;
  const Colour transparent = colour_ref(mode.value);
  for (int32_t y = y_first; y < y_end; ++y) {
    // v is the fraction of the way from a to b at this row's centre; when b lies above a, rows are
    // sampled from a's side, which mirrors the bitmap.
    const double v = (y + 0.5 - a.y) / (b.y - a.y);
    // Row of the source rectangle counted from its top.
    const double down = std::floor(v * sh);
    // For a bottom-up source with sy = 0 and sh = 10, the top destination row (down = 0) reads row
    // 9 from the bottom, the top of the rectangle.
    const double from_bottom = top_down ? source.height - 1 - (sy + down) : sy + sh - 1 - down;
    if (!(from_bottom >= 0 && from_bottom < source.height)) continue;
    for (int32_t x = x_first; x < x_end; ++x) {
      const double u = (x + 0.5 - a.x) / (b.x - a.x);
      // Nearest-pixel sampling; columns outside the source leave the picture pixel as it was.
      const double col = sx + std::floor(u * sw);
      if (!(col >= 0 && col < source.width)) continue;
      const Rgbq s = pixel_at(source, static_cast<int32_t>(col), static_cast<int32_t>(from_bottom));
      Colour c{s.r, s.g, s.b};
      if (mode.kind == BlitMode::Transparent && c.r == transparent.r && c.g == transparent.g && c.b == transparent.b)
        continue;
      if (mode.kind == BlitMode::AlphaBlend) {
        // Premultiplied source (or one scaled by the constant alpha here): s * k + d * (1 - a * k).
        const uint8_t* d = image_.top_row(y) + 3 * static_cast<size_t>(x);
        // With a constant of 128 and no pixel alpha, source 200 over destination 100 gives 100 +
        // 49 = 149.
        const int a = pixel_alpha ? s.reserved * constant_alpha / 255 : constant_alpha;
        auto mix = [&](int sv, int dv) {
          return static_cast<uint8_t>(std::min(255, sv * constant_alpha / 255 + dv * (255 - a) / 255));
        };
        c = {mix(s.r, d[2]), mix(s.g, d[1]), mix(s.b, d[0])};
      } else if (op != 0xCC) {
        const uint8_t* d = image_.top_row(y) + 3 * static_cast<size_t>(x);
        const Colour dst{d[2], d[1], d[0]};
        auto apply = [&](auto f) { c = {static_cast<uint8_t>(f(c.r, dst.r)), static_cast<uint8_t>(f(c.g, dst.g)),
                                        static_cast<uint8_t>(f(c.b, dst.b))}; };
        switch (op) {
          // The copy-with-and, copy-with-or, copy-with-xor and inverted-copy operations; any other
          // code copies.
          case 0x88: apply([](int s1, int d1) { return s1 & d1; }); break;
          case 0xEE: apply([](int s1, int d1) { return s1 | d1; }); break;
          case 0x66: apply([](int s1, int d1) { return s1 ^ d1; }); break;
          case 0x33: apply([](int s1, int) { return 255 - s1; }); break;
          default: break;
        }
      }
      put(x, y, c);
    }
  }
}

void Canvas::stretch_bitmap(const Image& source, bool top_down, double sx, double sy, double sw, double sh, double dx,
                            double dy, double dw, double dh, BlitMode mode) {
  if (over_budget()) return;
  // The two corners of the logical rectangle are mapped, so the drawing follows every transform.
  blit(source, top_down, sx, sy, sw, sh, to_device({dx, dy}), to_device({dx + dw, dy + dh}), mode);
}

void Canvas::bitmap_at(const Image& source, bool top_down, double sx, double sy, double sw, double sh, Point dest) {
  if (over_budget()) return;
  const Point a = to_device(dest);
  // One source pixel covers one device pixel, scaled only by the picture scale, not by the window
  // mapping.
  blit(source, top_down, sx, sy, sw, sh, a, {a.x + sw * sx_, a.y + sh * sy_}, BlitMode{});
}

void Canvas::pattern_blit(double l, double t, double w, double h, uint32_t rop) {
  if (over_budget()) return;
  const Point a = to_device({l, t}), b = to_device({l + w, t + h});
  if (!finite(a) || !finite(b)) return;
  // Only pattern copy (the current brush), blackness and whiteness are drawn; other operations are
  // ignored.
  const uint32_t op = (rop >> 16) & 0xFF;
  Brush brush;
  switch (op) {
    case 0xF0: brush = dc_.brush; break;
    case 0x00: brush.colour = {0, 0, 0}; break;
    case 0xFF: brush.colour = {255, 255, 255}; break;
    default: return;
  }
  fill_device({{{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}}}, false, brush);
}

void Canvas::begin_path() {
  // Any earlier unfinished path is discarded.
  path_.clear(), path_points_ = 0;
  in_path_ = true;
}

void Canvas::close_figure() {
  // Later points go to a new figure, because polyline_to only extends an open one.
  if (in_path_ && !path_.empty()) path_.back().closed = true;
}

void Canvas::fill_path() {
  std::vector<Ring> rings;
  for (const Figure& f : path_) rings.push_back(f.points);
  in_path_ = false;
  // Every figure is filled as a closed ring with the state's fill mode; no outline is drawn.
  draw_rings(rings, true, false, true);
  path_.clear(), path_points_ = 0;
}

void Canvas::stroke_path() {
  in_path_ = false;
  // Each figure is stroked with its own closed flag.
  for (const Figure& f : path_) draw_rings({f.points}, false, true, f.closed);
  path_.clear(), path_points_ = 0;
}

void Canvas::stroke_and_fill_path() {
  std::vector<Ring> rings;
  for (const Figure& f : path_) rings.push_back(f.points);
  in_path_ = false;
  // The fill comes first so that the outlines, drawn here always closed, lie over it.
  draw_rings(rings, true, false, true);
  for (const Figure& f : path_) draw_rings({f.points}, false, true, true);
  path_.clear(), path_points_ = 0;
}

Ring Canvas::flatten_beziers(const Ring& points) {
  Ring out;
  if (points.empty()) return out;
  out.push_back(points[0]);
  constexpr int kSteps = 8;
  // Each curve starts at the previous end point; 7 points give two curves and 1 + 16 = 17 points.
  // Fewer than three points left over are dropped.
  for (size_t i = 1; i + 2 < points.size(); i += 3) {
    const Point p0 = points[i - 1], p1 = points[i], p2 = points[i + 1], p3 = points[i + 2];
    for (int s = 1; s <= kSteps; ++s) {
      const double t = static_cast<double>(s) / kSteps, u = 1 - t;
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
  }
  return out;
}

size_t dib_info_size(const uint8_t* dib, size_t size) {
  ByteReader r(dib, size);
  // The first field of a packed bitmap is the size of its info header.
  const uint32_t header = r.le32();
  if (!r.ok()) return 0;
  // The 12-byte header: 16-bit width, height and planes, then the bit count; its colour entries
  // are 3 bytes each, so an 8-bit one takes 12 + 768 = 780 bytes.
  if (header == 12) {
    r.skip(6);
    const uint16_t bpp = r.le16();
    const size_t colours = bpp <= 8 ? size_t{1} << bpp : 0;
    return r.ok() ? 12 + 3 * colours : 0;
  }
  if (header < 16 || header > 4096) return 0;
  // Skips the width, height and planes to the bit count at byte 14, then reads the compression at
  // 16 and, after three more fields, the used-colour count at 32.
  r.skip(10);
  const uint16_t bpp = r.le16();
  const uint32_t compression = header >= 20 ? r.le32() : 0;
  r.skip(12);
  const uint32_t used = header >= 36 ? r.le32() : 0;
  if (!r.ok()) return 0;
  if (bpp > 32 || used > 65536) return 0;
  // A used-colour count replaces the default of 2^bpp entries; an 8-bit bitmap with a 40-byte
  // header and no count takes 40 + 1024 = 1064 bytes.
  size_t colours = used ? used : (bpp <= 8 ? size_t{1} << bpp : 0);
  // Bit-field masks follow a 40-byte header: three (12 bytes) for compression 3, four (16 bytes)
  // for compression 6.
  size_t masks = header == 40 && compression == 3 ? 12 : header == 40 && compression == 6 ? 16 : 0;
  return header + masks + 4 * colours;
}

bool decode_dib(const uint8_t* info, size_t info_size, const uint8_t* bits, size_t bits_size, Image& out,
                bool& top_down, bool alpha) {
  // Bounds both inputs before building the in-memory file.
  if (!info || info_size < 12 || !bits || info_size > (size_t{1} << 20) || bits_size > kMaxImageBytes + 4096)
    return false;
  // A bitmap file in memory: its header, then the info block and the pixel rows.
  std::vector<uint8_t> file;
  file.reserve(14 + info_size + bits_size);
  file.push_back('B'), file.push_back('M');
  // The 14-byte file header: total size, a reserved zero, and the offset of the pixel rows just
  // past the info block.
  put_le32(file, static_cast<uint32_t>(14 + info_size + bits_size));
  put_le32(file, 0);
  put_le32(file, static_cast<uint32_t>(14 + info_size));
  file.insert(file.end(), info, info + info_size);
  // A plain 32-bit bitmap read with alpha: its header becomes one with bit masks, alpha last.
  if (alpha && info_size == 40 && info[14] == 32 && info[15] == 0 && info[16] == 0 && info[17] == 0 && info[18] == 0 &&
      info[19] == 0) {
    // A 32-bit bitmap with compression 0: the header size becomes 56 and the compression 3, four
    // masks follow, the fourth naming the top byte as alpha.
    file[14] = 56;
    file[14 + 16] = 3;  // bit fields
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put_le32(file, mask);
    const uint32_t at = static_cast<uint32_t>(file.size());
    // The pixel rows now start 16 bytes later, so the offset at bytes 10 to 13 is rewritten.
    for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<uint8_t>(at >> (8 * i));
  }
  file.insert(file.end(), bits, bits + bits_size);
  ByteReader r(info, info_size);
  const uint32_t header = r.le32();
  int32_t height = 0;
  // The 12-byte header stores a 16-bit height at byte 6, the others a 32-bit one at byte 8.
  if (header == 12) r.skip(2), height = static_cast<int16_t>(r.le16());
  else r.skip(4), height = static_cast<int32_t>(r.le32());
  // A negative height marks rows stored from the top.
  top_down = height < 0;
  // Success needs both a successful read and a valid picture.
  return read_bmp(file.data(), file.size(), out) == CodecStatus::Ok && out.valid();
}

CodecStatus make_canvas_image(double w, double h, Image& image) {
  const double rw = std::round(w), rh = std::round(h);
  // Written with ! so that NaN sizes are refused too; a frame of 0.4 pixels rounds to 0 and is
  // refused.
  if (!(rw >= 1 && rh >= 1)) return CodecStatus::BadSize;
  // Each side is capped at 2^24 before make_image is reached.
  if (rw > 1 << 24 || rh > 1 << 24) return CodecStatus::BadSize;
  return make_image(image, static_cast<uint64_t>(rw), static_cast<uint64_t>(rh), 24);
}

}  // namespace rp::raster::metafile
