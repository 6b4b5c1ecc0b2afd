#pragma once
// Places one widget at the origin with a fixed size, as a parent's layout would, for tests that
// drive a leaf (the video player) without building a page around it.

#include "vesk/layout/tree.h"
#include "vesk/ui/widget.h"

namespace orba_test {

inline void place_fixed(vesk_ui::Widget& widget, layout::Tree& tree, float width, float height) {
  layout::Style style;
  style.size = {layout::Dimension::points(width), layout::Dimension::points(height)};
  const auto node = tree.new_leaf(style);
  (void)tree.compute_layout(node, {layout::AvailableSpace::definite(width), layout::AvailableSpace::definite(height)});
  widget.apply_layout(tree, node, 0, 0);
}

}  // namespace orba_test
