#pragma once
// 2D geometry of the drawing layer: points, rectangles (x0, y0, x1, y1), affine transforms and
// the shapes a scene fills, strokes and clips with. Lengths are logical pixels, 64-bit floats.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk_ui {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  static constexpr Rect from_origin_size(double x, double y, double w, double h) {
    return {x, y, x + w, y + h};
  }
  constexpr double width() const noexcept { return x1 - x0; }
  constexpr double height() const noexcept { return y1 - y0; }
  constexpr Point center() const noexcept { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
  constexpr bool is_zero() const noexcept { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
  // Left and top edges inside, right and bottom edges outside.
  constexpr bool contains(Point p) const noexcept { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  // The overlap of two rectangles; a NaN edge yields to the other rectangle's edge, and an
  // empty overlap has zero width or height (never negative).
  Rect intersect(const Rect& other) const noexcept;
  constexpr double area() const noexcept { return width() * height(); }
  Rect inset(double d) const noexcept { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
  bool operator==(const Rect&) const = default;
  std::string debug() const;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }

  // (this * other): `other` applies first, then this.
  constexpr Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  constexpr Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  bool operator==(const Affine&) const = default;
};

struct RoundedRect {
  Rect rect;
  double radius = 0;  // clamped to half the shorter side when drawn
  bool operator==(const RoundedRect&) const = default;
};

struct Circle {
  Point center;
  double radius = 0;
  bool operator==(const Circle&) const = default;
};

// A path of straight and curved segments; several subpaths are allowed.
struct PathEl {
  enum class Kind : std::uint8_t { MoveTo, LineTo, CurveTo, Close };
  Kind kind = Kind::MoveTo;
  std::array<Point, 3> p{};
  bool operator==(const PathEl&) const = default;
};

class Path {
 public:
  Path& move_to(double x, double y);
  Path& line_to(double x, double y);
  Path& curve_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
  // An arc of the circle (cx, cy, r) from angle a0 to a1 (radians, clockwise on screen), as
  // cubic segments; starts with a line from the current point (or a move when the path is empty).
  Path& arc(double cx, double cy, double r, double a0, double a1);
  Path& close();
  const std::vector<PathEl>& elements() const noexcept { return els_; }
  bool empty() const noexcept { return els_.empty(); }
  bool operator==(const Path&) const = default;

 private:
  std::vector<PathEl> els_;
};

using Shape = std::variant<Rect, RoundedRect, Circle, Path>;

}  // namespace vesk_ui
