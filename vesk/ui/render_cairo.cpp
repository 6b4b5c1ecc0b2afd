#include "vesk/ui/render_cairo.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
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
        case PathEl::Kind::QuadTo: {
          if (!have_point) cairo_move_to(cr, el.p[0].x, el.p[0].y);
          double x0 = el.p[0].x, y0 = el.p[0].y;
          cairo_get_current_point(cr, &x0, &y0);
          const Point c1{x0 + 2.0 / 3.0 * (el.p[0].x - x0), y0 + 2.0 / 3.0 * (el.p[0].y - y0)};
          const Point c2{el.p[1].x + 2.0 / 3.0 * (el.p[0].x - el.p[1].x),
                         el.p[1].y + 2.0 / 3.0 * (el.p[0].y - el.p[1].y)};
          cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, el.p[1].x, el.p[1].y);
          have_point = true;
          break;
        }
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

// Sets the brush as the source; the gradient pattern is returned for the caller to destroy.
cairo_pattern_t* set_brush(cairo_t* cr, const Brush& brush) {
  if (const auto* c = std::get_if<vesk::Color>(&brush)) {
    set_color(cr, *c);
    return nullptr;
  }
  const auto& g = std::get<LinearGradient>(brush);
  cairo_pattern_t* pat = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
  for (const GradientStop& s : g.stops) {
    cairo_pattern_add_color_stop_rgba(pat, std::clamp(s.offset, 0.0f, 1.0f), s.color.r, s.color.g,
                                      s.color.b, s.color.a);
  }
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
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
  // Per open layer: whether it was pushed as a group (alpha below 1) and its alpha.
  std::vector<std::pair<bool, float>> layers;

  void operator()(const cmd::Fill& f) {
    if (!set_transform(cr, base, f.transform)) return;
    shape_path(cr, f.shape);
    cairo_set_fill_rule(cr, f.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_pattern_t* pat = set_brush(cr, f.brush);
    cairo_fill(cr);
    if (pat) cairo_pattern_destroy(pat);
  }

  void operator()(const cmd::StrokeShape& s) {
    if (!(s.style.width > 0) || !set_transform(cr, base, s.transform)) return;
    shape_path(cr, s.shape);
    cairo_set_line_width(cr, s.style.width);
    cairo_set_line_join(cr, to_cairo(s.style.join));
    cairo_set_line_cap(cr, to_cairo(s.style.cap));
    cairo_set_miter_limit(cr, s.style.miter_limit);
    cairo_pattern_t* pat = set_brush(cr, s.brush);
    cairo_stroke(cr);
    if (pat) cairo_pattern_destroy(pat);
  }

  void operator()(const cmd::PushLayer& l) {
    cairo_save(cr);
    if (set_transform(cr, base, l.transform)) {
      shape_path(cr, l.clip);
      cairo_set_matrix(cr, &base);
      cairo_clip(cr);
    } else {
      // A degenerate clip shape encloses nothing.
      cairo_rectangle(cr, 0, 0, 0, 0);
      cairo_clip(cr);
    }
    const float alpha = std::isfinite(l.alpha) ? std::clamp(l.alpha, 0.0f, 1.0f) : 1.0f;
    const bool group = alpha < 1.0f;
    if (group) cairo_push_group(cr);
    layers.emplace_back(group, alpha);
  }

  void operator()(const cmd::PopLayer&) {
    if (layers.empty()) return;
    auto [group, alpha] = layers.back();
    layers.pop_back();
    if (group) {
      cairo_pop_group_to_source(cr);
      cairo_set_matrix(cr, &base);
      cairo_paint_with_alpha(cr, alpha);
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
  for (const Command& c : scene.commands()) std::visit(r, c);
  while (!r.layers.empty()) r(cmd::PopLayer{});
  cairo_restore(cr);
}

}  // namespace vesk_ui
