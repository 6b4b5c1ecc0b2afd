#pragma once
// Builds the snapshots of vesk/ui/access_tree.h from a widget tree, keeping each node's id from
// one snapshot to the next while its widget keeps its place (same parent node, role, widget id
// and count among its like siblings), so that a rebuild of the same screen tells a reader
// nothing new.
//
// Widgets without a node (plain layout boxes) are passed through: their nodes' children become
// the children of the nearest node above them.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vesk/ui/access_tree.h"

namespace vesk_ui {

class Widget;

// Where the window is, for extents in the screen's coordinates.
struct WindowPlace {
  Rect area;             // the window's logical area
  Point origin;          // its top-left corner on the screen, in physical pixels
  double scale = 1.0;    // physical pixels per logical pixel
};

// Builds snapshots of one window's tree and keeps the ids from one to the next.
class AccessTreeBuilder {
 public:
  // Texts longer than this (in bytes) are cut at a character's edge.
  static constexpr std::size_t kMaxText = 64 * 1024;

  struct Built {
    std::shared_ptr<const AccessSnapshot> snapshot;
    std::vector<AccessEvent> events;  // since the previous snapshot; none for the first
  };
  // Walks the tree under `root`; `focused`: the widget with the keyboard focus, if any.
  Built build(Widget& root, const Widget* focused, const WindowPlace& place);

  // The widget behind a node of the last snapshot: valid until the widget tree is rebuilt, so
  // look it up only before the next frame.
  Widget* widget(AccessId id) const;
  const std::shared_ptr<const AccessSnapshot>& last() const noexcept { return last_; }

 private:
  struct Parent;
  void walk(Widget& w, Parent& parent, Rect clip, const Widget* focused, AccessSnapshot& out,
            std::unordered_map<std::string, AccessId>& seen);
  AccessEntry entry_for(Widget& w, const AccessNode& node, Rect clip, const Widget* focused) const;
  AccessId id_for(const std::string& key, std::unordered_map<std::string, AccessId>& seen);

  std::unordered_map<std::string, AccessId> ids_;
  AccessId next_id_ = 1;
  std::unordered_map<AccessId, Widget*> widgets_;
  std::shared_ptr<const AccessSnapshot> last_;
};

}  // namespace vesk_ui
