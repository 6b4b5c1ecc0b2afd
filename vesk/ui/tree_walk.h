#pragma once
// Walks over a widget tree that the platform needs: finding a widget by identifier, the
// focusable widgets in traversal order, the topmost widget under a point, and bringing a widget
// into view in the scroll views around it.

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk/ui/widget.h"

namespace vesk_ui {

// Depth first, parents before children, children in order.
void visit_tree(const Widget& root, const std::function<void(const Widget&)>& visit);
void visit_tree_mut(Widget& root, const std::function<void(Widget&)>& visit);

// The first widget (in tree order) whose `widget_id` is `id`.
Widget* find_by_id(Widget& root, std::string_view id);
const Widget* find_by_id(const Widget& root, std::string_view id);

// The widgets from `root` down to `target`, both included; empty when `target` is not in the tree.
std::vector<Widget*> path_to(Widget& root, const Widget& target);

// The focusable widgets in Tab order (tree order), skipping those without an area. Where a
// child captures the pointer, only that child's subtree counts (its siblings get no events).
std::vector<Widget*> focus_order(Widget& root);

// The topmost widget under the logical point for which `accept` holds: children drawn later
// (and overlay children, drawn last) are tried first, descendants before their parent, and a
// widget's clip rectangle hides its children outside it.
Widget* topmost_at(Widget& root, Point p, const std::function<bool(Widget&)>& accept);

// Brings `target` into view in every scroll view on `path` (from the root down to `target`),
// the innermost first. The scroll view is a widget of the layer built on this one, so the step
// that moves it is the scroll view's own: the first scroll view constructed installs it. A
// process that never built one has no scroll view to move, and the walk does nothing.
using RevealAlongPath = void (*)(std::span<Widget* const> path, const Widget& target);
void install_reveal_along_path(RevealAlongPath step) noexcept;
void reveal_along_path(std::span<Widget* const> path, const Widget& target);

}  // namespace vesk_ui
