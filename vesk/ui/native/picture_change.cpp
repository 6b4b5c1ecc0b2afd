#include "vesk/ui/native/picture_change.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>
#include <variant>

#include "vesk/ui/native/cairo_replay.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"

namespace vesk_ui::native {

PixelRect PixelRect::intersect(const PixelRect& o) const noexcept {
  PixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  if (r.empty()) return {};
  return r;
}

namespace {

// ---- bounds ----

// A box in the scene's coordinates; `unknown` once a coordinate is not a finite number.
struct Box {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool unknown = false;

  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
      unknown = true;
      return;
    }
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  void add(Point p) { add(p.x, p.y); }
  bool empty() const { return !unknown && (x1 < x0 || y1 < y0); }
  Box grown(double m) const {
    Box b = *this;
    if (!empty() && !unknown) b.x0 -= m, b.y0 -= m, b.x1 += m, b.y1 += m;
    return b;
  }
};

Box shape_box(const Shape& shape) {
  Box b;
  if (const auto* r = std::get_if<Rect>(&shape)) {
    b.add(r->x0, r->y0), b.add(r->x1, r->y1);
  } else if (const auto* rr = std::get_if<RoundedRect>(&shape)) {
    b.add(rr->rect.x0, rr->rect.y0), b.add(rr->rect.x1, rr->rect.y1);
  } else if (const auto* c = std::get_if<Circle>(&shape)) {
    const double radius = std::abs(c->radius);
    b.add(c->center.x - radius, c->center.y - radius), b.add(c->center.x + radius, c->center.y + radius);
  } else if (const auto* p = std::get_if<Path>(&shape)) {
    // A cubic segment stays inside the hull of its points.
    for (const PathEl& el : p->elements()) {
      const int points = el.kind == PathEl::Kind::CurveTo ? 3 : el.kind == PathEl::Kind::Close ? 0 : 1;
      for (int i = 0; i < points; ++i) b.add(el.p[i]);
    }
  }
  return b;
}

Box transformed(const Box& b, const Affine& t) {
  if (b.empty() || b.unknown) return b;
  Box out;
  for (const Point p : {Point{b.x0, b.y0}, Point{b.x1, b.y0}, Point{b.x0, b.y1}, Point{b.x1, b.y1}}) out.add(t.apply(p));
  return out;
}

bool invertible(const Affine& t) {
  const double det = t.a * t.d - t.b * t.c;
  return std::isfinite(det) && det != 0 && std::isfinite(t.e) && std::isfinite(t.f);
}

// How far past its geometry a stroke reaches: half its width, more at miter joins between
// segments of a path (at most the miter limit) and at square caps on a slant.
double stroke_reach(const Shape& shape, const Stroke& s) {
  const double half = s.width * 0.5;
  const auto* path = std::get_if<Path>(&shape);
  if (!path) return half;  // the corners of rectangles and circles stay inside half a width
  bool joins = false;
  int segments = 0;
  for (const PathEl& el : path->elements()) {
    if (el.kind == PathEl::Kind::MoveTo) {
      segments = 0;
    } else if (el.kind == PathEl::Kind::Close || ++segments > 1) {
      joins = true;
    }
  }
  double reach = s.cap == Cap::Square ? half * std::sqrt(2.0) : half;
  if (joins && s.join == Join::Miter) reach = std::max(reach, half * std::max(s.miter_limit, 1.0));
  return reach;
}

Box command_box(const Command& c) {
  return std::visit(
      [](const auto& k) -> Box {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, cmd::Fill>) {
          return transformed(shape_box(k.shape), k.transform);
        } else if constexpr (std::is_same_v<K, cmd::StrokeShape>) {
          return transformed(shape_box(k.shape).grown(stroke_reach(k.shape, k.style)), k.transform);
        } else if constexpr (std::is_same_v<K, cmd::PushLayer>) {
          // A layer whose transform cannot be inverted clips everything away.
          if (!invertible(k.transform)) return Box{};
          return transformed(shape_box(k.clip), k.transform);
        } else if constexpr (std::is_same_v<K, cmd::PopLayer>) {
          return Box{};
        } else if constexpr (std::is_same_v<K, cmd::DrawImage>) {
          Box b;
          b.add(0, 0), b.add(k.image.width(), k.image.height());
          return transformed(b, k.transform);
        } else {
          if (!k.layout) return Box{};
          Box b;
          const Rect& ink = k.layout->ink();
          b.add(k.origin.x + ink.x0, k.origin.y + ink.y0), b.add(k.origin.x + ink.x1, k.origin.y + ink.y1);
          b.add(k.origin.x, k.origin.y);
          b.add(k.origin.x + k.layout->size().width, k.origin.y + k.layout->size().height);
          return transformed(b, k.transform);
        }
      },
      c);
}

// Device pixels a command can change: its box at the scale, out to whole pixels (anti-aliasing
// only ever reaches the pixels the geometry touches), with a margin for hinted glyphs.
PixelRect device_box(const Box& b, double scale, double margin, const PixelRect& picture) {
  if (b.unknown) return picture;
  if (b.empty()) return {};
  const auto edge = [](double v, double lo, double hi) { return static_cast<int>(std::clamp(v, lo, hi)); };
  const double lo = picture.x0 - 1.0, hi_x = picture.x1 + 1.0, hi_y = picture.y1 + 1.0;
  const PixelRect r{edge(std::floor(b.x0 * scale - margin), lo, hi_x), edge(std::floor(b.y0 * scale - margin), lo, hi_y),
                    edge(std::ceil(b.x1 * scale + margin), lo, hi_x), edge(std::ceil(b.y1 * scale + margin), lo, hi_y)};
  return r.intersect(picture);
}

// ---- hashing (nothing that moves: a command and its moved copy hash alike) ----

std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ull + (h >> 29); }
std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

std::uint64_t color_hash(const vesk::Color& c) {
  return mix(mix(mix(bits(c.r), bits(c.g)), bits(c.b)), bits(c.a));
}

std::uint64_t brush_hash(const Brush& b) {
  if (const auto* c = std::get_if<vesk::Color>(&b)) return color_hash(*c);
  const auto& g = std::get<LinearGradient>(b);
  std::uint64_t h = g.stops.size();
  for (const GradientStop& s : g.stops) h = mix(mix(h, bits(s.offset)), color_hash(s.color));
  return h;
}

std::uint64_t command_hash(const Command& c) {
  const std::uint64_t kind = c.index() + 1;
  return std::visit(
      [kind](const auto& k) -> std::uint64_t {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, cmd::Fill>) {
          return mix(mix(mix(kind, static_cast<std::uint64_t>(k.rule)), brush_hash(k.brush)), k.shape.index());
        } else if constexpr (std::is_same_v<K, cmd::StrokeShape>) {
          return mix(mix(mix(kind, bits(k.style.width)), brush_hash(k.brush)), k.shape.index());
        } else if constexpr (std::is_same_v<K, cmd::PushLayer>) {
          return mix(mix(mix(kind, bits(k.alpha)), k.clip.index()), k.scroll.view);
        } else if constexpr (std::is_same_v<K, cmd::PopLayer>) {
          return kind;
        } else if constexpr (std::is_same_v<K, cmd::DrawImage>) {
          return mix(mix(kind, reinterpret_cast<std::uintptr_t>(k.image.pixels())), k.image.width());
        } else {
          const std::uint64_t text = k.layout ? std::hash<std::string_view>{}(k.layout->text()) : 0;
          return mix(mix(mix(kind, text), k.layout ? bits(k.layout->font_size()) : 0), color_hash(k.color));
        }
      },
      c);
}

// ---- equality, allowing for a move ----

// How far the new frame's copy of a command is expected to have moved (the scene's units).
struct Shift {
  double x = 0, y = 0;
  bool zero() const { return x == 0 && y == 0; }
};

bool moved(double before, double after, double d) { return after == before + d; }
bool moved(Point before, Point after, Shift d) { return moved(before.x, after.x, d.x) && moved(before.y, after.y, d.y); }
bool moved(const Rect& a, const Rect& b, Shift d) {
  return moved(a.x0, b.x0, d.x) && moved(a.y0, b.y0, d.y) && moved(a.x1, b.x1, d.x) && moved(a.y1, b.y1, d.y);
}

bool same_shape(const Shape& a, const Shape& b, Shift d) {
  if (a.index() != b.index()) return false;
  if (const auto* r = std::get_if<Rect>(&a)) return moved(*r, std::get<Rect>(b), d);
  if (const auto* rr = std::get_if<RoundedRect>(&a)) {
    const auto& o = std::get<RoundedRect>(b);
    return rr->radius == o.radius && moved(rr->rect, o.rect, d);
  }
  if (const auto* c = std::get_if<Circle>(&a)) {
    const auto& o = std::get<Circle>(b);
    return c->radius == o.radius && moved(c->center, o.center, d);
  }
  const auto& pa = std::get<Path>(a).elements();
  const auto& pb = std::get<Path>(b).elements();
  if (pa.size() != pb.size()) return false;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    if (pa[i].kind != pb[i].kind) return false;
    const int points = pa[i].kind == PathEl::Kind::CurveTo ? 3 : pa[i].kind == PathEl::Kind::Close ? 0 : 1;
    for (int k = 0; k < points; ++k) {
      if (!moved(pa[i].p[k], pb[i].p[k], d)) return false;
    }
  }
  return true;
}

bool same_brush(const Brush& a, const Brush& b, Shift d) {
  if (a.index() != b.index()) return false;
  if (const auto* c = std::get_if<vesk::Color>(&a)) return *c == std::get<vesk::Color>(b);
  const auto& ga = std::get<LinearGradient>(a);
  const auto& gb = std::get<LinearGradient>(b);
  return ga.stops == gb.stops && moved(ga.start, gb.start, d) && moved(ga.end, gb.end, d);
}

// Where a move shows in a command: in its geometry (under a transform that only translates,
// left as it was), in the transform's translation (the geometry left as it was), or nowhere.
enum class Carry : std::uint8_t { None, Geometry, Transform };

Carry carry(const Affine& a, const Affine& b, Shift d) {
  if (a.a != b.a || a.b != b.b || a.c != b.c || a.d != b.d) return Carry::None;
  const bool translates_only = a.a == 1 && a.b == 0 && a.c == 0 && a.d == 1;
  if (a.e == b.e && a.f == b.f && (d.zero() || translates_only)) return Carry::Geometry;
  if (moved(a.e, b.e, d.x) && moved(a.f, b.f, d.y)) return Carry::Transform;
  return Carry::None;
}

bool same_layout(const TextLayout* a, const TextLayout* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // A layout is made from its text, size, line height and wrap width alone.
  return a->text() == b->text() && a->font_size() == b->font_size() && a->line_height() == b->line_height() &&
         a->wrap_width() == b->wrap_width() && a->size() == b->size() && a->line_count() == b->line_count() &&
         a->ink() == b->ink() && a->left_to_right() == b->left_to_right();
}

// `after` draws what `before` drew, moved by `d` (a layer: its own clip; its content aside).
bool same_command(const Command& before, const Command& after, Shift d) {
  if (before.index() != after.index()) return false;
  return std::visit(
      [&after, d](const auto& a) -> bool {
        using K = std::decay_t<decltype(a)>;
        const K& b = std::get<K>(after);
        if constexpr (std::is_same_v<K, cmd::PopLayer>) {
          return true;
        } else if constexpr (std::is_same_v<K, cmd::DrawImage>) {
          const Carry c = carry(a.transform, b.transform, d);
          return a.image.same_as(b.image) && a.image.width() == b.image.width() &&
                 a.image.height() == b.image.height() && a.alpha == b.alpha &&
                 (c == Carry::Transform || (c == Carry::Geometry && d.zero()));
        } else {
          const Carry c = carry(a.transform, b.transform, d);
          if (c == Carry::None) return false;
          const Shift g = c == Carry::Geometry ? d : Shift{};
          if constexpr (std::is_same_v<K, cmd::Fill>) {
            return a.rule == b.rule && same_brush(a.brush, b.brush, g) && same_shape(a.shape, b.shape, g);
          } else if constexpr (std::is_same_v<K, cmd::StrokeShape>) {
            return a.style == b.style && same_brush(a.brush, b.brush, g) && same_shape(a.shape, b.shape, g);
          } else if constexpr (std::is_same_v<K, cmd::PushLayer>) {
            return a.alpha == b.alpha && a.scroll.view == b.scroll.view && same_shape(a.clip, b.clip, g);
          } else {
            return a.color == b.color && same_layout(a.layout.get(), b.layout.get()) && moved(a.origin, b.origin, g);
          }
        }
      },
      before);
}

// A gradient over more pixels than the drawing keeps an image of is drawn from the part inside
// the clip only (vesk/ui/native/cairo_replay.h).
bool bound_to_clip(const Command& c, const Box& box, double scale) {
  const Brush* brush = nullptr;
  if (const auto* f = std::get_if<cmd::Fill>(&c)) brush = &f->brush;
  if (const auto* s = std::get_if<cmd::StrokeShape>(&c)) brush = &s->brush;
  if (!brush || !std::holds_alternative<LinearGradient>(*brush)) return false;
  if (box.unknown) return true;
  if (box.empty()) return false;
  const double w = std::ceil(box.x1 * scale) - std::floor(box.x0 * scale) + 2;
  const double h = std::ceil(box.y1 * scale) - std::floor(box.y0 * scale) + 2;
  return !(w * h <= kMaxKeptGradientPixels);
}

// Whether multiplying by the scale never rounds (a power of two): only then does every
// coordinate of a moved command land exactly as far from its old place as the move, so that
// the drawing library rasterises it into the same pixels, moved. Under a scale like 1.25 a
// stroked icon can come out a shade different in a pixel or two.
bool exact_scale(double scale) {
  int exponent = 0;
  return std::frexp(scale, &exponent) == 0.5;
}

// A layer drawn into a group of its own (a curved clip, or see-through), as the replay draws it.
bool is_group(const cmd::PushLayer& l) {
  const bool axis_rect = std::holds_alternative<Rect>(l.clip) && l.transform.b == 0 && l.transform.c == 0;
  return !axis_rect || l.alpha < 1.0f;
}

// ---- a scene as a tree of items: commands, and layers holding items ----

struct Outline {
  struct Item {
    std::uint32_t first = 0, end = 0;  // commands [first, end); a layer starts with its push
    std::int32_t parent = -1;
    std::uint32_t position = 0;  // among the parent's items
    bool layer = false;
    PixelRect box;
    std::uint64_t hash = 0;
    // Drawn with pixels that depend on the clip (a gradient over a large shape).
    bool clip_bound = false;
    std::vector<std::uint32_t> items;  // a layer's
  };
  const std::vector<Command>& commands;
  std::vector<Item> items;  // items[0]: the scene itself

  Outline(const Scene& scene, double scale, const PixelRect& picture) : commands(scene.commands()) {
    items.reserve(commands.size() + 1);
    items.push_back({0, static_cast<std::uint32_t>(commands.size()), -1, 0, true, picture, 0, false, {}});
    std::vector<std::uint32_t> open{0};
    for (std::uint32_t i = 0; i < commands.size(); ++i) {
      const Command& c = commands[i];
      if (std::holds_alternative<cmd::PopLayer>(c)) {
        if (open.size() > 1) {
          items[open.back()].end = i + 1;
          open.pop_back();
        }
        continue;
      }
      const auto index = static_cast<std::uint32_t>(items.size());
      const std::uint32_t parent = open.back();
      Item item;
      item.first = i;
      item.end = i + 1;
      item.parent = static_cast<std::int32_t>(parent);
      item.position = static_cast<std::uint32_t>(items[parent].items.size());
      item.layer = std::holds_alternative<cmd::PushLayer>(c);
      const Box box = command_box(c);
      item.box = device_box(box, scale, std::holds_alternative<cmd::Text>(c) ? 3.0 : 0.0, picture);
      item.hash = command_hash(c);
      item.clip_bound = bound_to_clip(c, box, scale);
      items.push_back(std::move(item));
      items[parent].items.push_back(index);
      if (items[index].layer) open.push_back(index);
    }
  }
  const cmd::PushLayer& push(std::uint32_t item) const { return std::get<cmd::PushLayer>(commands[items[item].first]); }
};

// ---- the comparison ----

// Candidates tried for one command before it is taken as new.
constexpr int kTries = 24;

struct Differ {
  const Outline& before;
  const Outline& after;
  double scale;
  PixelRect picture;
  PictureChange& out;
  // The pixels of the moved scroll view its clip covers whole: a command of its content that
  // reaches past them was cut by the clip.
  PixelRect moved_view;

  void damage(const PixelRect& r) {
    if (!r.empty()) out.repaint.push_back(r);
  }
  // The device pixels of a shift in the scene's units (whole ones only ever reach here).
  int pixels(double d) const { return static_cast<int>(std::lround(d * scale)); }

  void compare(std::uint32_t old_layer, std::uint32_t new_layer, Shift d, const PixelRect& clip) {
    const auto& olds = before.items[old_layer].items;
    const auto& news = after.items[new_layer].items;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_hash(olds.size());
    for (std::uint32_t p = 0; p < olds.size(); ++p) by_hash[p] = {before.items[olds[p]].hash, p};
    std::sort(by_hash.begin(), by_hash.end());
    const int dx = pixels(d.x), dy = pixels(d.y);
    const auto lost = [&](std::uint32_t p) { damage(before.items[olds[p]].box.moved(dx, dy).intersect(clip)); };

    std::uint32_t next = 0;  // the first old item not yet passed
    for (const std::uint32_t n : news) {
      const Outline::Item& item = after.items[n];
      auto it = std::lower_bound(by_hash.begin(), by_hash.end(), std::pair{item.hash, next});
      std::optional<std::uint32_t> found;
      for (int tries = 0; it != by_hash.end() && it->first == item.hash && tries < kTries; ++it, ++tries) {
        if (same_command(before.commands[before.items[olds[it->second]].first], after.commands[item.first], d)) {
          found = it->second;
          break;
        }
      }
      if (!found) {
        damage(item.box.intersect(clip));
        continue;
      }
      for (; next < *found; ++next) lost(next);
      next = *found + 1;
      if (!d.zero() &&
          !(moved_view.contains(item.box) && moved_view.contains(before.items[olds[*found]].box))) {
        cut_parts(n, clip);
      }
      if (item.layer) compare_layers(olds[*found], n, d, clip);
    }
    for (; next < olds.size(); ++next) lost(next);
  }

  // A command of the moved content that the view's edge cuts, in either frame: the parts of it
  // that the drawing library rasterises differently when cut are painted again. Edges along
  // the pixel grid come out alike; curves and slants may not, anywhere along the shape; text and
  // pictures are laid down pixel by pixel and come out alike. (A layer's content is checked
  // command by command; a layer drawn into a group adds its own clip's outline.)
  void cut_parts(std::uint32_t n, const PixelRect& clip) {
    const Outline::Item& item = after.items[n];
    const Command& c = after.commands[item.first];
    if (const auto* f = std::get_if<cmd::Fill>(&c)) {
      shape_parts(item, f->shape, f->transform, 0, clip);
    } else if (const auto* st = std::get_if<cmd::StrokeShape>(&c)) {
      shape_parts(item, st->shape, st->transform, stroke_reach(st->shape, st->style), clip);
    } else if (const auto* l = std::get_if<cmd::PushLayer>(&c); l && is_group(*l)) {
      shape_parts(item, l->clip, l->transform, 0, clip);
    }
  }

  // The parts of a shape's outline that are not along the pixel grid: a rounded rectangle's
  // corners; all of anything else that curves or slants.
  void shape_parts(const Outline::Item& item, const Shape& shape, const Affine& t, double grow, const PixelRect& clip) {
    const bool on_grid = t.b == 0 && t.c == 0;
    if (on_grid && std::holds_alternative<Rect>(shape)) return;
    const auto* rr = std::get_if<RoundedRect>(&shape);
    if (!on_grid || !rr) {
      damage(item.box.intersect(clip));
      return;
    }
    const Rect& r = rr->rect;
    const double radius = std::min(std::max(rr->radius, 0.0), std::min(std::abs(r.width()), std::abs(r.height())) * 0.5);
    if (!(radius > 0)) return;
    const double k = radius + grow;
    const double xs[2] = {std::min(r.x0, r.x1), std::max(r.x0, r.x1)}, ys[2] = {std::min(r.y0, r.y1), std::max(r.y0, r.y1)};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        Box corner;
        const double cx = i == 0 ? xs[0] - grow : xs[1] - radius;
        const double cy = j == 0 ? ys[0] - grow : ys[1] - radius;
        corner.add(cx, cy), corner.add(cx + k, cy + k);
        damage(device_box(transformed(corner, t), scale, 1.0, picture).intersect(clip));
      }
    }
  }

  void compare_layers(std::uint32_t o, std::uint32_t n, Shift d, const PixelRect& clip) {
    const cmd::ScrollMark& was = before.push(o).scroll;
    const cmd::ScrollMark& now = after.push(n).scroll;
    const PixelRect inside = clip.intersect(after.items[n].box);
    if (now.view != 0 && was.offset != now.offset) {
      // The content moved by the change of offset.
      const Shift content{d.x + (was.offset.x - now.offset.x), d.y + (was.offset.y - now.offset.y)};
      if (d.zero() && move_view(o, n, content)) {
        compare(o, n, content, inside);
      } else {
        damage(inside);
      }
      return;
    }
    compare(o, n, d, inside);
  }

  // ---- moving a scroll view's pixels ----

  struct Edges {
    PixelRect outer, inner;  // the pixels the rectangle touches, and those it covers whole
  };
  std::optional<Edges> edges(const Rect& r, const Affine& t) const {
    if (t.b != 0 || t.c != 0 || t.a <= 0 || t.d <= 0) return std::nullopt;
    const double x0 = (t.a * r.x0 + t.e) * scale, y0 = (t.d * r.y0 + t.f) * scale;
    const double x1 = (t.a * r.x1 + t.e) * scale, y1 = (t.d * r.y1 + t.f) * scale;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
    const auto at = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
    return Edges{PixelRect{at(std::floor(x0)), at(std::floor(y0)), at(std::ceil(x1)), at(std::ceil(y1))}.intersect(picture),
                 PixelRect{at(std::ceil(x0)), at(std::ceil(y0)), at(std::floor(x1)), at(std::floor(y1))}.intersect(picture)};
  }

  // A fill of one colour over the whole of `inner`: under it, every pixel of `inner` is alike.
  bool covers(const Outline& outline, std::uint32_t item, const PixelRect& inner) const {
    const Outline::Item& it = outline.items[item];
    if (it.layer) return false;
    const auto* fill = std::get_if<cmd::Fill>(&outline.commands[it.first]);
    if (!fill || !std::holds_alternative<vesk::Color>(fill->brush)) return false;
    const Rect* r = std::get_if<Rect>(&fill->shape);
    const RoundedRect* rr = std::get_if<RoundedRect>(&fill->shape);
    if (!r && !(rr && !(rr->radius > 0))) return false;
    const auto e = edges(r ? *r : rr->rect, fill->transform);
    return e && e->inner.contains(inner);
  }

  // Calls `visit` with every item drawn before (`later` false) or after (`later` true) the
  // item in the outline, the nearest first, leaving out the layers around it.
  template <class Visit>
  static void around(const Outline& outline, std::uint32_t item, bool later, Visit&& visit) {
    for (std::int32_t at = static_cast<std::int32_t>(item); outline.items[at].parent >= 0;
         at = outline.items[at].parent) {
      const auto& siblings = outline.items[outline.items[at].parent].items;
      const std::uint32_t pos = outline.items[at].position;
      if (later) {
        for (std::uint32_t k = pos + 1; k < siblings.size(); ++k) visit(siblings[k]);
      } else {
        for (std::uint32_t k = pos; k-- > 0;) visit(siblings[k]);
      }
    }
  }

  // The fills under the view inside `inner`, from the nearest down; nothing when something
  // under it is not one colour over the whole of `inner`. With `trim`, `inner` first gives up the
  // band along its edge that such a thing reaches into (the edge of a bar beside the view).
  std::optional<std::vector<std::uint32_t>> plain_ground(const Outline& outline, std::uint32_t view,
                                                          PixelRect& inner, bool trim) const {
    std::vector<std::uint32_t> fills;
    bool plain = true;
    around(outline, view, false, [&](std::uint32_t k) {
      const PixelRect reach = outline.items[k].box.intersect(inner);
      if (!plain || reach.empty()) return;
      if (covers(outline, k, inner)) {
        fills.push_back(k);
      } else if (!trim || !trim_edge(inner, reach)) {
        plain = false;
      }
    });
    if (!plain) return std::nullopt;
    // What a trim took away may have held fills seen before it.
    std::erase_if(fills, [&](std::uint32_t k) { return !outline.items[k].box.intersects(inner); });
    return fills;
  }

  // Takes the band of `inner` holding `part` away, along the edge it touches that loses least.
  static bool trim_edge(PixelRect& inner, const PixelRect& part) {
    std::optional<PixelRect> best;
    const auto consider = [&](PixelRect r) {
      if (!r.empty() && (!best || r.area() > best->area())) best = r;
    };
    if (part.y0 == inner.y0) consider({inner.x0, part.y1, inner.x1, inner.y1});
    if (part.y1 == inner.y1) consider({inner.x0, inner.y0, inner.x1, part.y0});
    if (part.x0 == inner.x0) consider({part.x1, inner.y0, inner.x1, inner.y1});
    if (part.x1 == inner.x1) consider({inner.x0, inner.y0, part.x0, inner.y1});
    if (!best) return false;
    inner = *best;
    return true;
  }

  static bool holds_clip_bound(const Outline& outline, std::uint32_t layer) {
    for (const std::uint32_t k : outline.items[layer].items) {
      if (outline.items[k].clip_bound || (outline.items[k].layer && holds_clip_bound(outline, k))) return true;
    }
    return false;
  }

  // Whether every layer around the view only clips, to a rectangle holding `inner` whole.
  bool open_around(std::uint32_t view, const PixelRect& inner) const {
    for (std::int32_t p = after.items[view].parent; p > 0; p = after.items[p].parent) {
      const cmd::PushLayer& l = after.push(static_cast<std::uint32_t>(p));
      const Rect* r = std::get_if<Rect>(&l.clip);
      if (l.alpha < 1.0f || !r) return false;
      const auto e = edges(*r, l.transform);
      if (!e || !e->inner.contains(inner)) return false;
    }
    return true;
  }

  // The move in whole device pixels, when it is one.
  std::optional<std::pair<int, int>> whole_pixels(Shift content) const {
    if (!exact_scale(scale)) return std::nullopt;
    const double sx = content.x * scale, sy = content.y * scale;
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx != std::round(sx) || sy != std::round(sy)) return std::nullopt;
    if (std::abs(sx) > picture.x1 || std::abs(sy) > picture.y1) return std::nullopt;
    return std::pair{static_cast<int>(sx), static_cast<int>(sy)};
  }

  // The view's rectangle in device pixels, when it only clips (to a rectangle, opaque) and so
  // does every layer round it.
  std::optional<Edges> view_edges(std::uint32_t n) const {
    const cmd::PushLayer& layer = after.push(n);
    const Rect* clip = std::get_if<Rect>(&layer.clip);
    if (!clip || layer.alpha < 1.0f) return std::nullopt;
    const auto e = edges(*clip, layer.transform);
    if (!e || e->inner.empty() || !open_around(n, e->inner)) return std::nullopt;
    return e;
  }

  // Whether the pixels under the view (inside `inner`, which gives up the bands along its edges
  // that something else reaches into) are alike before and after: the same plain fills.
  bool ground_alike(std::uint32_t o, std::uint32_t n, PixelRect& inner) const {
    if (!plain_ground(after, n, inner, true) || !plain_ground(before, o, inner, true)) return false;
    const auto now = plain_ground(after, n, inner, false);
    const auto then = plain_ground(before, o, inner, false);
    if (!now || !then || now->size() != then->size()) return false;
    for (std::size_t i = 0; i < now->size(); ++i) {
      if (!same_command(before.commands[before.items[(*then)[i]].first], after.commands[after.items[(*now)[i]].first],
                        Shift{})) {
        return false;
      }
    }
    return true;
  }

  // `inner` kept out of the clip's reach of each edge of the view that its content reaches past
  // (in either frame): pixels next to an edge that cuts nothing come out as they would uncut.
  PixelRect away_from_cut_edges(std::uint32_t o, std::uint32_t n, const PixelRect& view, PixelRect inner) const {
    PixelRect reach{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                    std::numeric_limits<int>::min()};
    for (const Outline* outline : {&before, &after}) {
      const std::uint32_t layer = outline == &before ? o : n;
      const Outline::Item& l = outline->items[layer];
      for (std::size_t k = layer + 1; k < outline->items.size() && outline->items[k].first < l.end; ++k) {
        const PixelRect& b = outline->items[k].box;
        if (b.empty()) continue;
        reach = {std::min(reach.x0, b.x0), std::min(reach.y0, b.y0), std::max(reach.x1, b.x1), std::max(reach.y1, b.y1)};
      }
    }
    // Boxes end at the picture's edge: one that reaches the view's edge may go on past it.
    if (reach.x0 <= view.x0) inner.x0 = std::max(inner.x0, view.x0 + kClipEdgeReach);
    if (reach.y0 <= view.y0) inner.y0 = std::max(inner.y0, view.y0 + kClipEdgeReach);
    if (reach.x1 >= view.x1) inner.x1 = std::min(inner.x1, view.x1 - kClipEdgeReach);
    if (reach.y1 >= view.y1) inner.y1 = std::min(inner.y1, view.y1 - kClipEdgeReach);
    return inner;
  }

  // The scroll view's content moved by `content`, everything else in the frame is compared at
  // its place. The content's pixels are moved when the move is a whole number of device pixels
  // under an exact scale, the view only clips, and what lies under it is alike throughout, and
  // never those within the clip's reach of its edge. The view's edges, the band the move
  // uncovers, and what lies over the view (where it is, and where its old pixels are carried
  // to) are painted again.
  bool move_view(std::uint32_t o, std::uint32_t n, Shift content) {
    if (out.move) return false;
    const auto shift = whole_pixels(content);
    const auto e = shift ? view_edges(n) : std::nullopt;
    if (!e) return false;
    PixelRect inner = e->inner;
    if (!ground_alike(o, n, inner) || holds_clip_bound(before, o) || holds_clip_bound(after, n)) return false;
    inner = away_from_cut_edges(o, n, e->inner, inner);
    const auto [dx, dy] = *shift;
    const PixelRect to = inner.intersect(inner.moved(dx, dy));
    if (to.empty()) return false;
    out.move = PixelMove{to, dx, dy};
    moved_view = e->inner;
    damage(PixelRect{e->outer.x0, e->outer.y0, e->outer.x1, to.y0});
    damage(PixelRect{e->outer.x0, to.y1, e->outer.x1, e->outer.y1});
    damage(PixelRect{e->outer.x0, to.y0, to.x0, to.y1});
    damage(PixelRect{to.x1, to.y0, e->outer.x1, to.y1});
    around(after, n, true, [&](std::uint32_t k) { damage(after.items[k].box.intersect(to)); });
    around(before, o, true, [&, dx = dx, dy = dy](std::uint32_t k) {
      damage(before.items[k].box.moved(dx, dy).intersect(to));
    });
    return true;
  }
};

// Each command's reach, and where each layer ends.
void reaches(const Outline& outline, PictureChange& change) {
  change.reach.assign(outline.commands.size(), PixelRect{});
  change.layer_end.assign(outline.commands.size(), 0);
  for (std::size_t k = 1; k < outline.items.size(); ++k) {
    const Outline::Item& item = outline.items[k];
    change.reach[item.first] = item.box;
    if (!item.layer) continue;
    change.layer_end[item.first] = item.end;
    if (item.end > item.first + 1 && std::holds_alternative<cmd::PopLayer>(outline.commands[item.end - 1])) {
      change.reach[item.end - 1] = item.box;
    }
  }
}

// Whether something drawn with pixels that depend on the clip reaches a pixel to paint again.
bool repaints_clip_bound(const Outline& outline, const std::vector<PixelRect>& repaint) {
  for (std::size_t k = 1; k < outline.items.size(); ++k) {
    const Outline::Item& item = outline.items[k];
    if (!item.clip_bound) continue;
    for (const PixelRect& r : repaint) {
      if (r.grown(kClipEdgeReach).intersects(item.box)) return true;
    }
  }
  return false;
}

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

std::vector<PixelRect> coalesce(std::vector<PixelRect> rects, std::size_t max_count) {
  std::erase_if(rects, [](const PixelRect& r) { return r.empty(); });
  if (rects.empty()) return rects;
  if (max_count <= 1) {
    PixelRect all = rects.front();
    for (const PixelRect& r : rects) all = bounding(all, r);
    return {all};
  }
  // The pixels a join adds that neither rectangle had.
  const auto waste = [](const PixelRect& a, const PixelRect& b) {
    return bounding(a, b).area() - a.area() - b.area() + a.intersect(b).area();
  };
  // Joins that add at most this many pixels cost less than another rectangle does.
  constexpr std::int64_t kFreeWaste = 128 * 128;
  // The largest first, each joined into the first kept one it adds little to.
  std::sort(rects.begin(), rects.end(), [](const PixelRect& a, const PixelRect& b) { return a.area() > b.area(); });
  std::vector<PixelRect> kept;
  for (const PixelRect& r : rects) {
    auto into = std::find_if(kept.begin(), kept.end(), [&](const PixelRect& k) { return waste(k, r) <= kFreeWaste; });
    if (into != kept.end()) {
      *into = bounding(*into, r);
    } else {
      kept.push_back(r);
    }
  }
  // Then the pair that adds least, until few enough are left.
  while (kept.size() > max_count) {
    std::size_t bi = 0, bj = 1;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      for (std::size_t j = i + 1; j < kept.size(); ++j) {
        const std::int64_t w = waste(kept[i], kept[j]);
        if (w < best) best = w, bi = i, bj = j;
      }
    }
    kept[bi] = bounding(kept[bi], kept[bj]);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  return kept;
}

PictureChange picture_change(const Scene& before, const Scene& after, double scale, int width, int height) {
  PictureChange change;
  const PixelRect picture{0, 0, std::max(width, 0), std::max(height, 0)};
  if (!(scale > 0) || !std::isfinite(scale)) {
    change.whole = true;
    return change;
  }
  const Outline old_outline(before, scale, picture);
  const Outline new_outline(after, scale, picture);
  Differ differ{old_outline, new_outline, scale, picture, change, {}};
  differ.compare(0, 0, Shift{}, picture);
  // Painting goes through a clip of these: a few rectangles, each a little larger than needed,
  // cost less than many.
  constexpr std::size_t kMaxRepaintRects = 8;
  change.repaint = coalesce(std::move(change.repaint), kMaxRepaintRects);
  if ((!change.move && change.repaint.size() == 1 && change.repaint.front() == picture) ||
      repaints_clip_bound(new_outline, change.repaint)) {
    PictureChange whole;
    whole.whole = true;
    return whole;
  }
  reaches(new_outline, change);
  return change;
}

}  // namespace vesk_ui::native
