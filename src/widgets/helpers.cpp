/*
 * Thin adapters between the widgets and the layout engine and action library, plus a UTF-8 prefix
 * cutter. Most functions only forward or convert; fingerprint_prefix walks the bytes itself.
 */
#include "src/widgets/helpers.h"

#include "vesk/actions/action_spec.h"
#include "vesk/ui/widgets/placement.h"

namespace orba {

layout::Dimension size_to_dimension(SizeSpec size) noexcept {
  switch (size.kind) {
    case SizeSpec::Kind::Fill: return layout::Dimension::percent(1.0f);
    case SizeSpec::Kind::Fixed: return layout::Dimension::points(size.value);
    case SizeSpec::Kind::Fraction: return layout::Dimension::percent(size.value);
    case SizeSpec::Kind::Auto: break;
  }
  // Auto lands here, and so does any value outside the enum.
  return layout::Dimension::auto_();
}

layout::NodeId new_leaf_node(layout::Tree& tree, layout::Style style) { return tree.new_leaf(std::move(style)); }

std::expected<layout::Layout, layout::Error> node_layout(const layout::Tree& tree, layout::NodeId node) {
  return tree.layout(node);
}

std::optional<vesk_ui::Rect> layout_rect(const layout::Tree& tree, layout::NodeId node, double origin_x,
                                         double origin_y) {
  return vesk_ui::node_rect(tree, node, origin_x, origin_y);
}

vesk_ui::Point rect_center(const vesk_ui::Rect& rect) noexcept { return rect.center(); }

std::string fingerprint_prefix(std::string_view text, std::size_t characters) {
  std::size_t seen = 0;
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    // A byte that does not continue a sequence starts the next character.
    const bool continuation = (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
    // `seen` counts lead bytes, and the loop stops on the lead byte of character number
    // `characters`. For "héllo" cut at 2, the bytes h, C3 and A9 pass and the first l stops it, so
    // the result is "hé". A text with no more characters than that is returned whole.
    if (!continuation && seen++ == characters) break;
  }
  return std::string(text.substr(0, end));
}

vesk_ui::ControlBindingMetadata control_binding_metadata(std::string_view name,
                                                         const vesk_actions::ActionEmitter& control) {
  const auto& spec = control.binding().spec();
  // An emitter bound to no spec gives an empty title.
  return {std::string(name), spec ? spec->spec.title : std::string()};
}

}  // namespace orba
