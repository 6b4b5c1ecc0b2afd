// Flex: its layout style on the real engine, placement, the order it draws in, how it routes
// and reacts to events, activation through a queue or a control, and the answers it combines
// from its children.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "src/widgets/mod.h"
#include "tests/src/widgets/support.h"
#include "vesk/actions/action_spec.h"
#include "vesk/actions/binding.h"

namespace orba {
namespace {

using namespace orba_test;
using layout::Dimension;
using vesk_ui::Event;
using vesk_ui::EventCtx;
using vesk_ui::NamedKey;
using vesk_ui::Rect;

// ---------------------------------------------------------------------------------------------
// Layout style

TEST(FlexStyle, EachFieldMapsToItsRule) {
  // Each case pairs a builder chain with a check on the style it yields; the loop at the end runs
  // every check under the case's name, so a failure names its case.
  struct Case {
    const char* name;
    Flex flex;
    std::function<void(const layout::Style&)> check;
  };
  std::vector<Case> cases;
  // Row defaults: flex display, relative position, row direction, no wrapping, centered cross
  // axis, start justification, zero grow and shrink, auto basis and sizes, visible overflow, no
  // grid tracks and no align_content.
  cases.push_back({"row defaults", Flex::row(), [](const layout::Style& s) {
                     EXPECT_EQ(s.display, layout::Display::Flex);
                     EXPECT_EQ(s.position, layout::Position::Relative);
                     EXPECT_EQ(s.flex_direction, layout::FlexDirection::Row);
                     EXPECT_EQ(s.flex_wrap, layout::FlexWrap::NoWrap);
                     EXPECT_EQ(s.align_items, layout::Align::Center);
                     EXPECT_EQ(s.justify_content, layout::JustifyContent::FlexStart);
                     EXPECT_EQ(s.flex_shrink, 0.0f);  // not the engine's 1
                     EXPECT_EQ(s.flex_grow, 0.0f);
                     EXPECT_EQ(s.flex_basis, Dimension::auto_());
                     EXPECT_EQ(s.overflow.width, layout::Overflow::Visible);
                     EXPECT_EQ(s.size.width, Dimension::auto_());
                     EXPECT_EQ(s.min_size.width, Dimension::auto_());
                     EXPECT_EQ(s.max_size.height, Dimension::auto_());
                     EXPECT_TRUE(s.grid_template_columns.empty());
                     EXPECT_FALSE(s.align_content.has_value());
                   }});
  // A column differs from a row in its direction and in its cross-axis alignment, which starts at
  // the start rather than the center.
  cases.push_back({"column aligns to the start", Flex::column(), [](const layout::Style& s) {
                     EXPECT_EQ(s.flex_direction, layout::FlexDirection::Column);
                     EXPECT_EQ(s.align_items, layout::Align::FlexStart);
                   }});
  // A minimum grid column switches display to Grid even though block(true) is called after it.
  cases.push_back({"grid wins over block",
                   Flex::column().grid_min_column(220).block(true), [](const layout::Style& s) {
                     EXPECT_EQ(s.display, layout::Display::Grid);
                     ASSERT_EQ(s.grid_template_columns.size(), 1u);
                     const auto& e = s.grid_template_columns[0];
                     // The single template entry auto-fills tracks of minmax(220 points, 1 fr): as
                     // many columns as fit at 220 each, all sharing what is left.
                     EXPECT_EQ(e.repeat, layout::GridTemplateEntry::Repeat::AutoFill);
                     ASSERT_EQ(e.tracks.size(), 1u);
                     EXPECT_EQ(e.tracks[0], layout::TrackSize::minmax(layout::TrackBreadth::points(220),
                                                                      layout::TrackBreadth::fr(1)));
                     // Only columns get a template; rows are left implicit.
                     EXPECT_TRUE(s.grid_template_rows.empty());
                   }});
  cases.push_back({"block", Flex::row().block(true),
                   [](const layout::Style& s) { EXPECT_EQ(s.display, layout::Display::Block); }});
  // Overlay and capture both pin the Flex absolutely with a zero inset on all four sides, so one
  // check serves both builders.
  for (bool overlay : {false, true}) {
    cases.push_back({overlay ? "overlay covers its parent" : "capture covers its parent",
                     overlay ? Flex::row().overlay(true) : Flex::row().capture(true), [](const layout::Style& s) {
                       EXPECT_EQ(s.position, layout::Position::Absolute);
                       const auto zero = Dimension::points(0);
                       EXPECT_EQ(s.inset, (layout::Rect<Dimension>{zero, zero, zero, zero}));
                     }});
  }
  // A fraction and fill become percent dimensions, while min and max sizes become points; an unset
  // max height stays auto.
  cases.push_back({"sizes", Flex::row()
                                .width(SizeSpec::fraction(0.25f))
                                .height(SizeSpec::fill())
                                .min_width(10)
                                .min_height(20)
                                .max_width(300),
                   [](const layout::Style& s) {
                     EXPECT_EQ(s.size.width, Dimension::percent(0.25f));  // the fraction, not 25
                     // Fill is the whole parent, expressed as the fraction 1.0.
                     EXPECT_EQ(s.size.height, Dimension::percent(1.0f));
                     EXPECT_EQ(s.min_size, (layout::Size<Dimension>{Dimension::points(10), Dimension::points(20)}));
                     EXPECT_EQ(s.max_size, (layout::Size<Dimension>{Dimension::points(300), Dimension::auto_()}));
                   }});
  // padding(3) sets all four sides, then padding_left and padding_bottom each override one side,
  // so a later call wins for its side; gap sets both axes at once.
  cases.push_back({"padding, gap, grow", Flex::row().padding(3).padding_left(1).padding_bottom(7).gap(5).grow(2),
                   [](const layout::Style& s) {
                     // Left comes first and bottom last in this Rect: 1, 3, 3, 7.
                     EXPECT_EQ(s.padding, (layout::Rect<Dimension>{Dimension::points(1), Dimension::points(3),
                                                                  Dimension::points(3), Dimension::points(7)}));
                     EXPECT_EQ(s.gap, (layout::Size<Dimension>{Dimension::points(5), Dimension::points(5)}));
                     EXPECT_EQ(s.flex_grow, 2.0f);
                     // Growing also sets the basis to zero points, which is what lets growing
                     // siblings split space without regard to their content.
                     EXPECT_EQ(s.flex_basis, Dimension::points(0));
                   }});
  // clip hides overflow on both axes, and Stretch and SpaceBetween map straight to their engine
  // values.
  cases.push_back({"shrink, clip, wrap, align, justify",
                   Flex::row().shrink(1).clip(true).wrap(true).align(Align::Stretch).justify(Justify::SpaceBetween),
                   [](const layout::Style& s) {
                     EXPECT_EQ(s.flex_shrink, 1.0f);
                     EXPECT_EQ(s.overflow, (layout::Size<layout::Overflow>{layout::Overflow::Hidden,
                                                                          layout::Overflow::Hidden}));
                     EXPECT_EQ(s.flex_wrap, layout::FlexWrap::Wrap);
                     EXPECT_EQ(s.align_items, layout::Align::Stretch);
                     EXPECT_EQ(s.justify_content, layout::JustifyContent::SpaceBetween);
                   }});
  // End maps to FlexEnd for both the cross-axis alignment and the justification.
  cases.push_back({"end", Flex::column().align(Align::End).justify(Justify::End), [](const layout::Style& s) {
                     EXPECT_EQ(s.align_items, layout::Align::FlexEnd);
                     EXPECT_EQ(s.justify_content, layout::JustifyContent::FlexEnd);
                   }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The style comes straight from the builder's fields, with no tree or engine involved.
    c.check(c.flex.layout_style());
  }
}

// Both children grow with weight 1 from a zero basis, so the 300 width splits 150 and 150 even
// though their probes are 50 and 10 wide.
TEST(FlexLayout, GrowingSiblingsShareEquallyWhateverTheirContent) {
  vesk_ui::TextRenderer text;
  layout::Tree tree;
  auto root = Flex::row()
                  .width(SizeSpec::fixed(300))
                  .with_child(Flex::row().grow(1).with_child(Probe(50, 10)))
                  .with_child(Flex::row().grow(1).with_child(Probe(10, 10)));
  // lay_out builds the node tree, computes it in an 800 × 600 space and applies the bounds back to
  // the widgets.
  lay_out(root, tree, 800, 600, text);
  // Rects here are x0, y0, x1, y1, so the second child runs from 150 to 300; the height of 10
  // comes from the probes.
  EXPECT_EQ(root.child(0).bounds(), (Rect{0, 0, 150, 10}));
  EXPECT_EQ(root.child(1).bounds(), (Rect{150, 0, 300, 10}));
}

// A padded column of three children inside 400 × 300; the second child's content is wider than the
// row that holds it.
TEST(FlexLayout, EmptyFlexIsAPlacedLeafAndOverflowWidensTheBounds) {
  vesk_ui::TextRenderer text;
  layout::Tree tree;
  auto root = Flex::column()
                  .padding(4)
                  .with_child(fixed_size_row(40, 20))
                  .with_child(Flex::row().width(SizeSpec::fixed(100)).with_child(Probe(250, 8)))
                  .with_child(divider(vesk_ui::Theme::dark()));
  const layout::NodeId node = lay_out(root, tree, 400, 300, text);
  // One node is created per child of the root.
  EXPECT_EQ(tree.children(node)->size(), 3u);
  // The first child, a row with no children, still gets its own node, and that node has no
  // children.
  EXPECT_TRUE(tree.children(*tree.children(node).value().begin())->empty());  // a leaf
  // The padding of 4 puts the 40 × 20 row at (4, 4).
  EXPECT_EQ(root.child(0).bounds(), (Rect{4, 4, 44, 24}));
  // The row is 100 wide, its content 250: the reported extent is the content's.
  EXPECT_EQ(root.child(1).bounds(), (Rect{4, 24, 254, 32}));
  // The divider starts right below the 8-tall second row, spans the inner width of 400 minus 4
  // padding on each side, and is 1 tall.
  EXPECT_EQ(root.child(2).bounds(), (Rect{4, 32, 396, 33}));
}

// Four 30-tall cells in a grid with a 200 minimum column and a gap of 10, in a width of 650.
TEST(FlexLayout, GridFillsColumnsOfAtLeastTheMinimum) {
  vesk_ui::TextRenderer text;
  layout::Tree tree;
  Flex grid = Flex::column().grid_min_column(200).gap(10);
  // with_child takes the Flex by rvalue, so the grid is moved from and reassigned on each pass.
  for (int i = 0; i < 4; ++i) grid = std::move(grid).with_child(Flex::column().height(SizeSpec::fixed(30)));
  lay_out(grid, tree, 650, 600, text);
  // (650 + 10) / (200 + 10) = 3 columns of (650 - 20) / 3 = 210.
  EXPECT_EQ(grid.child(0).bounds(), (Rect{0, 0, 210, 30}));
  // The third column starts at 210 + 10 + 210 + 10 = 440 and ends at the right edge of 650.
  EXPECT_EQ(grid.child(2).bounds(), (Rect{440, 0, 650, 30}));
  // The fourth cell wraps to a second row at y = 30 + 10 gap = 40.
  EXPECT_EQ(grid.child(3).bounds(), (Rect{0, 40, 210, 70}));
}

// apply_layout walks the widget's children and the node's children side by side and stops at the
// end of the shorter list.
TEST(FlexLayout, ChildrenPairWithNodesUpToTheShorterList) {
  vesk_ui::TextRenderer text;
  layout::Tree tree;
  auto root = Flex::row().with_child(Probe(10, 10)).with_child(Probe(20, 10));
  vesk_ui::Theme theme;
  // The node that build_layout returns is thrown away; the tree is filled only so that a hand-made
  // node can be laid out in it.
  vesk_ui::LayoutCtx ctx{tree, theme, text};
  (void)root.build_layout(ctx);
  // A node with one child only: the second child keeps its placement.
  const layout::NodeId lone = tree.new_leaf({});
  // The hand-made node has the root's style but only one leaf child, so the two-child Flex meets a
  // single node.
  const layout::NodeId other = *tree.new_with_children(root.layout_style(), std::vector{lone});
  (void)tree.compute_layout(other, {layout::AvailableSpace::definite(100), layout::AvailableSpace::definite(100)});
  // The offset (5, 5) is added to the computed positions, which puts the first child's left edge
  // at 5.
  root.apply_layout(tree, other, 5, 5);
  EXPECT_EQ(root.child(0).bounds().x0, 5);
  // The second child has no node to pair with, so its bounds stay the zero default.
  EXPECT_TRUE(root.child(1).bounds().is_zero());
}

// ---------------------------------------------------------------------------------------------
// Events

struct Clickable {
  // Receives the AppAction each time the button activates.
  ActionQueue queue;
  layout::Tree tree;
  vesk_ui::TextRenderer text;
  // Starts as an empty row and is replaced in the constructor once the button exists.
  Flex root = Flex::row();

  // A 100 × 50 button at (10, 10) inside a plain row.
  explicit Clickable(std::unique_ptr<vesk_ui::Widget> inner = nullptr) {
    // The action makes the button interactive; an optional inner widget becomes its only child.
    Flex button = Flex::row().width(SizeSpec::fixed(100)).height(SizeSpec::fixed(50)).with_action(
        queue, AppAction::GoBack{});
    if (inner) button = std::move(button).with_child(std::move(inner));
    // The padding of 10 places the button over x 10 to 110 and y 10 to 60, which the pointer cases
    // below rely on.
    root = Flex::row().padding(10).align(Align::Start).with_child(std::move(button));
    lay_out(root, tree, 400, 300, text);
  }
  // The cast assumes that child 0 is the button Flex added in the constructor.
  Flex& button() { return static_cast<Flex&>(root.child(0)); }
  // Drains the queue, so each call counts only the actions queued since the last one.
  std::size_t taken() { return take_app_actions(queue).size(); }
};

// The event is taken by value, so the caller's copy is never marked; the scale becomes the
// context's scale factor, which turns the positions into physical pixels.
bool send(vesk_ui::Widget& w, Event e, double scale = 1.0) {
  EventCtx ctx;
  ctx.scale_factor = scale;
  w.handle_event(e, ctx);
  return e.handled;
}

// Each case replays its events on a fresh fixture, then checks how many actions were queued,
// whether the last event ended handled, and that no press is left over.
TEST(FlexEvents, PointerSequences) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    double scale;
    std::size_t actions;
    bool last_handled;
  };
  // An action needs a primary press inside followed by a release inside; leaving and coming back
  // before the release still activates.
  const std::vector<Case> cases = {
      {"click inside", {move(20, 20), press(20, 20), release(20, 20)}, 1.0, 1, true},
      {"press in, move out, release out", {move(20, 20), press(20, 20), move(200, 20), release(200, 20)}, 1.0, 0, false},
      {"press in, out and back in", {move(20, 20), press(20, 20), move(200, 20), move(30, 30), release(30, 30)}, 1.0, 1,
       true},
      {"release without a press", {move(20, 20), release(20, 20)}, 1.0, 0, false},
      {"press outside, release inside", {move(5, 5), press(5, 5), move(20, 20), release(20, 20)}, 1.0, 0, false},
      {"secondary button", {move(20, 20), press(20, 20, vesk_ui::PointerButton::Secondary),
                            release(20, 20, vesk_ui::PointerButton::Secondary)}, 1.0, 0, false},
      {"left and top edges are inside", {move(10, 10), press(10, 10), release(10, 10)}, 1.0, 1, true},
      {"right edge is outside", {move(110, 20), press(110, 20), release(110, 20)}, 1.0, 0, false},
      {"bottom edge is outside", {move(20, 60), press(20, 60), release(20, 60)}, 1.0, 0, false},
      // Physical pixels at scale 2: (30, 30) is (15, 15), inside; (230, 30) is (115, 15), outside.
      {"scale 2 inside", {move(30, 30), press(30, 30), release(30, 30)}, 2.0, 1, true},
      {"scale 2 outside", {move(230, 30), press(230, 30), release(230, 30)}, 2.0, 0, false},
      {"two clicks", {move(20, 20), press(20, 20), release(20, 20), press(20, 20), release(20, 20)}, 1.0, 2, true},
      // A Flex built after the last move (every click rebuilds the screen) sees no move first:
      // the press's position counts.
      {"click without a move first", {press(20, 20), release(20, 20)}, 1.0, 1, true},
      {"click outside without a move first", {press(200, 20), release(200, 20)}, 1.0, 0, false},
      {"hovered, then pressed elsewhere", {move(20, 20), press(200, 20), release(200, 20)}, 1.0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clickable t;
    bool handled = false;
    // Only the result of the last event is kept for the check.
    for (const auto& e : c.events) handled = send(t.root, e, c.scale);
    EXPECT_EQ(t.taken(), c.actions);
    EXPECT_EQ(handled, c.last_handled);
    // Every sequence ends in a release, so pressed is expected to be clear in every case.
    EXPECT_FALSE(t.button().pressed());
  }
}

// The press is taken, so a widget beneath (the video under the skip button) does not act on it.
TEST(FlexEvents, APressInsideIsTaken) {
  // Only a primary press inside sets pressed and is reported as handled.
  Clickable t;
  EXPECT_TRUE(send(t.root, press(20, 20)));
  EXPECT_TRUE(t.button().pressed());
  // A fresh fixture keeps the first press from affecting the presses outside and with the
  // secondary button.
  Clickable u;
  EXPECT_FALSE(send(u.root, press(200, 20)));
  EXPECT_FALSE(send(u.root, press(20, 20, vesk_ui::PointerButton::Secondary)));
}

// A release that arrives already handled still clears pressed but queues nothing.
TEST(FlexEvents, AnyPrimaryReleaseClearsPressedEvenWhenHandled) {
  Clickable t;
  send(t.root, move(20, 20));
  send(t.root, press(20, 20));
  EXPECT_TRUE(t.button().pressed());
  Event e = release(20, 20);
  e.handled = true;
  // Sent to the button directly, without the root's routing, with a default context.
  t.root.child(0).handle_event(e, EventCtx{});
  EXPECT_FALSE(t.button().pressed());
  EXPECT_EQ(t.taken(), 0u);
}

TEST(FlexEvents, HoverFollowsMovesThatAChildHandled) {
  // The probe fills the whole 100 × 50 button and consumes every event it gets.
  auto probe = std::make_unique<Probe>(100, 50);
  probe->consume = true;
  Probe* p = probe.get();
  Clickable t(std::move(probe));
  // The child handles the move, yet the button is still lit as hovered.
  EXPECT_TRUE(send(t.root, move(20, 20)));
  EXPECT_TRUE(t.button().hovered());
  // The child consumes the press and the release: the button neither presses nor activates.
  send(t.root, press(20, 20));
  EXPECT_FALSE(t.button().pressed());
  send(t.root, release(20, 20));
  EXPECT_EQ(t.taken(), 0u);
  // The probe saw the move, the press and the release: three events.
  EXPECT_EQ(p->seen.size(), 3u);
  send(t.root, move(300, 20));
  EXPECT_FALSE(t.button().hovered());

  // The pointer leaving the window leaves nothing lit.
  send(t.root, move(20, 20));
  // Clears the redraw flag so that the redraw requested by leave can be observed.
  t.root.mark_drawn();
  send(t.root, leave());
  EXPECT_FALSE(t.button().hovered());
  EXPECT_TRUE(t.button().needs_redraw());
}

TEST(FlexEvents, KeysActivateAFocusedInteractiveFlex) {
  // Each case from the support file gives a key event, a focus state, a prior handled flag and the
  // number of actions expected.
  for (const auto& c : activation_key_cases()) {
    SCOPED_TRACE(c.name);
    Clickable t;
    t.button().set_focus(c.focused);
    Event e = c.event;
    e.handled = c.already_handled;
    t.root.handle_event(e, EventCtx{});
    EXPECT_EQ(t.taken(), c.actions);
    // The key counts as handled if it already was, or if it activated the button.
    EXPECT_EQ(e.handled, c.already_handled || c.actions > 0);
  }
}

// With a capturing child, every event, pointer or key, goes to that child alone: the other child
// and the overlay see nothing, and the Flex neither hovers nor activates.
TEST(FlexEvents, ACapturingChildTakesEveryEventAndTheFlexDoesNothingMore) {
  ActionQueue queue;
  layout::Tree tree;
  vesk_ui::TextRenderer text;
  auto first = std::make_unique<Probe>(10, 10);
  auto capturing = std::make_unique<Probe>(10, 10);
  auto overlay = std::make_unique<Probe>(10, 10);
  capturing->capture = true;
  overlay->overlay = true;
  Probe *f = first.get(), *c = capturing.get(), *o = overlay.get();
  Flex root = Flex::row()
                  .width(SizeSpec::fixed(200))
                  .height(SizeSpec::fixed(100))
                  .with_action(queue, AppAction::GoBack{})
                  .with_child(std::move(first))
                  .with_child(std::move(capturing))
                  .with_child(std::move(overlay));
  lay_out(root, tree, 400, 300, text);
  root.set_focus(true);
  // The Flex reports a pointer capture because one of its children wants it.
  EXPECT_TRUE(root.wants_pointer_capture());
  // Far outside the capturing child, and keys too.
  for (const Event& e : {move(150, 80), press(150, 80), release(150, 80), key(NamedKey::Enter)}) send(root, e);
  // All four events, Enter included, reached the capturing probe.
  EXPECT_EQ(c->seen.size(), 4u);
  EXPECT_TRUE(f->seen.empty());
  EXPECT_TRUE(o->seen.empty());
  EXPECT_FALSE(root.hovered());
  // The root is focused, has an action and was sent Enter, yet nothing is queued.
  EXPECT_TRUE(take_app_actions(queue).empty());
}

// The overlay child is offered each event first, then the others in order, and routing stops at
// the first one that handles it.
TEST(FlexEvents, OverlaysAreOfferedFirstAndRoutingStopsOnceHandled) {
  layout::Tree tree;
  vesk_ui::TextRenderer text;
  auto a = std::make_unique<Probe>(), b = std::make_unique<Probe>(), over = std::make_unique<Probe>();
  over->overlay = true;
  Probe *pa = a.get(), *pb = b.get(), *po = over.get();
  Flex root = Flex::row().with_child(std::move(a)).with_child(std::move(b)).with_child(std::move(over));
  lay_out(root, tree, 100, 100, text);

  // a consumes while the overlay does not, so the move goes overlay, then a, and b never gets it.
  pa->consume = true;
  EXPECT_TRUE(send(root, move(1, 1)));
  EXPECT_EQ(po->seen.size(), 1u);  // the overlay first
  EXPECT_EQ(pa->seen.size(), 1u);
  EXPECT_TRUE(pb->seen.empty());  // stopped at the first that handled it

  // Once the overlay consumes, a is no longer reached and its count stays at 1.
  po->consume = true;
  send(root, move(1, 1));
  EXPECT_EQ(po->seen.size(), 2u);
  EXPECT_EQ(pa->seen.size(), 1u);
}

// The handler always succeeds with a fixed encoded action, so whether a click yields an invocation
// depends only on availability and parameters.
vesk_actions::BoundActionSpec spec_named(std::string name, std::string title) {
  vesk_actions::BoundActionSpec b;
  b.spec.name = std::move(name);
  b.spec.title = std::move(title);
  b.handler = [](const vesk_actions::ActionArgs&) {
    return std::expected<vesk_actions::EncodedAction, vesk_actions::ActionError>(
        vesk_actions::EncodedAction{"test.kind", "{}"});
  };
  return b;
}

// The result of unit_for is dereferenced without a check, so each action named here must exist on
// the resource.
vesk_actions::ActionEmitter emitter_for(const vesk_actions::Resource& r, std::string_view action) {
  return vesk_actions::ActionEmitter(*vesk_actions::ActionBinding::unit_for(r, action));
}

// An available action queues an invocation and its release is handled; an unavailable one takes
// the release as handled but queues nothing; one whose invocation fails to build leaves the
// release unhandled.
TEST(FlexControls, ActivationEmitsWhileAvailableAndCountsAsHandledWhenNot) {
  vesk_actions::Resource res("res", "kind", "Res");
  res.with_action(spec_named("go", "Go there"));
  auto closed = spec_named("closed", "Closed");
  // Setting an Unavailability on the spec makes the action unavailable once availability is
  // refreshed.
  closed.spec.unavailable = vesk_actions::Unavailability{"locked", "Locked"};
  res.with_action(std::move(closed));
  // A parameter the unit binding leaves empty: building the invocation fails.
  auto needs = spec_named("needs", "Needs text");
  vesk_actions::ActionParameter p;
  p.name = "text";
  p.schema = {{"minLength", 1}};
  needs.spec.parameters.push_back(std::move(p));
  res.with_action(std::move(needs));

  struct Case {
    const char* action;
    bool handled;
    bool invocation;
  };
  for (const Case& c : {Case{"go", true, true}, Case{"closed", true, false}, Case{"needs", false, false}}) {
    SCOPED_TRACE(c.action);
    layout::Tree tree;
    vesk_ui::TextRenderer text;
    Flex f = Flex::row().width(SizeSpec::fixed(50)).height(SizeSpec::fixed(50)).with_control(emitter_for(res, c.action));
    lay_out(f, tree, 100, 100, text);
    // Availability is refreshed before the click so that the closed action is known to be
    // unavailable.
    f.refresh_control_action_availability(vesk_ui::AvailabilityCtx{});
    send(f, move(5, 5));
    send(f, press(5, 5));
    EXPECT_EQ(send(f, release(5, 5)), c.handled);
    // Each call yields at most one invocation; the second call finding nothing shows that a single
    // click queued only one.
    EXPECT_EQ(f.take_control_invocation().has_value(), c.invocation);
    EXPECT_FALSE(f.take_control_invocation());
  }
}

// A Flex holds an action or a control, never both: a control added after an action drops the
// action.
TEST(FlexControls, ActionAndControlNeverBoth) {
  ActionQueue queue;
  vesk_actions::Resource res("res", "kind", "Res");
  res.with_action(spec_named("go", "Go there"));

  Flex a = Flex::row().with_action(queue, AppAction::GoBack{}).with_control(emitter_for(res, "go"));
  EXPECT_FALSE(a.action());
  EXPECT_TRUE(a.control());
  // The ruling: an action after a control drops the control too.
  Flex b = Flex::row().with_control(emitter_for(res, "go")).with_action(queue, AppAction::GoBack{});
  EXPECT_TRUE(b.action());
  EXPECT_FALSE(b.control());

  // An emitter handed over with pending invocations starts empty and available.
  auto e = emitter_for(res, "go");
  // emit leaves an invocation pending on the emitter before it is handed to the Flex.
  ASSERT_TRUE(e.emit());
  Flex c = Flex::row().with_control(std::move(e));
  // with_control starts the emitter with nothing pending.
  EXPECT_EQ(c.control()->pending(), 0u);
  EXPECT_TRUE(c.control()->available());
}

// The root's own control plus one on each of its two children; the root is clicked twice and each
// child once.
TEST(FlexControls, InvocationsOwnFirstThenChildrenOnePerCall) {
  vesk_actions::Resource res("res", "kind", "Res");
  res.with_action(spec_named("a", "A")).with_action(spec_named("b", "B")).with_action(spec_named("c", "C"));
  auto ea = emitter_for(res, "a"), eb = emitter_for(res, "b");
  Flex root = Flex::row()
                  .with_child(Flex::row().with_control(std::move(eb)))
                  .with_child(Flex::row().id("third").with_control(emitter_for(res, "c")))
                  .with_control(std::move(ea));
  // std::as_const selects the const overload of control().
  ASSERT_TRUE(std::as_const(root).control().has_value());
  // Click through accessibility activates the control and reports success.
  EXPECT_TRUE(root.perform_action(vesk_ui::AccessAction::Click, {}, {}));
  EXPECT_TRUE(root.perform_action(vesk_ui::AccessAction::Click, {}, {}));
  EXPECT_TRUE(root.child(0).perform_action(vesk_ui::AccessAction::Click, {}, {}));
  EXPECT_TRUE(root.child(1).perform_action(vesk_ui::AccessAction::Click, {}, {}));
  std::vector<std::string> order;
  while (auto inv = root.take_control_invocation()) order.push_back(inv->action);
  // The root's own invocations come out first, then each child's in child order, one per call.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a", "b", "c"}));

  // Bindings list the root's control first, then the children's; a child with an id reports that
  // id in place of the default name, paired with the action's title.
  EXPECT_EQ(root.control_action_bindings(),
            (std::vector<vesk_ui::ControlBindingMetadata>{
                {"orba.custom-control", "A"}, {"orba.custom-control", "B"}, {"third", "C"}}));
}

// A labelled Flex with neither action nor control has no accessibility entry, tooltip, focus,
// cursor, accessible actions or bindings.
TEST(FlexControls, AccessibilityFocusAndTooltipOnlyWhenInteractive) {
  ActionQueue queue;
  Flex plain = Flex::row().with_label("Plain");
  EXPECT_FALSE(plain.accessibility());
  EXPECT_FALSE(plain.tooltip());
  EXPECT_FALSE(plain.is_focusable());
  EXPECT_FALSE(plain.cursor_shape(0, 0));
  EXPECT_FALSE(plain.perform_action(vesk_ui::AccessAction::Click, {}, {}));
  EXPECT_FALSE(plain.perform_action(vesk_ui::AccessAction::Focus, {}, {}));
  EXPECT_TRUE(plain.control_action_bindings().empty());

  Flex unnamed = Flex::row().with_control(
      emitter_for(vesk_actions::Resource("r", "k", "R").with_action(spec_named("go", "Go")), "go"));
  // A control without a label is named "Action" for accessibility and gets no tooltip.
  EXPECT_EQ(unnamed.accessibility()->name, "Action");
  EXPECT_FALSE(unnamed.tooltip());

  Flex f = Flex::row().with_action(queue, AppAction::GoBack{});
  // An unlabelled action takes its title as the label and as the tooltip.
  EXPECT_EQ(f.label(), std::string(action_title(AppAction::GoBack{})));
  EXPECT_EQ(f.tooltip(), action_title(AppAction::GoBack{}));
  f = std::move(f).with_label("Back to the list");
  EXPECT_EQ(f.accessibility()->name, "Back to the list");
  EXPECT_EQ(f.tooltip(), action_title(AppAction::GoBack{}));  // the title stays the tooltip
  Flex both = Flex::row().with_label("Both").with_control(
      emitter_for(vesk_actions::Resource("r", "k", "R").with_action(spec_named("go", "Go")), "go"));
  // With a control, the tooltip is the label.
  EXPECT_EQ(both.tooltip(), "Both");
  EXPECT_TRUE(f.control_action_bindings().empty());  // an action has no binding entry

  // Clears the redraw flag so that the dirtying caused by focusing can be observed.
  f.mark_drawn();
  EXPECT_TRUE(f.perform_action(vesk_ui::AccessAction::Focus, {}, {}));
  EXPECT_TRUE(f.is_focused());
  EXPECT_TRUE(f.dirty());
  EXPECT_TRUE(f.accessibility()->focused);
  // ScrollDown is not an action the Flex supports, so it reports false.
  EXPECT_FALSE(f.perform_action(vesk_ui::AccessAction::ScrollDown, {}, {}));
  // Click through accessibility queues the action, just as a pointer click would.
  EXPECT_TRUE(f.perform_action(vesk_ui::AccessAction::Click, {}, {}));
  EXPECT_EQ(take_app_actions(queue).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Drawing

struct Drawn {
  // Collects the draw commands; it is cleared before each draw.
  vesk_ui::Scene scene;
  vesk_ui::State state;
  vesk_ui::TextRenderer text;
  vesk_ui::Theme theme;
  // visible sets the presence viewport, and presence chooses draw_with_presence, which can cull;
  // otherwise the plain draw runs.
  void draw(vesk_ui::Widget& w, std::optional<Rect> visible = std::nullopt, bool presence = false) {
    scene.clear();
    vesk_ui::DrawCtx ctx;
    ctx.presence.visible = visible;
    if (presence) {
      w.draw_with_presence(scene, theme, text, state, ctx);
    } else {
      w.draw(scene, theme, text, state, ctx);
    }
  }
  // The commands as letters: F fill, S stroke, [ push, ] pop, I image, T text.
  std::string shape() const {
    std::string out;
    // The letters must follow the order of the alternatives in the scene's command variant.
    for (const auto& c : scene.commands()) out += "FS[]IT"[c.index()];
    return out;
  }
  // Command i must be a Fill with a solid colour brush: at and std::get throw otherwise.
  vesk::Color fill_color(std::size_t i) const {
    return std::get<vesk::Color>(std::get<vesk_ui::cmd::Fill>(scene.commands().at(i)).brush);
  }
};

// The order expected: background fill, border stroke, a clip layer, the children in order with the
// overlay last, then the pop.
TEST(FlexDraw, PaintClipAndOverlaysLast) {
  const vesk::Color bg = vesk::Color::rgba8(10, 20, 30), line = vesk::Color::rgba8(200, 0, 0);
  auto over = std::make_unique<Probe>(10, 10);
  over->overlay = true;
  over->color = vesk::Color::rgba8(9, 9, 9);
  auto first = std::make_unique<Probe>(10, 10);
  first->color = vesk::Color::rgba8(1, 1, 1);
  auto second = std::make_unique<Probe>(10, 10);
  second->color = vesk::Color::rgba8(2, 2, 2);
  Flex f = Flex::row()
               .width(SizeSpec::fixed(100))
               .height(SizeSpec::fixed(40))
               .clip(true)
               .paint(Paint::filled(bg, 6).with_border(2, line))
               .with_child(std::move(over))
               .with_child(std::move(first))
               .with_child(std::move(second));
  layout::Tree tree;
  Drawn d;
  lay_out(f, tree, 300, 300, d.text);
  d.draw(f);
  // The overlay was added first, yet its fill is the last one before the pop.
  EXPECT_EQ(d.shape(), "FS[FFF]");
  const auto& fill = std::get<vesk_ui::cmd::Fill>(d.scene.commands()[0]);
  EXPECT_EQ(fill.rule, vesk_ui::FillRule::NonZero);
  // The fill covers the full bounds with the paint's corner radius of 6.
  EXPECT_EQ(fill.shape, (vesk_ui::Shape{vesk_ui::RoundedRect{{0, 0, 100, 40}, 6}}));
  const auto& stroke = std::get<vesk_ui::cmd::StrokeShape>(d.scene.commands()[1]);
  // The border is 2 wide with round joins and caps.
  EXPECT_EQ(stroke.style, (vesk_ui::Stroke{2, vesk_ui::Join::Round, vesk_ui::Cap::Round, 4.0}));
  EXPECT_EQ(std::get<vesk::Color>(stroke.brush), line);
  const auto& layer = std::get<vesk_ui::cmd::PushLayer>(d.scene.commands()[2]);
  EXPECT_EQ(layer.alpha, 1.0f);
  // The layer is fully opaque and clips to the bounds as a plain rectangle, not the rounded one.
  EXPECT_EQ(layer.clip, (vesk_ui::Shape{Rect{0, 0, 100, 40}}));
  EXPECT_EQ(d.fill_color(3), vesk::Color::rgba8(1, 1, 1));
  EXPECT_EQ(d.fill_color(4), vesk::Color::rgba8(2, 2, 2));
  EXPECT_EQ(d.fill_color(5), vesk::Color::rgba8(9, 9, 9));  // the overlay last
}

// The hover paint is used only when one is set and the Flex is hovered; in every other case the
// normal paint is used.
TEST(FlexDraw, HoverPaintFallsBackToPaint) {
  ActionQueue queue;
  const vesk::Color normal = vesk::Color::rgba8(1, 1, 1), hover = vesk::Color::rgba8(2, 2, 2);
  struct Case {
    bool with_hover_paint;
    bool hovered;
    std::optional<vesk::Color> expected;
  };
  for (const Case& c : {Case{true, false, normal}, Case{true, true, hover}, Case{false, true, normal}}) {
    Flex f = Flex::row()
                 .width(SizeSpec::fixed(10))
                 .height(SizeSpec::fixed(10))
                 .paint(Paint::filled(normal))
                 .with_action(queue, AppAction::GoBack{});
    if (c.with_hover_paint) f = std::move(f).hover_paint(Paint::filled(hover));
    layout::Tree tree;
    Drawn d;
    lay_out(f, tree, 100, 100, d.text);
    // (5, 5) lies inside the 10 × 10 box and (50, 50) outside it.
    send(f, c.hovered ? move(5, 5) : move(50, 50));
    EXPECT_EQ(f.hovered(), c.hovered);
    d.draw(f);
    ASSERT_EQ(d.shape(), "F");
    EXPECT_EQ(d.fill_color(0), *c.expected);
  }
  // With no paint and no children, a Flex draws nothing at all.
  Flex none = Flex::row();
  Drawn d;
  d.draw(none);
  EXPECT_EQ(d.shape(), "");
}

// The keyboard focus shows as a ring around an interactive Flex, over its children; a Flex that
// is not interactive is never focused.
TEST(FlexDraw, TheFocusedControlShowsARing) {
  ActionQueue queue;
  Flex f = Flex::row()
               .width(SizeSpec::fixed(100))
               .height(SizeSpec::fixed(40))
               .paint(Paint::filled(vesk::Color::rgba8(1, 1, 1), 6))
               .with_child(std::make_unique<Probe>(10, 10))
               .with_action(queue, AppAction::GoBack{});
  layout::Tree tree;
  Drawn d;
  lay_out(f, tree, 300, 300, d.text);
  d.draw(f);
  // Unfocused: the Flex's own fill, then the probe's.
  EXPECT_EQ(d.shape(), "FF");
  f.set_focus(true);
  d.draw(f);
  // Focused: a stroke is added after the children, so the ring lies over them.
  ASSERT_EQ(d.shape(), "FFS");
  const auto& ring = std::get<vesk_ui::cmd::StrokeShape>(d.scene.commands()[2]);
  EXPECT_EQ(std::get<vesk::Color>(ring.brush), d.theme.emphasis_color);
  // The ring sits 3 outside the bounds on every side, and its radius grows by the same 3, from 6
  // to 9.
  EXPECT_EQ(ring.shape, (vesk_ui::Shape{vesk_ui::RoundedRect{{-3, -3, 103, 43}, 9}}));

  // This Flex has no action or control, so set_focus leaves it unfocused and no ring is drawn.
  Flex plain = Flex::row().width(SizeSpec::fixed(10)).height(SizeSpec::fixed(10)).paint(
      Paint::filled(vesk::Color::rgba8(1, 1, 1)));
  lay_out(plain, tree, 300, 300, d.text);
  plain.set_focus(true);
  d.draw(plain);
  EXPECT_EQ(d.shape(), "F");
}

// The column's bounds are 100 × 100, with the top probe over y 0 to 50 and the bottom one over 50
// to 100.
TEST(FlexDraw, PresenceCullsTheFlexAndItsChildren) {
  auto top = std::make_unique<Probe>(100, 50), bottom = std::make_unique<Probe>(100, 50);
  Flex f = Flex::column().paint(Paint::filled(vesk::Color::rgba8(5, 5, 5))).with_child(std::move(top)).with_child(
      std::move(bottom));
  layout::Tree tree;
  Drawn d;
  lay_out(f, tree, 100, 400, d.text);
  ASSERT_EQ(f.bounds(), (Rect{0, 0, 100, 100}));
  // The viewport equals the bounds, so the paint and both children are drawn.
  d.draw(f, Rect{0, 0, 100, 100}, true);
  EXPECT_EQ(d.shape(), "FFF");
  // The viewport starts at y 60, past the top probe's 0 to 50, so only the Flex's paint and the
  // bottom probe are drawn.
  d.draw(f, Rect{0, 60, 100, 300}, true);  // the top child is out of view
  EXPECT_EQ(d.shape(), "FF");
  // A viewport that only touches the bottom edge counts as out of view, so the Flex and its paint
  // are culled along with its children.
  d.draw(f, Rect{0, 100, 100, 300}, true);  // touching the edge only
  EXPECT_EQ(d.shape(), "");
  d.draw(f, Rect{0, 100, 100, 300}, false);  // plain draw never culls
  EXPECT_EQ(d.shape(), "FFF");
}

// ---------------------------------------------------------------------------------------------
// Answers combined from the children

TEST(FlexTree, DirtinessRedrawAndStructure) {
  // A new Flex needs a redraw until mark_drawn is called, but its layout is not dirty.
  Flex empty = Flex::row();
  EXPECT_TRUE(empty.needs_redraw());  // a new Flex is drawn once
  EXPECT_FALSE(empty.is_layout_dirty());
  empty.mark_drawn();
  EXPECT_FALSE(empty.needs_redraw());
  EXPECT_FALSE(empty.take_structure_dirty());

  auto a = std::make_unique<Probe>(), b = std::make_unique<Probe>();
  a->structure_dirty = true;
  b->structure_dirty = true;
  Probe *pa = a.get(), *pb = b.get();
  Flex f = Flex::row().with_child(std::move(a)).with_child(std::move(b));
  // Every child is asked, even after the first one answers true, so no child keeps its flag.
  EXPECT_TRUE(f.take_structure_dirty());
  EXPECT_EQ(pa->structure_asked, 1);
  EXPECT_EQ(pb->structure_asked, 1);  // every child takes its flag, not just the first
  EXPECT_FALSE(pb->structure_dirty);
  // With every flag taken, a second call finds nothing.
  EXPECT_FALSE(f.take_structure_dirty());
  f.mark_drawn();
  EXPECT_FALSE(f.needs_redraw());
}

}  // namespace
}  // namespace orba
