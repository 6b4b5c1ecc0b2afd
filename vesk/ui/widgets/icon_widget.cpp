/*
 * Builds, lays out and draws one glyph: the builders set size, stroke width and colour,
 * build_layout asks for a fixed square leaf of size_ points that will not shrink, apply_layout
 * stores the placed rect, and draw centres the glyph in it.
 */
#include "vesk/ui/widgets/icon_widget.h"

#include <cmath>

#include "vesk/layout/tree.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/placement.h"

namespace vesk_ui {
namespace {
// Only finite, non-negative values pass; NaN, infinity or -3 give the fallback, so the constructor
// falls back to 20 and the builders keep the current value.
double sane_size(double v, double fallback) { return std::isfinite(v) && v >= 0 ? v : fallback; }
}  // namespace

IconWidget::IconWidget(std::uint32_t glyph, double size) : glyph_(glyph), size_(sane_size(size, 20.0)) {}

IconWidget IconWidget::with_size(double size) && {
  size_ = sane_size(size, size_);
  return std::move(*this);
}

IconWidget IconWidget::with_stroke_width(double width) && {
  stroke_width_ = sane_size(width, stroke_width_);
  return std::move(*this);
}

IconWidget IconWidget::with_color(vesk::Color color) && {
  color_ = color;
  return std::move(*this);
}

layout::NodeId IconWidget::build_layout(LayoutCtx& ctx) {
  layout::Style style;
  const auto side = layout::Dimension::points(static_cast<float>(size_));
  style.size = {side, side};
  style.flex_shrink = 0;
  return ctx.tree.new_leaf(style);
}

void IconWidget::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  if (const auto r = node_rect(tree, node, x, y)) bounds_ = *r;
}

void IconWidget::draw(Scene& scene, const Theme& theme, TextRenderer&, State&, const DrawCtx&) {
  // Centred in its box, which a stretching parent may have made larger than the glyph.
  const Point origin{bounds_.x0 + (bounds_.width() - size_) * 0.5, bounds_.y0 + (bounds_.height() - size_) * 0.5};
  // With no colour set, the theme's text colour is used at each draw.
  draw_icon(scene, glyph_, Affine::identity(), origin, size_, stroke_width_, color_.value_or(theme.text_color));
}

}  // namespace vesk_ui
