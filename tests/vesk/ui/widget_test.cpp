/*
 * Tests the default behaviour of the Widget base class through Probe, a test widget that overrides
 * a query only when the test sets the matching hook and otherwise calls Widget's own default.
 * Containers are built by adding Probe children with add, and the defaults walk children() in
 * insertion order. The asked counters then show which children a default consulted: first-answer
 * queries stop at the first yes, any_child_all_116 asks every child, and dispatch goes depth
 * first, trying the widget's own executor last. Other tests cover the operation-name table by
 * position, key-action address parsing, culling in draw_with_presence, tooltip hit tests, binding
 * collection and Rect::intersect with NaN edges.
 */
#include "vesk/ui/widget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "vesk/layout/tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace vesk_ui {
namespace {

// A widget whose own answers are set per test; unset hooks keep the interface defaults.
// Counters record how often the platform asked it.
struct Probe : Widget {
  // Returned by bounds(). Rect holds edges (left, top, right, bottom), not a size, so {10, 20, 30,
  // 40} spans 20 by 20. The default damage, tooltip and culling code reads it.
  Rect rect;
  // The children, owned here. Tests may push other Probe subclasses straight in, as the Finder
  // test does.
  std::vector<std::unique_ptr<Probe>> kids;
  // An empty std::function means no hook, and the override then calls the base default with the
  // same arguments.
  std::function<bool()> redraw, layout_dirty, commit, all_116;
  std::function<std::optional<Instant>()> deadline;
  std::function<std::optional<ControlInvocation>()> invocation;
  std::function<OperationAnswer()> execute;
  std::function<OperationOutcome()> dispatch;
  std::function<bool()> perform;
  std::optional<std::string_view> tip;
  std::optional<AccessNode> node;
  std::vector<std::string_view> kinds;
  // A single counter shared by every counted query. It is mutable so that the const queries can
  // raise it. Tests reset it before they count. perform_action, tooltip, accessibility and
  // operation_kinds do not count.
  mutable int asked = 0;
  // Raised by each draw call, so the culling test can tell whether draw_with_presence let the draw
  // through.
  int drawn = 0;

  // The returned reference stays valid after later adds. When the vector reallocates it moves only
  // the unique_ptr, not the Probe it points to.
  Probe& add(std::unique_ptr<Probe> child) {
    kids.push_back(std::move(child));
    return *kids.back();
  }

  // Layout is not exercised here, so these return an empty node and do nothing. Only the base
  // measure default is tested.
  layout::NodeId build_layout(LayoutCtx&) override { return {}; }
  void apply_layout(const layout::Tree&, layout::NodeId, double, double) override {}
  void draw(Scene&, const Theme&, TextRenderer&, State&, const DrawCtx&) override { ++drawn; }
  std::string_view type_name() const override { return "Probe"; }
  Rect bounds() const override { return rect; }
  // Builds a new pointer list on each call, in insertion order, which is the order the defaults
  // visit children.
  std::vector<const Widget*> children() const override {
    std::vector<const Widget*> out;
    for (const auto& k : kids) out.push_back(k.get());
    return out;
  }
  std::vector<Widget*> children_mut() override {
    std::vector<Widget*> out;
    for (auto& k : kids) out.push_back(k.get());
    return out;
  }
  bool needs_redraw() const override {
    ++asked;
    return redraw ? redraw() : Widget::needs_redraw();
  }
  bool is_layout_dirty() const override {
    ++asked;
    return layout_dirty ? layout_dirty() : Widget::is_layout_dirty();
  }
  bool needs_commit() const override {
    ++asked;
    return commit ? commit() : Widget::needs_commit();
  }
  bool any_child_all_116() const override {
    ++asked;
    return all_116 ? all_116() : Widget::any_child_all_116();
  }
  std::optional<Instant> next_wake_deadline() const override {
    ++asked;
    return deadline ? deadline() : Widget::next_wake_deadline();
  }
  std::optional<ControlInvocation> take_control_invocation() override {
    ++asked;
    return invocation ? invocation() : Widget::take_control_invocation();
  }
  // With no hook, the contract and action go to the base unchanged, so the base's contract rules
  // still apply.
  OperationAnswer execute_operation(std::uint8_t contract, const EncodedAction& action) override {
    ++asked;
    return execute ? execute() : Widget::execute_operation(contract, action);
  }
  OperationOutcome dispatch_operation(DispatchCtx& ctx, std::uint8_t contract, const EncodedAction& action) override {
    ++asked;
    return dispatch ? dispatch() : Widget::dispatch_operation(ctx, contract, action);
  }
  // Does not raise asked. The key-action tests judge it only by what it returns.
  bool perform_action(AccessAction a, const ActionData& d, const EventCtx& c) override {
    return perform ? perform() : Widget::perform_action(a, d, c);
  }
  std::optional<std::string_view> tooltip() const override { return tip; }
  std::optional<AccessNode> accessibility() const override { return node; }
  // The span views the member vector, so it stays valid while the Probe lives and kinds is not
  // reassigned.
  std::span<const std::string_view> operation_kinds() const override { return kinds; }
};

// Heap-allocates a Probe with the given bounds, ready for add.
std::unique_ptr<Probe> probe(Rect r = {}) {
  auto p = std::make_unique<Probe>();
  p->rect = r;
  return p;
}

// Each operation's position in kWidgetOperationNames is its WidgetOp value: needs_redraw sits at
// 117 and take_control_invocation at 70. Inserting or reordering a name shifts every later
// position and fails these checks.
TEST(WidgetTable, OperationsByPosition) {
  static constexpr std::string_view expected[] = {
      "subtree_list_0", "subtree_texts_1", "subtree_list_2", "enum_query_3", "any_child_4", "subtree_list_5",
      "subtree_list_6", "optional_query_7", "find_first_8", "view_9", "view_10", "view_11", "view_12",
      "view_13", "view_14", "player_host_view", "player_host_view_mut", "view_17", "view_18",
      "notify_byte_19", "notify_value_20", "sync", "view_22", "view_23", "update", "build_layout", "measure",
      "flag_27", "optional_record_28", "flag_29", "apply_layout", "draw", "handle_event", "hook_33",
      "children", "for_each_child", "children_mut", "operation_kinds", "subtree_operation_kinds",
      "type_name", "widget_id", "any_view", "reveal_descendant", "list_43", "bounds", "child_clip_rect",
      "first_child_record_46", "cursor_shape", "tooltip", "tooltip_at", "is_focusable", "set_focus",
      "is_focused", "flag_53", "ime_cursor_rect", "flag_55", "accessibility", "enum_query_57", "flag_58",
      "flag_59", "optional_query_60", "perform_action", "perform_action_with", "key_action_handler",
      "flag_64", "optional_kind_65", "flag_66", "flag_67", "needs_commit", "first_child_record_69",
      "take_control_invocation", "notify_pair_71", "control_action_bindings",
      "refresh_control_action_availability", "reset_74", "get_state", "set_state", "text_review", "hook_78",
      "any_child_79", "flag_80", "optional_query_81", "optional_query_82", "hook_83", "optional_query_84",
      "notify_byte_85", "hook_86", "presence_key", "optional_query_88", "needs_idle_sync",
      "permission_scope", "action_resources", "optional_query_92", "optional_query_93",
      "optional_query_94", "optional_query_95", "search_providers", "hook_97", "take_host_pending",
      "hook_99", "enum_query_100", "any_child_101", "flag_102", "execute_operation", "run_own_operation",
      "dispatch_operation", "dispatch_operation_again", "first_child_answer_107", "flag_108",
      "consume_109", "wants_pointer_capture", "is_overlay", "needs_animation_frame", "next_wake_deadline",
      "first_child_record_114", "take_structure_dirty", "any_child_all_116", "needs_redraw",
      "collect_damage", "mark_drawn", "notify_120", "is_layout_dirty", "layout_needs_measure",
      "draw_with_presence", "draw_overlay"};
  // Catches a miscounted literal list at compile time. The ASSERT then stops the test before the
  // loop indexes past a shorter table.
  static_assert(std::size(expected) == 125);
  ASSERT_EQ(kWidgetOperationCount, 125u);
  for (std::size_t i = 0; i < 125; ++i) EXPECT_EQ(kWidgetOperationNames[i], expected[i]) << "position " << i;
  EXPECT_EQ(static_cast<int>(WidgetOp::needs_redraw), 117);
  EXPECT_EQ(static_cast<int>(WidgetOp::take_control_invocation), 70);
}

// With no children and no hooks, a Probe gives the base's leaf answers. Redraw and layout-dirty
// default to true; the take and flag queries mostly default to false.
TEST(WidgetDefaults, LeafAnswers) {
  Probe leaf;
  leaf.rect = {1, 2, 3, 4};
  EXPECT_TRUE(leaf.needs_redraw());
  EXPECT_TRUE(leaf.is_layout_dirty());
  EXPECT_TRUE(leaf.layout_needs_measure());
  // A leaf with no children has only itself to ask, so turning its own is_layout_dirty to false
  // also turns layout_needs_measure to false.
  leaf.layout_dirty = [] { return false; };
  EXPECT_FALSE(leaf.layout_needs_measure()) << "a leaf falls back to its own is_layout_dirty";

  std::vector<Rect> damage;
  // Each call appends the own bounds again without removing duplicates, so two calls leave two
  // equal rectangles.
  leaf.collect_damage(damage);
  leaf.collect_damage(damage);
  EXPECT_EQ(damage, (std::vector<Rect>{{1, 2, 3, 4}, {1, 2, 3, 4}}));

  EXPECT_FALSE(leaf.take_control_invocation());
  EXPECT_FALSE(leaf.take_structure_dirty());
  EXPECT_FALSE(leaf.take_host_pending());
  EXPECT_FALSE(leaf.needs_commit());
  EXPECT_FALSE(leaf.needs_animation_frame());
  EXPECT_FALSE(leaf.any_child_all_116());
  EXPECT_FALSE(leaf.next_wake_deadline());
  EXPECT_FALSE(leaf.is_focusable());
  EXPECT_FALSE(leaf.needs_idle_sync());
  EXPECT_TRUE(leaf.flag_64());
  EXPECT_TRUE(leaf.flag_66());
  EXPECT_FALSE(leaf.flag_67());
  EXPECT_EQ(leaf.enum_query_3(), PlatformEnum::First);
  EXPECT_EQ(leaf.enum_query_57(), PlatformEnum::First);
  // Compared by its integer value because the expected enumerator is not named here.
  EXPECT_EQ(static_cast<int>(leaf.enum_query_100()), 2);
  EXPECT_EQ(leaf.player_host_view(), nullptr);
  EXPECT_FALSE(leaf.any_view());
  EXPECT_TRUE(leaf.action_resources().empty());
  EXPECT_TRUE(leaf.search_providers().empty());
  EXPECT_TRUE(leaf.control_action_bindings().empty());
  layout::Tree tree;
  Theme theme;
  TextRenderer text;
  LayoutCtx lctx{tree, theme, text, 1.0f};
  // A leaf measures as 0 by 0 even when given a definite width of 100.
  EXPECT_EQ(leaf.measure({}, {layout::AvailableSpace::definite(100), layout::AvailableSpace::max_content()}, lctx),
            (layout::Size<float>{0, 0}));
  EXPECT_EQ(leaf.run_own_operation(1, {"k", "{}"}), OperationOutcome::not_handled());
}

// For a container, needs_redraw is an any-of over its children. With all three children saying no,
// the root says no even though a leaf's default is yes, and it adds no damage.
TEST(WidgetDefaults, ContainerRedrawAndDamage) {
  Probe root;
  root.rect = {0, 0, 100, 50};
  auto& a = root.add(probe({0, 0, 10, 10}));
  auto& b = root.add(probe({10, 0, 20, 10}));
  auto& c = root.add(probe({20, 0, 30, 10}));
  for (Probe* p : {&a, &b, &c}) p->redraw = [] { return false; };
  EXPECT_FALSE(root.needs_redraw());
  std::vector<Rect> damage;
  root.collect_damage(damage);
  EXPECT_TRUE(damage.empty());

  b.redraw = [] { return true; };
  a.asked = b.asked = c.asked = 0;
  EXPECT_TRUE(root.needs_redraw());
  // a answered no, b answered yes, and the walk stopped before c.
  EXPECT_EQ(c.asked, 0) << "children after a yes are not asked";
  root.collect_damage(damage);
  // The damage vector was still empty from the first collect, so this is the only entry: the
  // root's whole rectangle, not b's.
  EXPECT_EQ(damage, (std::vector<Rect>{{0, 0, 100, 50}})) << "the container's rectangle, not the child's";

  // layout_needs_measure with children: the children's answers, not the own is_layout_dirty.
  for (Probe* p : {&a, &b, &c}) p->layout_dirty = [] { return false; };
  root.layout_dirty = [] { return true; };
  // The root's own hook says yes but is ignored, because every child says no.
  EXPECT_FALSE(root.layout_needs_measure());
}

// The result is the smallest deadline among the children, and empty answers are skipped. {5, 2}
// beats {5, 10} on the second field and {6, 0} on the first.
TEST(WidgetDefaults, EarliestWakeDeadline) {
  Probe root;
  root.add(probe()).deadline = [] { return Instant{5, 10}; };
  root.add(probe()).deadline = [] { return std::nullopt; };
  root.add(probe()).deadline = [] { return Instant{5, 2}; };
  root.add(probe()).deadline = [] { return Instant{6, 0}; };
  EXPECT_EQ(root.next_wake_deadline(), (Instant{5, 2}));

  Probe later_seconds;
  later_seconds.add(probe()).deadline = [] { return Instant{4, 999'999'999}; };
  later_seconds.add(probe()).deadline = [] { return Instant{-1, 5}; };
  // {-1, 5} wins because seconds compare first, as signed values, before the nanoseconds field is
  // considered.
  EXPECT_EQ(later_seconds.next_wake_deadline(), (Instant{-1, 5})) << "seconds compare first, signed";
}

// take_control_invocation returns the first non-empty answer, b's "play", without asking c.
// needs_commit also stops at b. any_child_all_116 asks all three children even though a already
// said yes.
TEST(WidgetDefaults, FirstAnswersStopEarlyButAllOrAsksEveryone) {
  Probe root;
  auto& a = root.add(probe());
  auto& b = root.add(probe());
  auto& c = root.add(probe());
  a.invocation = [] { return std::nullopt; };
  b.invocation = [] { return ControlInvocation{"res", "play", {}, "{}"}; };
  c.invocation = [] { return ControlInvocation{"res", "other", {}, "{}"}; };
  auto taken = root.take_control_invocation();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->action, "play");
  EXPECT_EQ(c.asked, 0);

  b.commit = [] { return true; };
  c.asked = 0;
  EXPECT_TRUE(root.needs_commit());
  EXPECT_EQ(c.asked, 0);

  a.all_116 = [] { return true; };
  b.all_116 = [] { return false; };
  c.all_116 = [] { return false; };
  a.asked = b.asked = c.asked = 0;
  EXPECT_TRUE(root.any_child_all_116());
  EXPECT_EQ(a.asked + b.asked + c.asked, 3) << "every child is asked";
}

TEST(WidgetDefaults, FindFirstStopsOnTheRequestsCondition) {
  struct Finder : Probe {
    // Answers every request with the same record, so only the root's default decides whether this
    // child is asked.
    std::optional<PlatformRecord> find_first_8(const FindRequest&) override {
      ++asked;
      return PlatformRecord{1, "found", 0};
    }
  };
  Probe root;
  root.kids.push_back(std::make_unique<Finder>());
  // The request {nullopt, true} and, two lines below, {7, false} both reach the child and get its
  // record back. Only {7, true} returns nothing without asking the child.
  EXPECT_EQ(root.find_first_8({std::nullopt, true}), (PlatformRecord{1, "found", 0}));
  EXPECT_EQ(root.find_first_8({7, false}), (PlatformRecord{1, "found", 0}));
  root.kids[0]->asked = 0;
  EXPECT_FALSE(root.find_first_8({7, true}));
  EXPECT_EQ(root.kids[0]->asked, 0);
}

// Contract 0 returns not_handled before any child is asked. With contract 2, children are asked in
// order until one answers something other than not_handled. a passes, b's failure is returned, and
// c is never asked.
TEST(WidgetDefaults, ExecuteOperation) {
  Probe root;
  auto& a = root.add(probe());
  auto& b = root.add(probe());
  auto& c = root.add(probe());
  a.execute = [] { return OperationAnswer::not_handled(); };
  b.execute = [] { return OperationAnswer::failed("bad contract"); };
  c.execute = [] { return OperationAnswer::ok(); };
  const EncodedAction act{"orba.operation", "\"ToggleSidebar\""};

  EXPECT_EQ(root.execute_operation(0, act), OperationAnswer::not_handled());
  EXPECT_EQ(a.asked + b.asked + c.asked, 0) << "contract 0 asks nobody";

  EXPECT_EQ(root.execute_operation(2, act), OperationAnswer::failed("bad contract"));
  EXPECT_EQ(c.asked, 0);

  // run_own_operation turns the own answer into an outcome.
  struct Cases {
    OperationAnswer answer;
    OperationOutcome outcome;
  } cases[] = {
      {OperationAnswer::not_handled(), OperationOutcome::not_handled()},
      {OperationAnswer::ok(), OperationOutcome::decided(Completion{{}, std::nullopt})},
      {OperationAnswer::failed("no"), OperationOutcome::failed("no")},
  };
  for (const auto& k : cases) {
    Probe leaf;
    // The hook captures k by reference. That holds because leaf and its hook die within the same
    // loop iteration.
    leaf.execute = [&] { return k.answer; };
    EXPECT_EQ(leaf.run_own_operation(1, act), k.outcome);
  }
}

// dispatch_operation asks the children in order and returns the first outcome that is not
// not_handled, so b's failure ends the walk and c is never asked.
TEST(WidgetDefaults, DispatchIsDepthFirstAndStopsAtADecision) {
  const EncodedAction act{"orba.operation", "{}"};
  DispatchCtx ctx;

  Probe root;
  auto& a = root.add(probe());
  auto& b = root.add(probe());
  auto& c = root.add(probe());
  a.dispatch = [] { return OperationOutcome::not_handled(); };
  b.dispatch = [] { return OperationOutcome::failed("child failed"); };
  c.dispatch = [] { return OperationOutcome::decided(); };
  root.execute = [] { return OperationAnswer::ok(); };
  EXPECT_EQ(root.dispatch_operation(ctx, 1, act), OperationOutcome::failed("child failed"));
  EXPECT_EQ(c.asked, 0);
  // asked is 1 only because dispatch_operation itself counts. The root's execute hook, set to ok,
  // was never called.
  EXPECT_EQ(root.asked, 1) << "only the dispatch itself; the root's own executor is not asked";
  EXPECT_EQ(root.dispatch_operation_again(ctx, 1, act), OperationOutcome::failed("child failed"));

  // Nobody below decides: the widget's own executor is tried last.
  Probe parent;
  auto& grandchild_holder = parent.add(probe());
  grandchild_holder.add(probe()).execute = [] { return OperationAnswer::not_handled(); };
  grandchild_holder.execute = [] { return OperationAnswer::not_handled(); };
  parent.execute = [] { return OperationAnswer::failed("parent says no"); };
  // The grandchild and its holder both pass, so the walk returns to parent, whose own executor is
  // tried after all its children and supplies the failure.
  EXPECT_EQ(parent.dispatch_operation(ctx, 1, act), OperationOutcome::failed("parent says no"));

  // A decision deep down travels up unchanged.
  grandchild_holder.kids[0]->execute = [] { return OperationAnswer::ok(); };
  // The grandchild's ok becomes decided() and passes through the holder and the parent unchanged.
  EXPECT_EQ(parent.dispatch_operation(ctx, 1, act), OperationOutcome::decided());
}

// The rest after "vesk.key-action:" is a name, which may be empty, then one colon and
// slash-separated unsigned decimals. Each number may carry one leading plus and must fit 64 bits.
// Empty parts, minus signs, spaces and a second colon make the address invalid.
TEST(WidgetDefaults, KeyActionAddresses) {
  const std::string max = "18446744073709551615";
  const std::string over = "18446744073709551616";
  struct Case {
    std::string rest;
    bool valid;
  } cases[] = {
      {"k:0/3", true},        {":7", true},          {"k:+5", true},       {"space:" + max, true},
      {"k:1/2/3/4", true},    {"k", false},          {"k:", false},        {"k:1//2", false},
      {"k:1/x", false},       {"k:-1", false},       {"k:" + over, false}, {"k:++5", false},
      {"k:+", false},         {"k:1/", false},       {"k: 1", false},      {"k:5:6", false},
  };
  Probe yes;
  yes.perform = [] { return true; };
  Probe no;
  const EventCtx ctx;
  for (const auto& c : cases) {
    const std::string name = "vesk.key-action:" + c.rest;
    EXPECT_EQ(is_key_action_address(name), c.valid) << name;
    // key_action_handler returns true only for a valid address when perform_action agrees. `no`
    // keeps the base perform_action, which refuses every address, valid or not.
    EXPECT_EQ(yes.key_action_handler(name, AccessAction::Click, {}, ctx), c.valid) << name;
    EXPECT_FALSE(no.key_action_handler(name, AccessAction::Click, {}, ctx)) << "no perform_action of its own";
  }
  // The prefix is matched case-sensitively and needs its colon, and the empty string is rejected.
  for (std::string_view other : {"VESK.key-action:k:1", "vesk.Key-action:k:1", "vesk.key-action", "k:1", ""}) {
    EXPECT_FALSE(yes.key_action_handler(other, AccessAction::Click, {}, ctx)) << other;
  }
  EXPECT_TRUE(yes.perform_action_with(AccessAction::Click, PlatformValue{42}, {}, ctx));
}

// A widget is drawn unless a visible rectangle is given and it shares no area with the widget's
// bounds. Edges only touching do not count, so a right edge at 10 against a left edge at 10 culls.
// A zero-width widget is culled only when a visible rectangle is given. NaN edges of the visible
// rectangle are replaced by the widget's own edges.
TEST(WidgetDefaults, DrawWithPresenceCulls) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Rect bounds;
    std::optional<Rect> visible;
    bool drawn;
  } cases[] = {
      {"no visible rectangle", {0, 0, 10, 10}, std::nullopt, true},
      {"overlapping", {0, 0, 10, 10}, Rect{5, 5, 100, 100}, true},
      {"touching the right edge", {0, 0, 10, 10}, Rect{10, 0, 20, 10}, false},
      {"touching the bottom edge", {0, 0, 10, 10}, Rect{0, 10, 10, 20}, false},
      {"wholly outside", {0, 0, 10, 10}, Rect{50, 50, 60, 60}, false},
      {"zero width", {5, 5, 5, 10}, Rect{0, 0, 100, 100}, false},
      {"zero width, nothing visible given", {5, 5, 5, 10}, std::nullopt, true},
      {"NaN edges yield to the widget's", {0, 0, 10, 10}, Rect{nan, nan, nan, nan}, true},
      {"NaN left edge, visible part to the right", {0, 0, 10, 10}, Rect{nan, 0, 20, 20}, true},
  };
  Scene scene;
  Theme theme;
  TextRenderer text;
  State state;
  for (const auto& c : cases) {
    Probe w;
    w.rect = c.bounds;
    // A fresh context for each case, so only presence.visible differs between cases.
    DrawCtx ctx;
    ctx.presence.visible = c.visible;
    w.draw_with_presence(scene, theme, text, state, ctx);
    EXPECT_EQ(w.drawn, c.drawn ? 1 : 0) << c.what;
  }
}

// The hit area is half-open: the left and top edges hit, the right and bottom edges miss. Both a
// missing tooltip and an empty one give no answer; a hit returns the bounds with the text.
TEST(WidgetDefaults, TooltipAt) {
  Probe w;
  w.rect = {10, 20, 30, 40};
  EXPECT_FALSE(w.tooltip_at(15, 25)) << "no tooltip";
  w.tip = "";
  EXPECT_FALSE(w.tooltip_at(15, 25)) << "empty tooltip";
  w.tip = "Open video";
  struct Case {
    double x, y;
    bool hit;
  } cases[] = {{10, 20, true}, {29.999, 39.999, true}, {30, 25, false}, {15, 40, false}, {9.99, 25, false}};
  for (const auto& c : cases) {
    auto t = w.tooltip_at(c.x, c.y);
    EXPECT_EQ(t.has_value(), c.hit) << c.x << "," << c.y;
    if (t) {
      EXPECT_EQ(*t, (Tooltip{{10, 20, 30, 40}, "Open video"}));
    }
  }
}

// Bindings are gathered over the subtree from each node's Click action. The named button gives
// "Play" and the unnamed switch gives "Activate", while Focus gives no binding. Operation kinds
// merge into a set, so the repeated "orba.operation" appears once.
TEST(WidgetDefaults, BindingsAndOperationKinds) {
  Probe root;
  AccessNode own = AccessNode::with_optional_name(Role::Button, "Play");
  own.actions = {AccessAction::Focus, AccessAction::Click};
  root.node = own;
  root.kinds = {"orba.operation"};
  auto& child = root.add(probe());
  AccessNode sw = AccessNode::with_optional_name(Role::Switch, std::nullopt);
  sw.actions = {AccessAction::Click};
  child.node = sw;
  child.kinds = {"vesk.scroll", "orba.operation"};

  EXPECT_EQ(root.control_action_bindings(),
            (std::vector<ControlBindingMetadata>{{"vesk.semantic:click", "Play"},
                                                 {"vesk.semantic:click", "Activate"}}));
  EXPECT_EQ(root.subtree_operation_kinds(), (std::set<std::string>{"orba.operation", "vesk.scroll"}));
}

// NaN edges of the argument yield to this rectangle's edges, so {nan, 2, nan, 8} becomes {0, 2,
// 10, 8}. For disjoint rectangles, the left edge is max(0, 20) = 20 and the raw right edge is
// min(10, 30) = 10; it is raised to 20, giving an empty rectangle rather than a negative size.
TEST(Geometry, IntersectIgnoresNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ((Rect{0, 0, 10, 10}.intersect({nan, 2, nan, 8})), (Rect{0, 2, 10, 8}));
  EXPECT_EQ((Rect{0, 0, 10, 10}.intersect({20, 20, 30, 30})), (Rect{20, 20, 20, 20}));
}

}  // namespace
}  // namespace vesk_ui
