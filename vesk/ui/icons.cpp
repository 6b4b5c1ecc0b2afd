/*
 * Defines the icon set as code. Small helpers build paths in the 24 × 24 design box, `icon_glyph`
 * assembles each numbered glyph's list of strokes, and `draw_icon` scales that glyph to the
 * requested square and strokes each path into the scene. The number list and the switch in
 * `icon_glyph` must be kept in step.
 */
#include "vesk/ui/icons.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "vesk/ui/scene.h"

namespace vesk_ui {
namespace {

// Ascending, one entry per case of `icon_glyph`; a new glyph needs both a case and an entry here.
constexpr std::array<std::uint32_t, 21> kNumbers = {7,  9,  11, 19, 26, 27, 38, 42, 57, 58, 59,
                                                    60, 62, 63, 64, 67, 69, 73, 74, 78, 95};

Path line(double x0, double y0, double x1, double y1) {
  Path p;
  p.move_to(x0, y0).line_to(x1, y1);
  return p;
}

// The first point starts the subpath and the rest join it by lines. An empty list gives an empty
// path.
Path polyline(std::initializer_list<Point> pts, bool closed = false) {
  Path p;
  bool first = true;
  for (Point q : pts) {
    if (first) {
      p.move_to(q.x, q.y);
      first = false;
    } else {
      p.line_to(q.x, q.y);
    }
  }
  if (closed) p.close();
  return p;
}

// A full turn from angle 0 becomes four quarter-turn cubics. Since the path is empty, the arc
// begins with a move.
Path circle(double cx, double cy, double r) {
  Path p;
  p.arc(cx, cy, r, 0, 2 * M_PI).close();
  return p;
}

// Each corner is a quarter arc, and y grows downwards, so -π/2 to 0 is the top-right corner. Every
// arc starts where the preceding line ended, so the line it adds to its start point has zero
// length.
Path rounded_rect(double x0, double y0, double x1, double y1, double r) {
  Path p;
  p.move_to(x0 + r, y0)
      .line_to(x1 - r, y0)
      .arc(x1 - r, y0 + r, r, -M_PI / 2, 0)
      .line_to(x1, y1 - r)
      .arc(x1 - r, y1 - r, r, 0, M_PI / 2)
      .line_to(x0 + r, y1)
      .arc(x0 + r, y1 - r, r, M_PI / 2, M_PI)
      .line_to(x0, y0 + r)
      .arc(x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2)
      .close();
  return p;
}

// A dot drawn as a zero-length stroke (round caps make it round).
Path dot(double x, double y) { return line(x, y - 0.01, x, y + 0.01); }

// Eight teeth traced as one closed outline around (12, 12). Each tooth has two base corners at
// radius 7.2 and two tip corners at 9.6. The base corners spread 1.6 times as far from the tooth's
// centre angle, so the teeth taper.
Path gear() {
  Path p;
  constexpr int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    const double a = i * 2 * M_PI / teeth;
    const double half = M_PI / teeth * 0.45;
    const std::array<std::pair<double, double>, 4> corners = {
        std::pair{7.2, a - half * 1.6}, {9.6, a - half}, {9.6, a + half}, {7.2, a + half * 1.6}};
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const double x = 12 + corners[k].first * std::cos(corners[k].second);
      const double y = 12 + corners[k].first * std::sin(corners[k].second);
      if (i == 0 && k == 0) {
        p.move_to(x, y);
      } else {
        p.line_to(x, y);
      }
    }
  }
  p.close();
  return p;
}

// With `down`, y is mirrored about 24, so the dislike glyph is the like glyph flipped vertically;
// for example 2.5 becomes 21.5.
Path thumb(bool down) {
  auto y = [down](double v) { return down ? 24 - v : v; };
  Path p;
  p.move_to(7, y(10))
      .line_to(11, y(2.5))
      .curve_to(13, y(2.5), 14.6, y(4), 14.2, y(6))
      .line_to(13.4, y(10))
      .line_to(19, y(10))
      .curve_to(20.8, y(10), 21.9, y(11.6), 21.4, y(13.2))
      .line_to(19.6, y(19.6))
      .curve_to(19.3, y(20.5), 18.5, y(21), 17.6, y(21))
      .line_to(7, y(21))
      .close();
  return p;
}

}  // namespace

std::span<const std::uint32_t> icon_numbers() noexcept { return kNumbers; }

// Builds a new glyph on each call; an unknown number gives nothing.
std::optional<IconGlyph> icon_glyph(std::uint32_t number) {
  IconGlyph g;
  auto& s = g.strokes;
  switch (number) {
    case 7:  // devices: a screen on a stand and a phone
      s = {rounded_rect(2, 4, 15.5, 14, 1.5), line(8.75, 14, 8.75, 18), line(5.5, 18, 12, 18),
           rounded_rect(17.5, 8, 22.5, 19.5, 1.2), line(19.5, 17, 20.5, 17)};
      break;
    case 9:  // a phone
      s = {rounded_rect(6, 2, 18, 22, 2.5), line(11, 18.5, 13, 18.5)};
      break;
    case 11:  // a key
      s = {circle(7.5, 16.5, 4.5), line(10.7, 13.3, 20.5, 3.5), polyline({{16.5, 7.5}, {19.5, 10.5}}),
           polyline({{18.5, 5.5}, {21, 8}})};
      break;
    case 19:  // search
      s = {circle(10.5, 10.5, 7), line(15.6, 15.6, 21, 21)};
      break;
    case 26:  // settings
      s = {gear(), circle(12, 12, 3)};
      break;
    case 27:  // home
      s = {polyline({{3, 10.5}, {12, 3}, {21, 10.5}, {21, 21}, {3, 21}}, true),
           polyline({{9.5, 21}, {9.5, 14.5}, {14.5, 14.5}, {14.5, 21}})};
      break;
    case 38:  // back
      s = {line(19, 12, 5, 12), polyline({{12, 19}, {5, 12}, {12, 5}})};
      break;
    case 42: {  // share: an arrow leaving forwards
      Path arrow;
      arrow.move_to(20, 10).line_to(11, 10).curve_to(7, 10, 4, 13, 4, 17).line_to(4, 19.5);
      s = {polyline({{15, 5}, {20, 10}, {15, 15}}), arrow};
      break;
    }
    case 57:  // verified: a ticked circle
      s = {circle(12, 12, 9), polyline({{8, 12.5}, {11, 15.5}, {16.5, 9}})};
      break;
    case 58:  // trending
      s = {polyline({{2.5, 17.5}, {9, 11}, {13, 15}, {21, 7}}), polyline({{15, 7}, {21, 7}, {21, 13}})};
      break;
    case 59: {  // a person
      Path shoulders;
      shoulders.move_to(4, 21).curve_to(4, 16.6, 7.6, 14, 12, 14).curve_to(16.4, 14, 20, 16.6, 20, 21);
      s = {circle(12, 7.5, 4), shoulders};
      break;
    }
    case 60: {  // history: a clock with a turning-back arrow
      Path rim;
      // The arc runs from 0.95π to 2.85π, a 1.9π sweep in four cubics. It leaves a gap of 0.1π
      // near the left, where the arrow polyline sits.
      rim.arc(12, 12, 9, M_PI * 0.95, M_PI * 2.85);
      s = {rim, polyline({{1.8, 10}, {3.1, 13.1}, {6.1, 11.6}}), polyline({{12, 7}, {12, 12}, {15.5, 14}})};
      break;
    }
    case 62:  // like
      s = {thumb(false), line(7, 10, 7, 21), polyline({{3, 10}, {7, 10}, {7, 21}, {3, 21}}, true)};
      break;
    case 63:  // dislike
      s = {thumb(true), line(7, 14, 7, 3), polyline({{3, 14}, {7, 14}, {7, 3}, {3, 3}}, true)};
      break;
    case 64:  // queue: lines and a play mark
      s = {line(3, 6, 16, 6), line(3, 12, 16, 12), line(3, 18, 10, 18),
           polyline({{14.5, 15}, {21, 18.5}, {14.5, 22}}, true)};
      break;
    case 67:  // notice: information
      s = {circle(12, 12, 9), line(12, 11, 12, 16.5), dot(12, 7.8)};
      break;
    case 69:  // menu
      s = {line(4, 6.5, 20, 6.5), line(4, 12, 20, 12), line(4, 17.5, 20, 17.5)};
      break;
    case 73:  // subscribed: a tick
      s = {polyline({{5, 12.5}, {10, 17.5}, {19.5, 7}})};
      break;
    case 74:  // play
      s = {polyline({{7, 4}, {19.5, 12}, {7, 20}}, true)};
      break;
    case 78: {  // clear: a bin
      Path bin;
      bin.move_to(5.2, 6)
          .line_to(6.1, 19.5)
          .curve_to(6.2, 20.4, 6.9, 21, 7.8, 21)
          .line_to(16.2, 21)
          .curve_to(17.1, 21, 17.8, 20.4, 17.9, 19.5)
          .line_to(18.8, 6);
      s = {line(3, 6, 21, 6), bin, polyline({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}}), line(10, 10.5, 10, 16.5),
           line(14, 10.5, 14, 16.5)};
      break;
    }
    case 95:  // skip forward
      s = {polyline({{5, 4.5}, {15, 12}, {5, 19.5}}, true), line(19, 5, 19, 19)};
      break;
    default:
      return std::nullopt;
  }
  return g;
}

bool draw_icon(Scene& scene, std::uint32_t number, const Affine& transform, Point origin, double size,
               double stroke_width, const vesk::Color& color) {
  // A size that is zero, negative or NaN draws nothing; the call still answers whether the number
  // is known.
  if (!(size > 0)) return icon_glyph(number).has_value();
  const double k = size / 24.0;
  // Outlines keep their pixel width up to 24 pixels and grow with the glyph above that.
  const double pixels = stroke_width * std::max(1.0, k);
  const Affine at = transform * Affine::translate(origin.x, origin.y) * Affine::scale(k);
  // The width is given in design units. After the scale by k in `at`, pixels / k units span
  // `pixels`.
  const Stroke style = Stroke::round(pixels / k);
  auto glyph = icon_glyph(number);
  if (!glyph) {
    // The fallback square is given in design units, so it is scaled like a real glyph.
    scene.stroke(style, at, color, RoundedRect{Rect{4, 4, 20, 20}, 3});
    return false;
  }
  // The glyph is a local copy, so its paths are moved into the scene rather than copied.
  for (Path& p : glyph->strokes) scene.stroke(style, at, color, std::move(p));
  return true;
}

}  // namespace vesk_ui
