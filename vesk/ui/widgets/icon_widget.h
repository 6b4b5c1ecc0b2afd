/*
 * Declares a leaf widget for one icon glyph with a fixed square size; only layout, drawing,
 * identity, bounds and layout dirtiness are overridden, and every other operation keeps Widget's
 * default.
 */
#pragma once
// `IconWidget`: one glyph of the platform's icon set in a square box.

#include <cstdint>
#include <optional>

#include "vesk/core/color.h"
#include "vesk/ui/icons.h"
#include "vesk/ui/widget.h"

namespace vesk_ui {

class IconWidget : public Widget {
 public:
  explicit IconWidget(std::uint32_t glyph, double size = 20.0);

  // Rvalue-qualified, so they chain on a temporary, e.g.
  // IconWidget(g).with_size(24).with_color(c).
  IconWidget with_size(double size) &&;
  IconWidget with_stroke_width(double width) &&;
  IconWidget with_color(vesk::Color color) &&;

  std::uint32_t glyph() const noexcept { return glyph_; }
  double size() const noexcept { return size_; }

  layout::NodeId build_layout(LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(Scene& scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx) override;
  std::string_view type_name() const override { return "IconWidget"; }
  Rect bounds() const override { return bounds_; }
  // Reports dirty as long as bounds_ is zero; only apply_layout changes bounds_.
  bool is_layout_dirty() const override { return bounds_.is_zero(); }

 private:
  std::uint32_t glyph_;
  double size_;
  double stroke_width_ = kIconStrokeWidth;
  std::optional<vesk::Color> color_;
  Rect bounds_;
};

}  // namespace vesk_ui
