#pragma once
// Placement helpers shared by the toolkit's widgets.

#include "vesk/layout/tree.h"
#include "vesk/ui/geometry.h"

namespace vesk_ui {

// The absolute rectangle of a computed node: its location plus the origin, and its size. A node
// the tree does not know gives nothing.
inline std::optional<Rect> node_rect(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  const auto l = tree.layout(node);
  if (!l) return std::nullopt;
  const double x0 = l->location.x + x, y0 = l->location.y + y;
  return Rect{x0, y0, x0 + l->size.width, y0 + l->size.height};
}

}  // namespace vesk_ui
