#pragma once
// Small helpers that the widgets, the screens and the root share: the preferred-size values of a
// widget and their layout-engine form, thin names over the layout tree for leaf widgets, the
// centre of a rectangle, the short form of a device fingerprint, and the binding entry of a
// custom control.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/actions/emitter.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/access.h"
#include "vesk/ui/geometry.h"

namespace orba {

// A widget's preferred width or height.
struct SizeSpec {
  enum class Kind : std::uint8_t {
    Auto,      // sized by the content
    Fill,      // 100 % of the parent
    Fixed,     // `value` pixels
    Fraction,  // `value` (0..1) of the parent
  };
  Kind kind = Kind::Auto;
  float value = 0;

  static constexpr SizeSpec auto_() { return {Kind::Auto, 0}; }
  static constexpr SizeSpec fill() { return {Kind::Fill, 0}; }
  static constexpr SizeSpec fixed(float px) { return {Kind::Fixed, px}; }
  static constexpr SizeSpec fraction(float f) { return {Kind::Fraction, f}; }
  bool operator==(const SizeSpec&) const = default;
};

// Auto -> auto, Fill -> 100 %, Fixed(px) -> px points, Fraction(f) -> the percentage f (the
// engine's `percent` takes the fraction itself: 0.5 is 50 %).
layout::Dimension size_to_dimension(SizeSpec size) noexcept;

// A childless node of `style` (Tree::new_leaf).
layout::NodeId new_leaf_node(layout::Tree& tree, layout::Style style);
// The node's computed layout (Tree::layout).
std::expected<layout::Layout, layout::Error> node_layout(const layout::Tree& tree, layout::NodeId node);
// The node's absolute rectangle: x0 = location.x + origin_x, y0 = location.y + origin_y, and its
// size; nothing for a node the tree does not know.
std::optional<vesk_ui::Rect> layout_rect(const layout::Tree& tree, layout::NodeId node, double origin_x,
                                         double origin_y);

// ((x0 + x1) / 2, (y0 + y1) / 2)
vesk_ui::Point rect_center(const vesk_ui::Rect& rect) noexcept;

// The first 10 (or `characters`) characters (code points, not bytes) of a text: how screens
// show a device fingerprint or key. Characters are counted by their lead bytes, so a cut never
// splits one (stray continuation bytes stay with the character before them).
std::string fingerprint_prefix(std::string_view text, std::size_t characters = 10);

// One entry of a control-action-bindings list: `name` with the title of the action the control
// is bound to.
vesk_ui::ControlBindingMetadata control_binding_metadata(std::string_view name,
                                                         const vesk_actions::ActionEmitter& control);

}  // namespace orba
