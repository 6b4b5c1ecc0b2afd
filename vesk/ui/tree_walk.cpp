/*
 * Walks a widget tree through the virtual children() and children_mut() lists, depth first,
 * skipping null child pointers. Lookup by identifier, the path to a widget, Tab order and hit
 * testing each have their own recursion. path_to and focus_order fill a vector through helpers in
 * an unnamed namespace. The reveal step is a function pointer held in an atomic: installing it
 * publishes with release ordering, and reveal_along_path reads it with acquire ordering and calls
 * it only when one is installed.
 */
#include "vesk/ui/tree_walk.h"

#include <atomic>

namespace vesk_ui {

namespace {
// Starts null, so reveal_along_path does nothing until a step is installed; a later install
// replaces the earlier step.
std::atomic<RevealAlongPath> installed_reveal{nullptr};
}  // namespace

void install_reveal_along_path(RevealAlongPath step) noexcept {
  installed_reveal.store(step, std::memory_order_release);
}

void reveal_along_path(std::span<Widget* const> path, const Widget& target) {
  // The pointer is loaded once, so the null check and the call use the same step even if another
  // thread installs one in between.
  if (const RevealAlongPath step = installed_reveal.load(std::memory_order_acquire)) step(path, target);
}

void visit_tree(const Widget& root, const std::function<void(const Widget&)>& visit) {
  // The root is visited before its children, so a visitor sees every parent before any of its
  // descendants.
  visit(root);
  for (const Widget* child : root.children()) {
    if (child) visit_tree(*child, visit);
  }
}

void visit_tree_mut(Widget& root, const std::function<void(Widget&)>& visit) {
  visit(root);
  for (Widget* child : root.children_mut()) {
    if (child) visit_tree_mut(*child, visit);
  }
}

Widget* find_by_id(Widget& root, std::string_view id) {
  // Comparing an empty optional with a string_view gives false, so a widget without an id never
  // matches.
  if (root.widget_id() == id) return &root;
  for (Widget* child : root.children_mut()) {
    if (!child) continue;
    // The first match in preorder wins, so duplicate ids resolve to the earliest widget in tree
    // order.
    if (Widget* found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

const Widget* find_by_id(const Widget& root, std::string_view id) {
  if (root.widget_id() == id) return &root;
  for (const Widget* child : root.children()) {
    if (!child) continue;
    if (const Widget* found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

namespace {

// Pushes w before testing it and pops it again when neither w nor its subtree holds target.
// Matching is by address, not by id. For root→A→B with target B, the path becomes [root, A, B]; on
// failure the path is back to what it was.
bool collect_path(Widget& w, const Widget& target, std::vector<Widget*>& path) {
  path.push_back(&w);
  if (&w == &target) return true;
  for (Widget* kid : w.children_mut()) {
    if (kid && collect_path(*kid, target, path)) return true;
  }
  path.pop_back();
  return false;
}

void collect_focusable(Widget& w, std::vector<Widget*>& out) {
  if (w.is_focusable()) {
    const Rect b = w.bounds();
    // A focusable widget with zero width or height is left out, but its children are still walked.
    if (b.width() > 0 && b.height() > 0) out.push_back(&w);
  }
  const std::vector<Widget*> kids = w.children_mut();
  // A child that captures the pointer (an open dialog over the page) is handed every event
  // while it does, so the widgets beside it could never act on a key: Tab stays inside it.
  for (Widget* kid : kids) {
    // Only the first capturing child counts, and its subtree replaces all its siblings, including
    // earlier ones; w itself was already added above.
    if (kid && kid->wants_pointer_capture()) return collect_focusable(*kid, out);
  }
  for (Widget* kid : kids) {
    if (kid) collect_focusable(*kid, out);
  }
}

}  // namespace

std::vector<Widget*> path_to(Widget& root, const Widget& target) {
  std::vector<Widget*> path;
  collect_path(root, target, path);
  return path;
}

std::vector<Widget*> focus_order(Widget& root) {
  std::vector<Widget*> out;
  collect_focusable(root, out);
  return out;
}

namespace {

Widget* topmost_in(Widget& w, Point p, const std::function<bool(Widget&)>& accept) {
  // Without a clip rectangle, children are searched wherever p is. With one, a point outside it
  // skips every child, but w itself can still match below.
  const auto clip = w.child_clip_rect();
  if (!clip || clip->contains(p)) {
    std::vector<Widget*> kids = w.children_mut();
    // Overlays are drawn after the others, so they are on top.
    for (int pass = 0; pass < 2; ++pass) {
      // Pass 0 tries the overlay children and pass 1 the rest; within each pass the last child is
      // tried first.
      const bool overlays = pass == 0;
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (!*it || (*it)->is_overlay() != overlays) continue;
        if (Widget* found = topmost_in(**it, p, accept)) return found;
      }
    }
  }
  // Reached only when no descendant accepted, so a parent wins only behind all of its children.
  if (w.bounds().contains(p) && accept(w)) return &w;
  return nullptr;
}

}  // namespace

Widget* topmost_at(Widget& root, Point p, const std::function<bool(Widget&)>& accept) {
  return topmost_in(root, p, accept);
}

}  // namespace vesk_ui
