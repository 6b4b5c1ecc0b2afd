#include "vesk/ui/render_cairo.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <vector>

#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"

namespace vesk_ui {
namespace {

cairo_matrix_t to_cairo(const Affine& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  return m;
}

void rounded_rect_path(cairo_t* cr, const Rect& r, double radius) {
  const double w = r.width(), h = r.height();
  double rad = std::min(radius, std::min(w, h) * 0.5);
  if (!(rad > 0)) {
    cairo_rectangle(cr, r.x0, r.y0, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x1 - rad, r.y0 + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, r.x1 - rad, r.y1 - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, r.x0 + rad, r.y1 - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, r.x0 + rad, r.y0 + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void shape_path(cairo_t* cr, const Shape& shape) {
  cairo_new_path(cr);
  if (const auto* r = std::get_if<Rect>(&shape)) {
    cairo_rectangle(cr, r->x0, r->y0, r->width(), r->height());
  } else if (const auto* rr = std::get_if<RoundedRect>(&shape)) {
    rounded_rect_path(cr, rr->rect, rr->radius);
  } else if (const auto* c = std::get_if<Circle>(&shape)) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, c->center.x, c->center.y, std::max(0.0, c->radius), 0, 2 * M_PI);
    cairo_close_path(cr);
  } else if (const auto* p = std::get_if<Path>(&shape)) {
    bool have_point = false;
    for (const PathEl& el : p->elements()) {
      switch (el.kind) {
        case PathEl::Kind::MoveTo:
          cairo_move_to(cr, el.p[0].x, el.p[0].y);
          have_point = true;
          break;
        case PathEl::Kind::LineTo:
          if (!have_point) cairo_move_to(cr, el.p[0].x, el.p[0].y);
          cairo_line_to(cr, el.p[0].x, el.p[0].y);
          have_point = true;
          break;
        case PathEl::Kind::CurveTo:
          if (!have_point) cairo_move_to(cr, el.p[0].x, el.p[0].y);
          cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
          have_point = true;
          break;
        case PathEl::Kind::Close:
          if (have_point) cairo_close_path(cr);
          break;
      }
    }
  }
}

void set_color(cairo_t* cr, const vesk::Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Linear gradients are computed here, into an image of the part of the device the shape
// covers (a table of colours along the axis, at least one step per pixel), and composited from
// there: pixman's own gradient walker, or any transformed source, costs several times more per
// pixel.
constexpr int kMaxRampSteps = 1024;
// Larger areas fall back to the drawing library's gradient.
constexpr double kMaxGradientPixels = 4.0 * 1024 * 1024;

vesk::Color color_at(const std::vector<GradientStop>& stops, float t) {
  if (t <= stops.front().offset) return stops.front().color;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const GradientStop& a = stops[i - 1];
    const GradientStop& b = stops[i];
    if (t <= b.offset) {
      const float span = b.offset - a.offset;
      const float k = span > 0 ? (t - a.offset) / span : 1.0f;
      return {a.color.r + (b.color.r - a.color.r) * k, a.color.g + (b.color.g - a.color.g) * k,
              a.color.b + (b.color.b - a.color.b) * k, a.color.a + (b.color.a - a.color.a) * k};
    }
  }
  return stops.back().color;
}

std::uint32_t premultiplied(const vesk::Color& c) {
  const float a = std::clamp(c.a, 0.0f, 1.0f);
  auto ch = [a](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * a * 255.0f + 0.5f); };
  return (static_cast<std::uint32_t>(a * 255.0f + 0.5f) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

cairo_pattern_t* library_gradient(const LinearGradient& g) {
  cairo_pattern_t* pat = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
  for (const GradientStop& st : g.stops) {
    cairo_pattern_add_color_stop_rgba(pat, std::isfinite(st.offset) ? std::clamp(st.offset, 0.0f, 1.0f) : 0.0,
                                      st.color.r, st.color.g, st.color.b, st.color.a);
  }
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  return pat;
}

// The gradient as an image over the device pixels of the user-space box (x0, y0, x1, y1),
// limited to the clip. Null when the library's gradient should draw it instead.
cairo_pattern_t* gradient_image(cairo_t* cr, const LinearGradient& g, double x0, double y0, double x1, double y1) {
  const double dx = g.end.x - g.start.x, dy = g.end.y - g.start.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0) || !std::isfinite(len2) || g.stops.empty()) return nullptr;

  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  x0 = std::max(x0, cx0), y0 = std::max(y0, cy0), x1 = std::min(x1, cx1), y1 = std::min(y1, cy1);
  if (!(x1 > x0) || !(y1 > y0)) return nullptr;
  // Device box of the user box.
  double dx0 = INFINITY, dy0 = INFINITY, dx1 = -INFINITY, dy1 = -INFINITY;
  for (auto [ux, uy] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
    cairo_user_to_device(cr, &ux, &uy);
    dx0 = std::min(dx0, ux), dy0 = std::min(dy0, uy), dx1 = std::max(dx1, ux), dy1 = std::max(dy1, uy);
  }
  const double bx = std::floor(dx0), by = std::floor(dy0);
  const double bw = std::ceil(dx1) - bx, bh = std::ceil(dy1) - by;
  if (!(bw > 0) || !(bh > 0) || bw * bh > kMaxGradientPixels || !std::isfinite(bx) || !std::isfinite(by)) {
    return nullptr;
  }

  std::vector<GradientStop> stops = g.stops;
  for (auto& st : stops) st.offset = std::isfinite(st.offset) ? std::clamp(st.offset, 0.0f, 1.0f) : 0.0f;
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  // Steps: at least one per device pixel of the gradient's extent over the box.
  const int steps = static_cast<int>(std::clamp(bw + bh + 2, 2.0, static_cast<double>(kMaxRampSteps)));
  std::array<std::uint32_t, kMaxRampSteps> ramp;
  for (int i = 0; i < steps; ++i) ramp[i] = premultiplied(color_at(stops, static_cast<float>(i) / (steps - 1)));

  const int w = static_cast<int>(bw), h = static_cast<int>(bh);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // t is affine in device coordinates: t(px, py) = t0 + px·tx + py·ty at pixel centres.
  auto t_at = [&](double px, double py) {
    double ux = px, uy = py;
    cairo_device_to_user(cr, &ux, &uy);
    return ((ux - g.start.x) * dx + (uy - g.start.y) * dy) / len2;
  };
  const double t0 = t_at(bx + 0.5, by + 0.5);
  const double tx = t_at(bx + 1.5, by + 0.5) - t0;
  const double ty = t_at(bx + 0.5, by + 1.5) - t0;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const double scale = steps - 1;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    double t = (t0 + y * ty) * scale + 0.5;
    const double step = tx * scale;
    for (int x = 0; x < w; ++x, t += step) {
      const int i = t <= 0 ? 0 : t >= scale ? steps - 1 : static_cast<int>(t);
      row[x] = ramp[static_cast<std::size_t>(i)];
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(surface);
  cairo_surface_destroy(surface);
  // User space → device space → image space.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_matrix_t shift;
  cairo_matrix_init_translate(&shift, -bx, -by);
  cairo_matrix_t full;
  cairo_matrix_multiply(&full, &m, &shift);
  cairo_pattern_set_matrix(pat, &full);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  return pat;
}

// Sets the brush as the source for the current path, whose user-space extents are given; a
// pattern made for it is returned for the caller to destroy.
cairo_pattern_t* set_brush(cairo_t* cr, const Brush& brush, double x0, double y0, double x1, double y1) {
  if (const auto* c = std::get_if<vesk::Color>(&brush)) {
    set_color(cr, *c);
    return nullptr;
  }
  const auto& g = std::get<LinearGradient>(brush);
  cairo_pattern_t* pat = gradient_image(cr, g, x0, y0, x1, y1);
  if (!pat) pat = library_gradient(g);
  cairo_set_source(cr, pat);
  return pat;
}

// The transform is only valid when it can be inverted; cairo refuses (and poisons the
// context) otherwise, so such commands are skipped.
bool set_transform(cairo_t* cr, const cairo_matrix_t& base, const Affine& t) {
  cairo_matrix_t m = to_cairo(t);
  cairo_matrix_t inv = m;
  if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return false;
  cairo_matrix_t full;
  cairo_matrix_multiply(&full, &m, &base);
  cairo_set_matrix(cr, &full);
  return true;
}

cairo_line_join_t to_cairo(Join j) {
  switch (j) {
    case Join::Round: return CAIRO_LINE_JOIN_ROUND;
    case Join::Bevel: return CAIRO_LINE_JOIN_BEVEL;
    case Join::Miter: break;
  }
  return CAIRO_LINE_JOIN_MITER;
}

cairo_line_cap_t to_cairo(Cap c) {
  switch (c) {
    case Cap::Round: return CAIRO_LINE_CAP_ROUND;
    case Cap::Square: return CAIRO_LINE_CAP_SQUARE;
    case Cap::Butt: break;
  }
  return CAIRO_LINE_CAP_BUTT;
}

struct Replayer {
  cairo_t* cr;
  cairo_matrix_t base;
  struct Layer {
    bool group;             // drawn into a group (curved clip or alpha below 1)
    float alpha;
    cairo_path_t* clip;     // the curved clip in device coordinates, applied at the end
  };
  std::vector<Layer> layers;

  void operator()(const cmd::Fill& f) {
    if (!set_transform(cr, base, f.transform)) return;
    shape_path(cr, f.shape);
    cairo_set_fill_rule(cr, f.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!std::holds_alternative<vesk::Color>(f.brush)) cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    cairo_pattern_t* pat = set_brush(cr, f.brush, x0, y0, x1, y1);
    if (pat) {
      cairo_save(cr);
      cairo_clip(cr);
      cairo_paint(cr);
      cairo_restore(cr);
    } else {
      cairo_fill(cr);
    }
    if (pat) cairo_pattern_destroy(pat);
  }

  void operator()(const cmd::StrokeShape& s) {
    if (!(s.style.width > 0) || !set_transform(cr, base, s.transform)) return;
    shape_path(cr, s.shape);
    cairo_set_line_width(cr, s.style.width);
    cairo_set_line_join(cr, to_cairo(s.style.join));
    cairo_set_line_cap(cr, to_cairo(s.style.cap));
    cairo_set_miter_limit(cr, s.style.miter_limit);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!std::holds_alternative<vesk::Color>(s.brush)) cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    cairo_pattern_t* pat = set_brush(cr, s.brush, x0, y0, x1, y1);
    cairo_stroke(cr);
    if (pat) cairo_pattern_destroy(pat);
  }

  // A layer with a curved clip draws its content into a group confined to the clip's
  // bounding box and composites it through the clip shape once at the end; clipping each
  // command to the curve on its own costs a mask per command.
  void operator()(const cmd::PushLayer& l) {
    cairo_save(cr);
    const float alpha = std::isfinite(l.alpha) ? std::clamp(l.alpha, 0.0f, 1.0f) : 1.0f;
    Layer layer{false, alpha, nullptr};
    if (!set_transform(cr, base, l.transform)) {
      // A degenerate clip shape encloses nothing.
      cairo_set_matrix(cr, &base);
      cairo_new_path(cr);
      cairo_rectangle(cr, 0, 0, 0, 0);
      cairo_clip(cr);
    } else {
      const bool axis_rect = std::holds_alternative<Rect>(l.clip) && l.transform.b == 0 && l.transform.c == 0;
      shape_path(cr, l.clip);
      if (axis_rect) {
        cairo_set_matrix(cr, &base);
        cairo_clip(cr);
      } else {
        cairo_identity_matrix(cr);
        layer.clip = cairo_copy_path(cr);  // device coordinates
        double x0, y0, x1, y1;
        cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        cairo_new_path(cr);
        cairo_rectangle(cr, std::floor(x0), std::floor(y0), std::ceil(x1) - std::floor(x0),
                        std::ceil(y1) - std::floor(y0));
        cairo_clip(cr);
        cairo_set_matrix(cr, &base);
      }
    }
    layer.group = layer.clip != nullptr || alpha < 1.0f;
    if (layer.group) cairo_push_group(cr);
    layers.push_back(layer);
  }

  void operator()(const cmd::PopLayer&) {
    if (layers.empty()) return;
    Layer layer = layers.back();
    layers.pop_back();
    if (layer.group) {
      cairo_pop_group_to_source(cr);
      if (layer.clip) {
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_append_path(cr, layer.clip);
        cairo_path_destroy(layer.clip);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        if (layer.alpha >= 1.0f) {
          cairo_fill(cr);
        } else {
          cairo_clip(cr);
          cairo_paint_with_alpha(cr, layer.alpha);
        }
      } else {
        cairo_set_matrix(cr, &base);
        cairo_paint_with_alpha(cr, layer.alpha);
      }
    }
    cairo_restore(cr);
  }

  void operator()(const cmd::DrawImage& d) {
    const vesk::Image& img = d.image;
    if (img.empty() || !set_transform(cr, base, d.transform)) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(img.pixels())), CAIRO_FORMAT_ARGB32,
        static_cast<int>(img.width()), static_cast<int>(img.height()), static_cast<int>(img.width() * 4));
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_new_path(cr);
      cairo_rectangle(cr, 0, 0, img.width(), img.height());
      cairo_save(cr);
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, std::clamp(std::isfinite(d.alpha) ? d.alpha : 1.0f, 0.0f, 1.0f));
      cairo_restore(cr);
      // The surface borrows the image's pixels; drop the pattern's reference before it goes.
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
    }
    cairo_surface_destroy(surface);
  }

  void operator()(const cmd::Text& t) {
    if (!t.layout || !t.layout->pango() || !set_transform(cr, base, t.transform)) return;
    set_color(cr, t.color);
    cairo_move_to(cr, t.origin.x, t.origin.y);
    pango_cairo_show_layout(cr, t.layout->pango());
    cairo_new_path(cr);
  }
};

}  // namespace

void replay(const Scene& scene, cairo_t* cr) {
  if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
  cairo_save(cr);
  Replayer r{cr, {}, {}};
  cairo_get_matrix(cr, &r.base);
  // 4 × 4 coverage samples per pixel for shapes: edges stay smooth at interface sizes and the
  // rasteriser costs a third of the finer default (text keeps its own anti-aliasing).
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  for (const Command& c : scene.commands()) std::visit(r, c);
  while (!r.layers.empty()) r(cmd::PopLayer{});
  cairo_restore(cr);
}

}  // namespace vesk_ui
