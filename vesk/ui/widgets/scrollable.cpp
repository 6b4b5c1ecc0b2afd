#include "vesk/ui/widgets/scrollable.h"

#include <algorithm>
#include <cmath>

#include "vesk/layout/tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/tree_walk.h"
#include "vesk/ui/widgets/placement.h"

namespace vesk_ui {
namespace {
constexpr double kMinThumb = 24.0;
constexpr float kPageFraction = 0.9f;
// The thumb is drawn this far inside the view's right edge, and inset as much at its ends.
constexpr double kThumbInset = 2.0;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

void reveal_in_scroll_views(std::span<Widget* const> path, const Widget& target) {
  for (auto up = path.rbegin(); up != path.rend(); ++up) {
    if (auto* view = (*up)->any_view().get<Scrollable>()) view->reveal_rect(target.bounds());
  }
}

Scrollable::Scrollable(std::unique_ptr<Widget> child)
    : child_(std::move(child)), cell_(std::make_shared<ScrollOffset>()) {
  // The frame loop below this layer reveals focus through the step; a tree that holds a scroll
  // view has built one, so the step is in place before focus can land inside it.
  install_reveal_along_path(&reveal_in_scroll_views);
}

Scrollable Scrollable::with_persisted_offset(std::shared_ptr<ScrollOffset> cell) && {
  if (cell) cell_ = std::move(cell);
  return std::move(*this);
}

Scrollable Scrollable::with_wheel_step(float step) && {
  if (std::isfinite(step) && step > 0) wheel_step_ = step;
  return std::move(*this);
}

Scrollable Scrollable::with_scrollbar_width(float width) && {
  if (std::isfinite(width) && width >= 0) scrollbar_width_ = width;
  return std::move(*this);
}

Scrollable Scrollable::with_padding(float padding) && {
  if (std::isfinite(padding) && padding >= 0) padding_ = padding;
  return std::move(*this);
}

ScrollOffset Scrollable::clamp(ScrollOffset o) const {
  o.x = finite_or(o.x, 0);
  o.y = finite_or(o.y, 0);
  if (!measured_) return {std::max(o.x, 0.0f), std::max(o.y, 0.0f)};
  return {std::clamp(o.x, 0.0f, max_.x), std::clamp(o.y, 0.0f, max_.y)};
}

ScrollOffset Scrollable::offset() const { return clamp(*cell_); }

bool Scrollable::set_offset(ScrollOffset o) {
  // Only a view that knows its content moves the cell: a clamp made before that could throw
  // away the place a previous tree had scrolled to.
  if (!measured_) return false;
  o = clamp(o);
  if (o == offset()) return false;
  *cell_ = o;
  dirty_ = true;
  return true;
}

bool Scrollable::scroll_by(float dx, float dy) {
  const ScrollOffset now = offset();
  return set_offset({now.x + dx, now.y + dy});
}

bool Scrollable::scroll_to(float x, float y) { return set_offset({x, y}); }

void Scrollable::sync(State& state, SyncCtx& ctx) { child_->sync(state, ctx); }

layout::NodeId Scrollable::build_layout(LayoutCtx& ctx) {
  measured_ = false;
  const layout::NodeId content = child_->build_layout(ctx);
  layout::Style style;
  // A block box: the content keeps its own height instead of shrinking to the view.
  style.display = layout::Display::Block;
  style.overflow = {layout::Overflow::Hidden, layout::Overflow::Hidden};
  style.size = {layout::Dimension::percent(1), layout::Dimension::auto_()};
  style.min_size = {layout::Dimension::points(0), layout::Dimension::points(0)};
  style.flex_grow = 1;
  style.flex_shrink = 1;
  style.flex_basis = layout::Dimension::points(0);
  const auto pad = layout::Dimension::points(padding_);
  style.padding = {pad, pad, pad, pad};
  const auto node = ctx.tree.new_with_children(style, std::span<const layout::NodeId>(&content, 1));
  return node ? *node : ctx.tree.new_leaf(style);
}

void Scrollable::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  const auto r = node_rect(tree, node, x, y);
  if (!r) return;
  if (*r != bounds_) dirty_ = true;
  bounds_ = *r;
  const auto l = tree.layout(node);
  max_ = {std::max(0.0f, l->content_size.width - l->size.width),
          std::max(0.0f, l->content_size.height - l->size.height)};
  measured_ = true;
  const ScrollOffset o = offset();
  const auto kids = tree.children(node);
  if (kids && !kids->empty()) child_->apply_layout(tree, (*kids)[0], bounds_.x0 - o.x, bounds_.y0 - o.y);
}

void Scrollable::draw(Scene& scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx) {
  const ScrollOffset o = offset();
  scene.push_scroll_layer(bounds_, {reinterpret_cast<std::uintptr_t>(cell_.get()), {o.x, o.y}});
  DrawCtx inner = ctx;
  inner.presence.visible = ctx.presence.visible ? ctx.presence.visible->intersect(bounds_) : bounds_;
  child_->draw_with_presence(scene, theme, text, state, inner);
  scene.pop_layer();
  if (const auto t = thumb()) {
    vesk::Color c = theme.muted_text_color;
    c.a *= grab_ ? 0.85f : hovered_ ? 0.7f : 0.45f;
    const Rect drawn{t->x0, t->y0 + kThumbInset, t->x1, t->y1 - kThumbInset};
    scene.fill(RoundedRect{drawn, t->width() * 0.5}, c);
  }
  // Tab stops on a view that scrolls (the arrow and page keys move it): show where the keyboard
  // is, inside the view's edge, as the controls show theirs around them.
  if (focused_ && ctx.focus_visible && bounds_.width() > 4 && bounds_.height() > 4) {
    scene.stroke(Stroke::round(2.0), Affine::identity(), theme.emphasis_color, RoundedRect{bounds_.inset(2), 4});
  }
}

void Scrollable::draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& text, State& state,
                                    const DrawCtx& ctx) {
  Widget::draw_with_presence(scene, theme, text, state, ctx);
}

std::optional<Rect> Scrollable::thumb() const {
  if (!(max_.y > 0) || !(scrollbar_width_ > 0) || !(bounds_.height() > 0)) return std::nullopt;
  const double view = bounds_.height();
  const double length = std::min(view, std::max(kMinThumb, view * view / (view + max_.y)));
  const double top = bounds_.y0 + (view - length) * (offset().y / max_.y);
  const double right = bounds_.x1 - kThumbInset;
  return Rect{right - scrollbar_width_, top, right, top + length};
}

bool Scrollable::drag_scroll_bar(Event& event, double s) {
  const auto t = thumb();
  // The offset that puts the thumb's top at `top` (window coordinates).
  const auto follow = [&](double top) {
    const double travel = bounds_.height() - t->height();
    if (travel > 0) scroll_to(offset().x, static_cast<float>((top - bounds_.y0) / travel * max_.y));
  };
  if (const auto* d = event.get<ev::PointerDown>()) {
    if (event.handled || d->button != PointerButton::Primary || !t) return false;
    const Point p{d->x / s, d->y / s};
    // The whole strip of the bar, from the view's top to its bottom, takes the press.
    if (!bounds_.contains(p) || p.x < t->x0) return false;
    if (p.y < t->y0 || p.y >= t->y1) follow(p.y - t->height() * 0.5);
    const auto now = thumb();
    grab_ = p.y - now->y0;
    dirty_ = true;
    return true;
  }
  if (!grab_) return false;
  if (const auto* m = event.get<ev::PointerMove>()) {
    if (t) follow(m->y / s - *grab_);
    return true;
  }
  const auto* u = event.get<ev::PointerUp>();
  const bool released = u && u->button == PointerButton::Primary;
  if (released || event.get<ev::FocusLost>()) {
    grab_.reset();
    dirty_ = true;
  }
  return released;  // the window losing focus is everyone's to hear
}

void Scrollable::handle_event(Event& event, const EventCtx& ctx) {
  const double s = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
  if (drag_scroll_bar(event, s)) {
    event.handled = true;
    return;
  }
  if (const auto* m = event.get<ev::PointerMove>()) {
    const bool inside = bounds_.contains({m->x / s, m->y / s});
    if (inside != hovered_) {
      hovered_ = inside;
      dirty_ = true;
    }
  } else if (event.get<ev::PointerLeave>()) {
    if (hovered_) dirty_ = true;
    hovered_ = false;
  }
  child_->handle_event(event, ctx);
  if (event.handled) return;

  if (const auto* w = event.get<ev::Wheel>()) {
    if (!bounds_.contains({w->x / s, w->y / s})) return;
    if (scroll_by(static_cast<float>(w->dx) * wheel_step_, static_cast<float>(w->dy) * wheel_step_)) {
      event.handled = true;
    }
    return;
  }
  if (const auto* k = event.get<ev::KeyDown>()) {
    if (!(focused_ || hovered_)) return;
    const float page = static_cast<float>(bounds_.height()) * kPageFraction;
    bool moved = false;
    if (k->key.is(NamedKey::ArrowDown)) moved = scroll_by(0, wheel_step_);
    else if (k->key.is(NamedKey::ArrowUp)) moved = scroll_by(0, -wheel_step_);
    else if (k->key.is(NamedKey::PageDown)) moved = scroll_by(0, page);
    else if (k->key.is(NamedKey::PageUp)) moved = scroll_by(0, -page);
    else if (k->key.is(NamedKey::Home) && !event.modifiers.shift) moved = scroll_to(offset().x, 0);
    else if (k->key.is(NamedKey::End) && !event.modifiers.shift) moved = scroll_to(offset().x, max_.y);
    if (moved) event.handled = true;
  }
}

bool Scrollable::reveal_descendant(std::string_view key) {
  const bool inner = child_->reveal_descendant(key);
  const Widget* target = find_by_id(static_cast<const Widget&>(*child_), key);
  if (!target || !measured_) return inner;
  reveal_rect(target->bounds());
  return true;
}

void Scrollable::reveal_rect(const Rect& target) {
  if (!measured_) return;
  // A control's focus ring is drawn just outside it: what comes into view takes the ring too.
  const Rect b = target.inset(-kRevealMargin);
  const ScrollOffset o = offset();
  const float top = static_cast<float>(b.y0 - bounds_.y0);  // from the view's top edge
  const float bottom = static_cast<float>(b.y1 - bounds_.y0);
  const float view = static_cast<float>(bounds_.height());
  float y = o.y;
  if (bottom > view) y = o.y + (bottom - view);
  if (top < y - o.y) y = o.y + top;  // the top edge wins when the target is taller than the view
  scroll_to(o.x, y);
}

bool Scrollable::is_focusable() const { return measured_ && (max_.y > 0 || max_.x > 0); }

void Scrollable::set_focus(bool focused) {
  if (focused != focused_) dirty_ = true;
  focused_ = focused;
}

std::optional<AccessNode> Scrollable::accessibility() const {
  AccessNode node;
  node.role = Role::ScrollView;
  node.bounds = bounds_;
  node.focusable = is_focusable();
  node.focused = focused_;
  return node;
}

void Scrollable::collect_damage(std::vector<Rect>& damage) const {
  if (needs_redraw()) damage.push_back(bounds_);
}

void Scrollable::mark_drawn() {
  dirty_ = false;
  child_->mark_drawn();
}

}  // namespace vesk_ui
