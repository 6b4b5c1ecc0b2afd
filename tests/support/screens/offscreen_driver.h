#pragma once
// Driving a screen tree or the whole root offscreen, as a window would.
//
// `TreeDriver` lays one widget tree out in a w × h space at the origin, sends it pointer
// events (move, press and release at a point: a click) and draws it into a scene.
//
// `RootDriver` runs the platform's frame loop (sync, rebuild, layout, apply, draw, control
// availability and invocations) around a root widget without a window, on a manual clock.
// Control invocations the frame takes are collected instead of routed, so a test reads them.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "vesk/core/clock.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widget.h"

namespace vesk_actions {
class ActionRegistry;
}
namespace vesk_ui {
class SharedDocument;
}

namespace orba_test {

class TreeDriver {
 public:
  TreeDriver(float width, float height, vesk_ui::Theme theme = vesk_ui::Theme::dark());

  // Syncs, builds the tree's layout nodes, computes the layout in width × height and places
  // the tree at the origin.
  void lay_out(vesk_ui::Widget& root);
  // Move to the point, press and release the primary button there (logical pixels).
  void click(vesk_ui::Widget& root, double x, double y);
  // A click at the centre of the widget with the identifier; false when there is none.
  bool click_center(vesk_ui::Widget& root, std::string_view id);
  // Draws the placed tree over the theme's background, culled to the space.
  const vesk_ui::Scene& draw(vesk_ui::Widget& root);

  float width() const noexcept { return width_; }
  float height() const noexcept { return height_; }
  const vesk_ui::Theme& theme() const noexcept { return theme_; }
  vesk_ui::TextRenderer& text() noexcept { return text_; }
  const vesk_ui::Scene& scene() const noexcept { return scene_; }

 private:
  float width_, height_;
  vesk_ui::Theme theme_;
  vesk_ui::TextRenderer text_{1.0f};
  layout::Tree tree_;
  vesk_ui::State state_;
  vesk_ui::Scene scene_;
};

class RootDriver {
 public:
  // The interface scale is the theme's.
  RootDriver(std::unique_ptr<vesk_ui::Widget> root, float width, float height,
             vesk_ui::Theme theme = vesk_ui::Theme::dark());

  // Runs one frame now.
  void frame();
  void resize(float width, float height);
  // Pointer events at logical points; each is followed by a frame.
  void move(double x, double y);
  void click(double x, double y);
  // Press and release where the pointer already is, without a move: a second click in place.
  void click_in_place(double x, double y);
  bool click_center(std::string_view id);
  void wheel(double x, double y, double dx, double dy);

  vesk_ui::Widget& root() noexcept { return *loop_.root(); }
  vesk_ui::FrameLoop& loop() noexcept { return loop_; }
  const vesk_ui::Scene& scene() const noexcept { return loop_.scene(); }
  float width() const noexcept { return width_; }
  float height() const noexcept { return height_; }
  const vesk_ui::Theme& theme() const noexcept { return loop_.theme(); }
  // The invocations taken since the last call, oldest first.
  std::vector<vesk_ui::ControlInvocation> take_invocations();
  // From now on invocations are routed as in a window, through the registry to the root and
  // the shared document, and no longer collected. Both must outlive the driver.
  void route_through(const vesk_actions::ActionRegistry& registry, vesk_ui::SharedDocument& document);

 private:
  vesk::ManualClock clock_;
  vesk_ui::FrameLoop loop_;
  float width_, height_;
  std::shared_ptr<std::vector<vesk_ui::ControlInvocation>> invocations_;
};

// The centre of a widget's bounds, in logical pixels.
vesk_ui::Point center_of(const vesk_ui::Widget& widget);

}  // namespace orba_test
