#include "vesk/ui/native/cairo_replay.h"
#include "vesk/ui/native/prefault.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "vesk/ui/native/pango_shaper.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"

namespace vesk_ui::native {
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

// Linear gradients are computed here, into an image of the device pixels the shape covers (a
// table of colours along the axis, at least one step per pixel), and composited from there:
// pixman's own gradient walker, or any transformed source, costs several times more per pixel.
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

// Everything a gradient image's pixels depend on. t (the position along the gradient, 0..1) is
// affine over the image: t0 at the centre of its first pixel, tx and ty per pixel right and
// down; the ramp comes from the stops and the number of steps.
struct RampKey {
  int width = 0;
  int height = 0;
  int steps = 0;
  double t0 = 0, tx = 0, ty = 0;
  std::vector<GradientStop> stops;  // offsets clamped to 0..1, in order
  std::uint64_t hash = 0;

  void seal() {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const void* p, std::size_t n) {
      const auto* b = static_cast<const unsigned char*>(p);
      for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    };
    mix(&width, sizeof width), mix(&height, sizeof height), mix(&steps, sizeof steps);
    mix(&t0, sizeof t0), mix(&tx, sizeof tx), mix(&ty, sizeof ty);
    for (const GradientStop& st : stops) {
      mix(&st.offset, sizeof st.offset), mix(&st.color.r, sizeof(float) * 4);
    }
    hash = h;
  }
  // Bit for bit: the same bits make the same pixels.
  bool same_as(const RampKey& o) const {
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    auto fbits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    if (hash != o.hash || width != o.width || height != o.height || steps != o.steps || bits(t0) != bits(o.t0) ||
        bits(tx) != bits(o.tx) || bits(ty) != bits(o.ty) || stops.size() != o.stops.size()) {
      return false;
    }
    for (std::size_t i = 0; i < stops.size(); ++i) {
      const GradientStop& a = stops[i];
      const GradientStop& b = o.stops[i];
      if (fbits(a.offset) != fbits(b.offset) || fbits(a.color.r) != fbits(b.color.r) ||
          fbits(a.color.g) != fbits(b.color.g) || fbits(a.color.b) != fbits(b.color.b) ||
          fbits(a.color.a) != fbits(b.color.a)) {
        return false;
      }
    }
    return true;
  }
};

// Premultiplied ARGB32, rows of `width` words.
struct RampImage {
  int width = 0;
  int height = 0;
  std::unique_ptr<std::uint32_t[]> pixels;
  // Every pixel has full alpha: shown as an image without alpha, the drawing library copies
  // where it covers a pixel wholly rather than blending (the same pixels).
  bool opaque = false;
  std::size_t bytes() const { return static_cast<std::size_t>(width) * height * 4; }
};
using SharedRampImage = std::shared_ptr<const RampImage>;

SharedRampImage make_ramp_image(const RampKey& k) {
  auto img = std::make_shared<RampImage>();
  img->width = k.width;
  img->height = k.height;
  img->pixels.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(k.width) * k.height]);
  if (!img->pixels) return nullptr;
  prefault_for_writing(img->pixels.get(), static_cast<std::size_t>(k.width) * k.height * sizeof(std::uint32_t));
  std::array<std::uint32_t, kMaxRampSteps> ramp;
  img->opaque = true;
  for (int i = 0; i < k.steps; ++i) {
    ramp[i] = premultiplied(color_at(k.stops, static_cast<float>(i) / (k.steps - 1)));
    img->opaque = img->opaque && ramp[i] >> 24 == 0xffu;
  }
  const double scale = k.steps - 1;
  const double step = k.tx * scale;
  // Below 0 the first step, from `scale` on the last (scale is steps − 1, a whole number), and
  // the whole part between; a position that is not a number takes the first step.
  auto index = [&](double t) { return static_cast<std::size_t>(t > 0 ? (t < scale ? t : scale) : 0.0); };
  // Each row adds up its steps along x, as it always has (the same key must make the same
  // pixels); four rows at a time, two to a vector, let four such sums run side by side and
  // clamp and convert two positions per instruction.
  typedef double Pair __attribute__((vector_size(16)));
  typedef std::int64_t PairMask __attribute__((vector_size(16)));
  typedef std::int32_t PairIndex __attribute__((vector_size(8)));
  const Pair zero = {0.0, 0.0}, last = {scale, scale}, steps = {step, step};
  auto indices = [&](Pair t) {
    const PairMask above = t > zero;
    const Pair low = above ? t : zero;
    const PairMask below = low < last;
    return __builtin_convertvector(below ? low : last, PairIndex);
  };
  int y = 0;
  for (; y + 4 <= k.height; y += 4) {
    std::uint32_t* row = img->pixels.get() + static_cast<std::size_t>(y) * k.width;
    const std::size_t w = static_cast<std::size_t>(k.width);
    Pair t01 = {(k.t0 + y * k.ty) * scale + 0.5, (k.t0 + (y + 1) * k.ty) * scale + 0.5};
    Pair t23 = {(k.t0 + (y + 2) * k.ty) * scale + 0.5, (k.t0 + (y + 3) * k.ty) * scale + 0.5};
    for (std::size_t x = 0; x < w; ++x, t01 += steps, t23 += steps) {
      const PairIndex i01 = indices(t01), i23 = indices(t23);
      row[x] = ramp[i01[0]];
      row[w + x] = ramp[i01[1]];
      row[2 * w + x] = ramp[i23[0]];
      row[3 * w + x] = ramp[i23[1]];
    }
  }
  for (; y < k.height; ++y) {
    std::uint32_t* row = img->pixels.get() + static_cast<std::size_t>(y) * k.width;
    double t = (k.t0 + y * k.ty) * scale + 0.5;
    for (int x = 0; x < k.width; ++x, t += step) row[x] = ramp[index(t)];
  }
  return img;
}

class GradientCache {
 public:
  static GradientCache& shared() {
    static GradientCache cache;
    return cache;
  }

  SharedRampImage find(const RampKey& key) {
    std::lock_guard lock(mu_);
    for (Entry& e : entries_) {
      if (e.key.same_as(key)) {
        e.used = ++uses_;
        e.replay = replays_;
        ++hits_;
        return e.image;
      }
    }
    ++misses_;
    return nullptr;
  }

  void insert(RampKey key, SharedRampImage image) {
    const std::size_t size = image->bytes();
    if (size > kGradientCacheBytes) return;
    std::lock_guard lock(mu_);
    // Another thread may have made the same image meanwhile: keep one.
    for (Entry& e : entries_) {
      if (e.key.same_as(key)) {
        e.used = ++uses_;
        e.replay = replays_;
        return;
      }
    }
    while (bytes_ + size > kGradientCacheBytes && !entries_.empty()) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.used < b.used; });
      drop(oldest);
    }
    bytes_ += size;
    entries_.push_back({std::move(key), std::move(image), ++uses_, replays_});
  }

  // A replay begins: images the last replays left unused go.
  void tick() {
    std::lock_guard lock(mu_);
    ++replays_;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->replay + kGradientCacheIdleReplays < replays_) {
        it = drop(it);
      } else {
        ++it;
      }
    }
  }

  GradientCacheStats stats() {
    std::lock_guard lock(mu_);
    return {entries_.size(), bytes_, hits_, misses_};
  }

  void clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
    bytes_ = 0;
    hits_ = misses_ = 0;
  }

 private:
  struct Entry {
    RampKey key;
    SharedRampImage image;
    std::uint64_t used;    // order of last use, for eviction
    std::uint64_t replay;  // the replay that last used it
  };

  std::vector<Entry>::iterator drop(std::vector<Entry>::iterator it) {
    bytes_ -= it->image->bytes();
    return entries_.erase(it);
  }

  std::mutex mu_;
  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t uses_ = 0;
  std::uint64_t replays_ = 0;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// A surface over the image's pixels that keeps the image alive as long as cairo holds it.
cairo_surface_t* surface_for(const SharedRampImage& img) {
  static const cairo_user_data_key_t kHold{};
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(img->pixels.get()), img->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
      img->width, img->height, img->width * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* hold = new SharedRampImage(img);
  if (cairo_surface_set_user_data(surface, &kHold, hold,
                                  [](void* p) { delete static_cast<SharedRampImage*>(p); }) != CAIRO_STATUS_SUCCESS) {
    delete hold;
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

struct DeviceBox {
  double x = 0, y = 0, w = 0, h = 0;
};

// The whole device pixels covering the user-space box (x0, y0, x1, y1).
DeviceBox device_box(cairo_t* cr, double x0, double y0, double x1, double y1) {
  double dx0 = INFINITY, dy0 = INFINITY, dx1 = -INFINITY, dy1 = -INFINITY;
  for (auto [ux, uy] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
    cairo_user_to_device(cr, &ux, &uy);
    dx0 = std::min(dx0, ux), dy0 = std::min(dy0, uy), dx1 = std::max(dx1, ux), dy1 = std::max(dy1, uy);
  }
  const double bx = std::floor(dx0), by = std::floor(dy0);
  return {bx, by, std::ceil(dx1) - bx, std::ceil(dy1) - by};
}

bool usable(const DeviceBox& b, double max_pixels) {
  return b.w > 0 && b.h > 0 && b.w * b.h <= max_pixels && std::isfinite(b.x) && std::isfinite(b.y);
}

// The gradient as an image over the device pixels of the user-space box (x0, y0, x1, y1): the
// whole box when it is small enough to keep, else the part inside the clip. Null when the
// library's gradient should draw it instead.
cairo_pattern_t* gradient_image(cairo_t* cr, const LinearGradient& g, double x0, double y0, double x1, double y1) {
  const double dx = g.end.x - g.start.x, dy = g.end.y - g.start.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0) || !std::isfinite(len2) || g.stops.empty()) return nullptr;

  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  const double vx0 = std::max(x0, cx0), vy0 = std::max(y0, cy0), vx1 = std::min(x1, cx1), vy1 = std::min(y1, cy1);
  if (!(vx1 > vx0) || !(vy1 > vy0)) return nullptr;
  const DeviceBox whole = device_box(cr, x0, y0, x1, y1);
  const bool keep = usable(whole, kMaxKeptGradientPixels);
  const DeviceBox box = keep ? whole : device_box(cr, vx0, vy0, vx1, vy1);
  if (!keep && !usable(box, kMaxGradientPixels)) return nullptr;

  RampKey key;
  key.width = static_cast<int>(box.w);
  key.height = static_cast<int>(box.h);
  // Steps: at least one per device pixel of the gradient's extent over the whole shape, so the
  // part of a shape inside the clip draws as it does when the whole shape shows.
  const double extent = whole.w + whole.h + 2;
  key.steps = std::isfinite(extent) ? static_cast<int>(std::clamp(extent, 2.0, static_cast<double>(kMaxRampSteps)))
                                    : kMaxRampSteps;
  key.stops = g.stops;
  for (auto& st : key.stops) st.offset = std::isfinite(st.offset) ? std::clamp(st.offset, 0.0f, 1.0f) : 0.0f;
  std::stable_sort(key.stops.begin(), key.stops.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  // t is affine in device coordinates: t(px, py) = t0 + px·tx + py·ty at pixel centres.
  auto t_at = [&](double px, double py) {
    double ux = px, uy = py;
    cairo_device_to_user(cr, &ux, &uy);
    return ((ux - g.start.x) * dx + (uy - g.start.y) * dy) / len2;
  };
  key.t0 = t_at(box.x + 0.5, box.y + 0.5);
  key.tx = t_at(box.x + 1.5, box.y + 0.5) - key.t0;
  key.ty = t_at(box.x + 0.5, box.y + 1.5) - key.t0;
  key.seal();

  GradientCache& cache = GradientCache::shared();
  SharedRampImage img = keep ? cache.find(key) : nullptr;
  if (!img) {
    img = make_ramp_image(key);
    if (!img) return nullptr;
    if (keep) cache.insert(std::move(key), img);
  }
  cairo_surface_t* surface = surface_for(img);
  if (!surface) return nullptr;
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(surface);
  cairo_surface_destroy(surface);
  // User space → device space → image space.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_matrix_t shift;
  cairo_matrix_init_translate(&shift, -box.x, -box.y);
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
    // Every shaped text comes from this module's shaper.
    const auto* shaped = t.layout ? static_cast<const PangoShapedText*>(t.layout->shaped()) : nullptr;
    if (!shaped || !set_transform(cr, base, t.transform)) return;
    set_color(cr, t.color);
    cairo_move_to(cr, t.origin.x, t.origin.y);
    pango_cairo_show_layout(cr, shaped->layout());
    cairo_new_path(cr);
  }
};

}  // namespace

void replay(const Scene& scene, cairo_t* cr, const ReplayCull* cull) {
  if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
  GradientCache::shared().tick();
  cairo_save(cr);
  Replayer r{cr, {}, {}};
  cairo_get_matrix(cr, &r.base);
  // 4 × 4 coverage samples per pixel for shapes: edges stay smooth at interface sizes and the
  // rasteriser costs a third of the finer default (text keeps its own anti-aliasing).
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  const auto& commands = scene.commands();
  const bool culled = cull && cull->reach.size() == commands.size() && cull->layer_end.size() == commands.size();
  for (std::size_t i = 0; i < commands.size();) {
    if (culled && !cull->reach[i].intersects(cull->area)) {
      // A layer that reaches nothing there is left out whole, its pop with it.
      i = std::holds_alternative<cmd::PushLayer>(commands[i]) ? std::max<std::size_t>(cull->layer_end[i], i + 1) : i + 1;
      continue;
    }
    std::visit(r, commands[i]);
    ++i;
  }
  while (!r.layers.empty()) r(cmd::PopLayer{});
  cairo_restore(cr);
}

GradientCacheStats gradient_cache_stats() { return GradientCache::shared().stats(); }

void clear_gradient_cache() { GradientCache::shared().clear(); }

}  // namespace vesk_ui::native
