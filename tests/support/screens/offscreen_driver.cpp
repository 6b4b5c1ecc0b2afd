/*
 * Drives widgets offscreen in two ways. TreeDriver calls sync, layout, event handling and drawing
 * on a tree itself, keeping its own state, layout tree and scene. RootDriver hands the root to a
 * FrameLoop on a manual clock and runs one frame after each dispatched event. Both build clicks
 * from the same three events and find targets by identifier at the centre of their bounds.
 * RootDriver collects control invocations in a shared list until route_through replaces that sink
 * with the registry and document.
 */
#include "tests/support/screens/offscreen_driver.h"

#include <utility>

#include "vesk/ui/event.h"
#include "vesk/ui/tree_walk.h"

namespace orba_test {

namespace {

template <class E>
vesk_ui::Event event_of(E data) {
  vesk_ui::Event e;
  e.data = std::move(data);
  return e;
}

// A move, a primary press with a click count of 1, then a release, all at the same point: the
// pointer is there before the button goes down.
std::vector<vesk_ui::Event> click_events(double x, double y) {
  std::vector<vesk_ui::Event> events;
  events.push_back(event_of(vesk_ui::ev::PointerMove{x, y}));
  events.push_back(event_of(vesk_ui::ev::PointerDown{x, y, vesk_ui::PointerButton::Primary, 1}));
  events.push_back(event_of(vesk_ui::ev::PointerUp{x, y, vesk_ui::PointerButton::Primary}));
  return events;
}

}  // namespace

// The midpoint of the bounds: x0 = 10 and x1 = 30 give x = 20.
vesk_ui::Point center_of(const vesk_ui::Widget& widget) {
  const vesk_ui::Rect r = widget.bounds();
  return {(r.x0 + r.x1) * 0.5, (r.y0 + r.y1) * 0.5};
}

// ---- TreeDriver ----

TreeDriver::TreeDriver(float width, float height, vesk_ui::Theme theme)
    : width_(width), height_(height), theme_(std::move(theme)) {}

void TreeDriver::lay_out(vesk_ui::Widget& root) {
  vesk_ui::SyncCtx sync;
  root.sync(state_, sync);
  // The tree is emptied before the root builds its nodes again, so the layout computed below holds
  // only this call's nodes.
  tree_.clear();
  vesk_ui::LayoutCtx ctx{tree_, theme_, text_, theme_.ui_scale, {width_, height_}};
  const layout::NodeId node = root.build_layout(ctx);
  (void)tree_.compute_layout(node, {layout::AvailableSpace::definite(width_), layout::AvailableSpace::definite(height_)});
  root.apply_layout(tree_, node, 0, 0);
}

void TreeDriver::click(vesk_ui::Widget& root, double x, double y) {
  // All three events go to the tree with an empty EventCtx and nothing runs between them; the tree
  // must already have been laid out for the point to land on anything.
  for (vesk_ui::Event& e : click_events(x, y)) root.handle_event(e, vesk_ui::EventCtx{});
}

bool TreeDriver::click_center(vesk_ui::Widget& root, std::string_view id) {
  const vesk_ui::Widget* target = vesk_ui::find_by_id(root, id);
  if (!target) return false;
  const vesk_ui::Point p = center_of(*target);
  click(root, p.x, p.y);
  return true;
}

const vesk_ui::Scene& TreeDriver::draw(vesk_ui::Widget& root) {
  // Cleared, then filled with the theme's background over the whole space, so what the tree leaves
  // undrawn shows the background.
  scene_.clear();
  const vesk_ui::Rect area{0, 0, width_, height_};
  scene_.fill(area, theme_.background);
  vesk_ui::DrawCtx ctx;
  ctx.presence = vesk_ui::PresenceCtx::with_visible(area);
  root.draw_with_presence(scene_, theme_, text_, state_, ctx);
  root.mark_drawn();
  return scene_;
}

// ---- RootDriver ----

RootDriver::RootDriver(std::unique_ptr<vesk_ui::Widget> root, float width, float height, vesk_ui::Theme theme)
    : loop_(std::move(root), clock_),
      width_(width),
      height_(height),
      invocations_(std::make_shared<std::vector<vesk_ui::ControlInvocation>>()) {
  const float scale = theme.ui_scale;
  loop_.set_theme(std::move(theme));
  loop_.set_ui_scale(scale);
  loop_.set_viewport(width, height, 1.0);
  // The sink holds its own copy of the shared list pointer, so it appends to the same vector
  // take_invocations empties.
  loop_.set_invocation_sink(
      [list = invocations_](vesk_ui::Widget&, vesk_ui::ControlInvocation inv) { list->push_back(std::move(inv)); });
  // The first frame runs here, so the root is laid out and drawn before a test sends it anything.
  frame();
}

void RootDriver::frame() { loop_.run_frame(); }

void RootDriver::resize(float width, float height) {
  width_ = width;
  height_ = height;
  loop_.set_viewport(width, height, 1.0);
  frame();
}

void RootDriver::move(double x, double y) {
  loop_.dispatch(event_of(vesk_ui::ev::PointerMove{x, y}));
  frame();
}

void RootDriver::click(double x, double y) {
  for (vesk_ui::Event& e : click_events(x, y)) {
    // A frame after each event, so the press and release each meet the state the previous event
    // left.
    loop_.dispatch(std::move(e));
    frame();
  }
}

void RootDriver::click_in_place(double x, double y) {
  // As a window sends a click where the pointer already is: no move first.
  for (vesk_ui::Event& e : click_events(x, y)) {
    // Only the press and release are dispatched, each with its own frame.
    if (e.get<vesk_ui::ev::PointerMove>()) continue;
    loop_.dispatch(std::move(e));
    frame();
  }
}

bool RootDriver::click_center(std::string_view id) {
  const vesk_ui::Widget* target = vesk_ui::find_by_id(root(), id);
  if (!target) return false;
  const vesk_ui::Point p = center_of(*target);
  click(p.x, p.y);
  return true;
}

void RootDriver::wheel(double x, double y, double dx, double dy) {
  loop_.dispatch(event_of(vesk_ui::ev::Wheel{dx, dy, x, y}));
  frame();
}

void RootDriver::route_through(const vesk_actions::ActionRegistry& registry, vesk_ui::SharedDocument& document) {
  // With the sink cleared, invocations go to the registry and document set below instead of into
  // the list.
  loop_.set_invocation_sink(nullptr);
  loop_.set_registry(&registry);
  loop_.set_document(&document);
}

// Hands back the collected invocations and leaves an empty list for the next ones.
std::vector<vesk_ui::ControlInvocation> RootDriver::take_invocations() { return std::exchange(*invocations_, {}); }

}  // namespace orba_test
