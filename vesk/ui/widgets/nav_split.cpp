/*
 * Places a sidebar and a content widget side by side in a row; when the viewport is narrower than
 * the breakpoint, the sidebar is instead positioned absolutely over the content as a sliding
 * drawer behind a dimming scrim. build_layout decides narrow_ and restyles the sidebar's node,
 * apply_layout then records bounds_ and sidebar_rect_, and draw, handle_event and the child lists
 * read those values, so they depend on the earlier layout passes. fraction_ sets how far the
 * sidebar is open in both modes.
 */
#include "vesk/ui/widgets/nav_split.h"

#include <algorithm>
#include <cmath>

#include "vesk/layout/tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/placement.h"

namespace vesk_ui {
namespace {
constexpr float kScrimAlpha = 0.45f;
}  // namespace

NavSplit::NavSplit(std::unique_ptr<Widget> sidebar, std::unique_ptr<Widget> content)
    : sidebar_(std::move(sidebar)), content_(std::move(content)) {}

NavSplit NavSplit::with_breakpoint(double width) && {
  if (std::isfinite(width) && width >= 0) breakpoint_ = width;
  return std::move(*this);
}

NavSplit NavSplit::with_sidebar_width(double width) && {
  if (std::isfinite(width) && width >= 0) sidebar_width_ = width;
  return std::move(*this);
}

NavSplit NavSplit::with_open(bool open) && {
  open_ = open;
  return std::move(*this);
}

NavSplit NavSplit::with_open_fraction(double fraction) && {
  fraction_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  return std::move(*this);
}

NavSplit NavSplit::with_on_scrim_click(std::function<void()> dismiss) && {
  on_scrim_click_ = std::move(dismiss);
  return std::move(*this);
}

// Both children are synced even while the sidebar is hidden.
void NavSplit::sync(State& state, SyncCtx& ctx) {
  sidebar_->sync(state, ctx);
  content_->sync(state, ctx);
}

layout::NodeId NavSplit::build_layout(LayoutCtx& ctx) {
  const float width = ctx.viewport.width;
  // A zero viewport width never counts as narrow; with a breakpoint of 600, a width of 400 is
  // narrow.
  narrow_ = width > 0 && width < breakpoint_;

  const layout::NodeId side = sidebar_->build_layout(ctx);
  const layout::NodeId content = content_->build_layout(ctx);
  // The sidebar's own style is overwritten after it builds its node; if the tree has no style for
  // that node, the sidebar keeps whatever style it built.
  if (auto s = ctx.tree.style(side)) {
    layout::Style st = **s;
    const auto w = static_cast<float>(sidebar_width_);
    if (!sidebar_shown()) {
      st.display = layout::Display::None;
    } else if (narrow_) {
      // The drawer slides in from the leading edge over the content.
      st.position = layout::Position::Absolute;
      // The left inset hides the closed part: with w = 280 and fraction 0.25 the left edge is at
      // -210, leaving 70 points visible.
      st.inset = {layout::Dimension::points(-(1.0f - static_cast<float>(fraction_)) * w), layout::Dimension::auto_(),
                  layout::Dimension::points(0), layout::Dimension::points(0)};
      st.size = {layout::Dimension::points(w), layout::Dimension::auto_()};
    } else {
      // Pinning size, min and max to w times fraction (280 × 0.5 = 140) fixes the column width,
      // and hidden overflow clips the sidebar to it.
      const auto shown = layout::Dimension::points(w * static_cast<float>(fraction_));
      st.size.width = shown;
      st.min_size.width = shown;
      st.max_size.width = shown;
      st.flex_shrink = 0;
      st.overflow = {layout::Overflow::Hidden, layout::Overflow::Hidden};
    }
    (void)ctx.tree.set_style(side, std::move(st));
  }

  layout::Style style;
  style.flex_direction = layout::FlexDirection::Row;
  style.align_items = layout::Align::Stretch;
  // Zero basis and zero minimum sizes let the row shrink below its children's content and take its
  // width from the parent.
  style.size = {layout::Dimension::percent(1), layout::Dimension::auto_()};
  style.min_size = {layout::Dimension::points(0), layout::Dimension::points(0)};
  style.flex_grow = 1;
  style.flex_shrink = 1;
  style.flex_basis = layout::Dimension::points(0);
  const layout::NodeId kids[] = {side, content};
  const auto node = ctx.tree.new_with_children(style, kids);
  // The fallback leaf has no children, so apply_layout stops after setting bounds_.
  return node ? *node : ctx.tree.new_leaf(style);
}

void NavSplit::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  const auto r = node_rect(tree, node, x, y);
  if (!r) return;
  bounds_ = *r;
  const auto kids = tree.children(node);
  if (!kids || kids->size() < 2) return;
  // sidebar_rect_ is cleared when the sidebar is hidden, so the scrim test never excludes an area
  // left over from an earlier layout.
  if (sidebar_shown()) {
    sidebar_->apply_layout(tree, (*kids)[0], bounds_.x0, bounds_.y0);
    sidebar_rect_ = node_rect(tree, (*kids)[0], bounds_.x0, bounds_.y0).value_or(Rect{});
  } else {
    sidebar_rect_ = {};
  }
  content_->apply_layout(tree, (*kids)[1], bounds_.x0, bounds_.y0);
}

void NavSplit::draw(Scene& scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx) {
  if (drawer()) {
    content_->draw_with_presence(scene, theme, text, state, ctx);
    // Scrim opacity follows the opening: fraction 1 gives alpha 0.45, fraction 0 gives none.
    scene.fill(bounds_, vesk::Color{0, 0, 0, kScrimAlpha * static_cast<float>(fraction_)});
    sidebar_->draw_with_presence(scene, theme, text, state, ctx);
    return;
  }
  if (sidebar_shown()) {
    // The inline sidebar is drawn inside a layer bounded by sidebar_rect_, which is popped before
    // the content is drawn.
    scene.push_layer(1.0f, Affine::identity(), sidebar_rect_);
    sidebar_->draw_with_presence(scene, theme, text, state, ctx);
    scene.pop_layer();
  }
  content_->draw_with_presence(scene, theme, text, state, ctx);
}

void NavSplit::draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& text, State& state,
                                  const DrawCtx& ctx) {
  Widget::draw_with_presence(scene, theme, text, state, ctx);
}

// Outside drawer mode the sidebar, when shown, sees the event first, and the content gets it only
// if it is still unhandled.
void NavSplit::handle_event(Event& event, const EventCtx& ctx) {
  if (!drawer()) {
    if (sidebar_shown()) sidebar_->handle_event(event, ctx);
    if (!event.handled) content_->handle_event(event, ctx);
    return;
  }
  sidebar_->handle_event(event, ctx);
  if (event.handled) return;
  // The scrim: pointer input over the content stops here.
  const double s = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
  auto over_scrim = [&](double x, double y) {
    const Point p{x / s, y / s};
    return bounds_.contains(p) && !sidebar_rect_.contains(p);
  };
  // In drawer mode, pointer presses never reach the content; a press over the scrim is also marked
  // handled and remembers whether it was the primary button.
  if (const auto* d = event.get<ev::PointerDown>()) {
    if (over_scrim(d->x, d->y)) {
      event.handled = true;
      scrim_pressed_ = d->button == PointerButton::Primary;
    }
    return;
  }
  if (const auto* u = event.get<ev::PointerUp>()) {
    // A click needs a primary press over the scrim followed by a primary release over it; any
    // primary release clears the pressed state, wherever it lands.
    const bool click = scrim_pressed_ && u->button == PointerButton::Primary;
    if (u->button == PointerButton::Primary) scrim_pressed_ = false;
    if (over_scrim(u->x, u->y)) {
      event.handled = true;
      if (click && on_scrim_click_) on_scrim_click_();
    }
    return;
  }
  if (const auto* w = event.get<ev::Wheel>()) {
    if (over_scrim(w->x, w->y)) event.handled = true;
    return;
  }
  // Pointer moves stop here as well; other event kinds not handled by the sidebar go on to the
  // content.
  if (event.get<ev::PointerMove>()) return;
  content_->handle_event(event, ctx);
}

// As a drawer the sidebar is drawn last, over the content.
std::vector<const Widget*> NavSplit::children() const {
  // Content comes before the sidebar, matching the drawing order.
  if (drawer()) return {content_.get(), sidebar_.get()};
  if (sidebar_shown()) return {sidebar_.get(), content_.get()};
  return {content_.get()};
}

void NavSplit::for_each_child(ChildVisitor visit) const {
  for (const Widget* child : children()) visit(*child);
}

std::vector<Widget*> NavSplit::children_mut() {
  if (drawer()) return {content_.get(), sidebar_.get()};
  if (sidebar_shown()) return {sidebar_.get(), content_.get()};
  return {content_.get()};
}

std::optional<Rect> NavSplit::child_clip_rect() const {
  // In drawer mode the sidebar's rect is returned, which is empty until apply_layout has placed a
  // shown sidebar.
  if (drawer()) return sidebar_rect_;
  return std::nullopt;
}

// Both children are asked whatever their visibility, the sidebar first.
bool NavSplit::needs_animation_frame() const {
  return sidebar_->needs_animation_frame() || content_->needs_animation_frame();
}

bool NavSplit::needs_idle_sync() const { return sidebar_->needs_idle_sync() || content_->needs_idle_sync(); }

// Every child is asked: taking clears what it reports.
bool NavSplit::take_structure_dirty() {
  const bool side = sidebar_->take_structure_dirty();
  const bool content = content_->take_structure_dirty();
  return side || content;
}

}  // namespace vesk_ui
