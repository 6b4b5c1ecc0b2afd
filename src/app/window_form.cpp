// The window's form: its size and scale, the sidebar's state, the form the tree was built with,
// the edge swipe; and the window-size rules of the layout.

#include "src/app/window_form.h"

#include <algorithm>
#include <cmath>

#include "src/app/layout_rules.h"

namespace orba {

namespace {

bool is_primary_press(const vesk_ui::Event& event) {
  const auto* down = event.get<vesk_ui::ev::PointerDown>();
  return down && down->button == vesk_ui::PointerButton::Primary;
}

bool is_primary_release(const vesk_ui::Event& event) {
  const auto* up = event.get<vesk_ui::ev::PointerUp>();
  return up && up->button == vesk_ui::PointerButton::Primary;
}

}  // namespace

// ---- The form ------------------------------------------------------------------------------

void WindowForm::set_size(double width, double height) {
  // NaN counts as negative.
  const double w = width > 0 ? width : 0;
  const double h = height > 0 ? height : 0;
  bounds_ = vesk_ui::Rect::from_origin_size(0, 0, w, h);
  narrow_ = is_narrow();
}

void WindowForm::take_viewport(float scale, double width, double height) {
  layout_scale_ = scale;
  if (width > 0 && height > 0) bounds_ = vesk_ui::Rect{bounds_.x0, bounds_.y0, bounds_.x0 + width, bounds_.y0 + height};
}

void WindowForm::note_built() {
  narrow_built_ = is_narrow();
  sidebar_width_built_ = sidebar_width();
  compact_built_ = compact_top_bar();
  built_bounds_ = bounds_;
}

bool WindowForm::place(std::optional<vesk_ui::Rect> placed) {
  if (placed) bounds_ = *placed;
  if (!(bounds_.width() > 0)) return false;
  bool rebuild = false;
  const bool n = is_narrow();
  if (narrow_ && *narrow_ != n) {
    // Crossing the breakpoint makes the sidebar automatic again.
    sidebar_open_.reset();
    rebuild = true;
  }
  narrow_ = n;
  // The tree was built for another form: the other side of the breakpoint, or (at large scale,
  // where they follow the width) another sidebar width or top bar; or for another size, which
  // the watch page's player follows.
  if (narrow_built_ != n || sidebar_width_built_ != sidebar_width() || compact_built_ != compact_top_bar() ||
      bounds_.width() != built_bounds_.width() || bounds_.height() != built_bounds_.height()) {
    rebuild = true;
  }
  return rebuild;
}

// ---- Window-size rules ---------------------------------------------------------------------

bool WindowForm::is_narrow() const noexcept {
  const double width = bounds_.width();
  if (!(width > 0)) return true;
  return width < (layout_scale_ >= kLargeScale ? kNarrowBreakpointLargeScale : kNarrowBreakpoint);
}

double WindowForm::sidebar_width() const noexcept {
  if (layout_scale_ < kLargeScale) return kSidebarWidth;
  const double width = bounds_.width();
  return width <= kCompactWidth ? std::max(width, 0.0) : kSidebarWidthLargeScale;
}

bool WindowForm::sidebar_is_open() const noexcept { return sidebar_open_.value_or(!is_narrow()); }

bool WindowForm::sidebar_shown() const noexcept {
  return sidebar_open_.value_or(sidebar_forced_open_ || !is_narrow());
}

double WindowForm::content_width() const noexcept {
  const double width = std::max(bounds_.width(), 0.0);
  if (is_narrow() || !sidebar_is_open()) return width;
  return std::max(width - sidebar_width(), 0.0);
}

bool WindowForm::compact_top_bar() const noexcept {
  return bounds_.width() <= kCompactWidth && layout_scale_ >= kLargeScale;
}

void WindowForm::close_sidebar_if_narrow() noexcept {
  if (is_narrow()) sidebar_open_ = false;
}

// ---- The edge swipe ------------------------------------------------------------------------

bool WindowForm::follow_swipe(const vesk_ui::Event& event, double scale) {
  if (const auto* move = event.get<vesk_ui::ev::PointerMove>()) {
    pointer_ = {move->x / scale, move->y / scale};
    if (swipe_.armed && !swipe_.fired) {
      const double dx = pointer_.x - swipe_.start_x;
      if (dx >= swipe_.min_travel && dx > std::abs(pointer_.y - swipe_.start_y)) {
        swipe_.fired = true;
        return true;
      }
    }
  } else if (is_primary_press(event)) {
    // The press itself says where the pointer is (a touch arrives without a move before it).
    const auto* down = event.get<vesk_ui::ev::PointerDown>();
    pointer_ = {down->x / scale, down->y / scale};
    swipe_.fired = false;
    swipe_.armed = pointer_.x <= swipe_.edge;
    swipe_.start_x = pointer_.x;
    swipe_.start_y = pointer_.y;
  } else if (is_primary_release(event)) {
    swipe_.armed = false;
    swipe_.fired = false;
  }
  return false;
}

}  // namespace orba
