#pragma once
// `WindowForm`: the form of the application's window, held by the application: its bounds and
// layout scale, whether it is narrow, whether the sidebar is open (the user's choice) or forced
// open (the "--narrow" preset), the form the current tree was built with, and the edge swipe;
// and the window-size rules read from them (the numbers are in layout_rules.h).

#include <optional>

#include "src/app/state.h"
#include "vesk/ui/event.h"
#include "vesk/ui/geometry.h"

namespace orba {

class WindowForm {
 public:
  vesk_ui::Rect bounds() const noexcept { return bounds_; }
  float layout_scale() const noexcept { return layout_scale_; }
  std::optional<bool> narrow() const noexcept { return narrow_; }
  std::optional<bool> sidebar_open() const noexcept { return sidebar_open_; }
  bool sidebar_forced_open() const noexcept { return sidebar_forced_open_; }
  void set_sidebar_forced_open(bool open) noexcept { sidebar_forced_open_ = open; }

  // Bounds (0, 0, width, height), a negative dimension (or NaN) as 0; the narrow state from them.
  void set_size(double width, double height);
  // The layout's scale, and the viewport's size when the loop knows it (the bounds of the last
  // placement may be of another size, or none yet).
  void take_viewport(float scale, double width, double height);
  // Remembers the form the tree is being built with.
  void note_built();
  // The placement's bounds, when it has any; true when the tree must be built again: the narrow
  // state changed (which makes the sidebar automatic again) or the tree was built for another form.
  bool place(std::optional<vesk_ui::Rect> placed);

  // Whether the layout is narrow for the current bounds and scale.
  bool is_narrow() const noexcept;
  double sidebar_width() const noexcept;
  bool sidebar_is_open() const noexcept;
  // Whether the sidebar is on the screen: the user's choice once made, else open when forced
  // (the "--narrow" preset) or wide. The toggle, Escape and the narrow closing act on this, so
  // a forced drawer closes like any other.
  bool sidebar_shown() const noexcept;
  double content_width() const noexcept;
  // The top bar's compact form: a window at most 480 wide at large scale.
  bool compact_top_bar() const noexcept;
  void toggle_sidebar() noexcept { sidebar_open_ = !sidebar_shown(); }
  void close_sidebar() noexcept { sidebar_open_ = false; }
  void close_sidebar_if_narrow() noexcept;

  // Follows the pointer for the swipe from the left edge (`scale` turns the event's pixels into
  // layout units); true once when the swipe goes far enough to the right to go back.
  bool follow_swipe(const vesk_ui::Event& event, double scale);

 private:
  vesk_ui::Rect bounds_;
  float layout_scale_ = 1.0f;
  std::optional<bool> narrow_;
  std::optional<bool> sidebar_open_;
  bool sidebar_forced_open_ = false;
  std::optional<bool> narrow_built_;
  // The rest of the width-dependent form the tree was built with.
  double sidebar_width_built_ = 0;
  bool compact_built_ = false;
  vesk_ui::Rect built_bounds_;  // the size the current tree was built for
  SwipeGesture swipe_;
  vesk_ui::Point pointer_;
};

}  // namespace orba
