/*
 * Implements the rectangle overlap and debug text, and builds paths as a flat list of elements.
 * Each builder appends one element and returns the path so calls can chain. `arc` turns a circular
 * arc into cubic segments of at most a quarter turn each.
 */
#include "vesk/ui/geometry.h"

#include <cmath>

#include "lib/text/debug.h"

namespace vesk_ui {
namespace {

// std::fmax/fmin already prefer the number over a NaN operand.
double larger(double a, double b) { return std::fmax(a, b); }
double smaller(double a, double b) { return std::fmin(a, b); }

}  // namespace

// Takes the larger near edges and the smaller far edges, then lifts each far edge to its near
// edge. For example {0,0,10,10} against {20,0,30,10} gives x0 = 20 and x1 = 10, and x1 becomes 20,
// so the width is 0.
Rect Rect::intersect(const Rect& o) const noexcept {
  Rect r{larger(x0, o.x0), larger(y0, o.y0), smaller(x1, o.x1), smaller(y1, o.y1)};
  r.x1 = larger(r.x1, r.x0);
  r.y1 = larger(r.y1, r.y0);
  return r;
}

std::string Rect::debug() const {
  return "Rect { x0: " + text::debug_float(x0) + ", y0: " + text::debug_float(y0) +
         ", x1: " + text::debug_float(x1) + ", y1: " + text::debug_float(y1) + " }";
}

Path& Path::move_to(double x, double y) {
  els_.push_back({PathEl::Kind::MoveTo, {Point{x, y}, {}, {}}});
  return *this;
}

Path& Path::line_to(double x, double y) {
  els_.push_back({PathEl::Kind::LineTo, {Point{x, y}, {}, {}}});
  return *this;
}

Path& Path::curve_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  els_.push_back({PathEl::Kind::CurveTo, {Point{c1x, c1y}, Point{c2x, c2y}, Point{x, y}}});
  return *this;
}

Path& Path::arc(double cx, double cy, double r, double a0, double a1) {
  const double sweep = a1 - a0;
  // The count is quarter turns rounded up. The 1e-9 keeps an exact multiple, such as a sweep of
  // 2π, at 4 parts when rounding error would make it 5. A zero sweep still gets one part.
  const int parts = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  const double step = sweep / parts;
  // Control-point distance of a cubic that approximates an arc of `step` radians.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  const Point start{cx + r * std::cos(a), cy + r * std::sin(a)};
  // The arc joins any existing subpath with a line to its start point, so callers can chain
  // straight edges and arcs into one outline.
  if (els_.empty()) {
    move_to(start.x, start.y);
  } else {
    line_to(start.x, start.y);
  }
  for (int i = 0; i < parts; ++i) {
    const double b = a + step;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // Each control point lies along the circle's tangent (-sin, cos) at its end, k·r away,
    // backwards at the far end.
    curve_to(cx + r * (ca - k * sa), cy + r * (sa + k * ca), cx + r * (cb + k * sb),
             cy + r * (sb - k * cb), cx + r * cb, cy + r * sb);
    a = b;
  }
  return *this;
}

Path& Path::close() {
  els_.push_back({PathEl::Kind::Close, {}});
  return *this;
}

}  // namespace vesk_ui
