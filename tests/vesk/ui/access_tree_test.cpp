// What a reader is shown of a widget tree: nodes in AT-SPI's terms (roles, states, text offsets,
// what is showing inside a scroll view), ids that outlive a rebuild of the same screen, the
// events between two snapshots, text no bus would carry, and what the frame loop does when a
// reader asks for an action.

#include "vesk/ui/access_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/window_tree.h"
#include "vesk/ui/frame_loop.h"

namespace vesk_ui {
namespace {

using atspi::AtRole;
using atspi::AtState;

// A widget with a given node and place; it notes the actions it is asked to do.
struct Leaf : orba_test::TestBox {
  // When this stays empty, accessibility() reports no node, and the builder hangs the widget's
  // children from the nearest ancestor that has one; the first test checks this for the unnamed
  // box.
  std::optional<AccessNode> node;
  std::optional<Rect> clip;
  std::vector<AccessAction> performed;

  // The node is copied and then adjusted from the widget itself. Bounds always come from the
  // widget's rect, and focusability from its flag. Focus is the OR of the two, so either the
  // stored node or the widget's focused flag can mark it focused.
  std::optional<AccessNode> accessibility() const override {
    if (!node) return std::nullopt;
    AccessNode n = *node;
    n.bounds = rect;
    n.focusable = focusable;
    n.focused = n.focused || focused;
    return n;
  }
  // The first test sets this on the scroll view. Children lying outside it are then reported as
  // visible but not showing.
  std::optional<Rect> child_clip_rect() const override { return clip; }
  // Every request is recorded and reported as handled, so the frame-loop test can check that a
  // reader's click reached the widget.
  bool perform_action(AccessAction a, const ActionData&, const EventCtx&) override {
    performed.push_back(a);
    return true;
  }
  // A node is attached only when the role is known or a name is given. A call with Role::Unknown
  // and no name yields a node-less widget that the builder passes through. The caller gets a
  // reference to the added child, so it can keep adding beneath it.
  Leaf& add_leaf(Role role, std::optional<std::string> name, Rect r) {
    auto l = std::make_unique<Leaf>();
    if (role != Role::Unknown || name) l->node = AccessNode::with_optional_name(role, std::move(name));
    l->rect = r;
    return add(std::move(l));
  }
};

// ---- a screen as an application builds it, afresh each time ----

struct Screen {
  std::string title = "Home";
  std::string label = "Hello";
  bool third_item = false;
  // -1 matches no item index in build(), so by default nothing has the focus.
  int focused = -1;  // which item has the focus
  std::string field = "hello";
  // The caret is a byte offset into field. Here 5 is the end of "hello".
  std::size_t caret = 5;
  bool checked = false;
  std::optional<std::string> notice;
};

// Each call builds a new widget tree from the screen state, as an application rebuilding its UI
// would. The layout is: a window with a role-less box, a label, a list of two or three focusable
// buttons stacked 30 high from y 20, a search field and a switch. Comparing two builds is what
// produces the events tested below.
std::unique_ptr<Leaf> build(const Screen& s) {
  auto root = std::make_unique<Leaf>();
  root->rect = {0, 0, 400, 300};
  root->node = AccessNode::with_optional_name(Role::Window, "App \u2014 " + s.title);
  // A notice set here reaches the reader as an announcement on the window. Repeating the same
  // notice announces nothing.
  root->node->live_message = s.notice;
  // This box has no role and no name, so it gets no node, and everything under it is reported as a
  // child of the window.
  Leaf& box = root->add_leaf(Role::Unknown, std::nullopt, {0, 0, 400, 300});  // passed through
  box.add_leaf(Role::Label, s.label, {0, 0, 100, 20});
  Leaf& list = box.add_leaf(Role::List, "Items", {0, 20, 400, 100});
  for (int i = 0; i < (s.third_item ? 3 : 2); ++i) {
    Leaf& item = list.add_leaf(Role::Button, "Item " + std::to_string(i), Rect::from_origin_size(0, 20 + 30 * i, 100, 30));
    item.focusable = true;
    // Focus is set on the widget rather than the node. Leaf::accessibility folds it in.
    item.focused = s.focused == i;
    item.node->actions = {AccessAction::Click, AccessAction::Focus};
  }
  Leaf& field = box.add_leaf(Role::TextInput, "Search", {0, 120, 200, 150});
  // The field's value and caret become the entry's text and caret. The caret is converted from
  // bytes to characters, as the first test shows.
  field.node->value = s.field;
  field.node->caret = s.caret;
  field.node->actions = {AccessAction::Focus, AccessAction::SetValue};
  Leaf& sw = box.add_leaf(Role::Switch, "Autoplay", {0, 150, 50, 170});
  sw.node->toggled = s.checked;
  return root;
}

// The first test checks that the snapshot's origin is this place's second field, {10, 20}.
constexpr WindowPlace kPlace{{0, 0, 400, 300}, {10, 20}, 1.0};

// Events as text, nodes by name: "name-changed Label Bye".
std::vector<std::string> said(const std::vector<AccessEvent>& events, const AccessSnapshot& snap) {
  // Names are looked up in the snapshot the events were made against. A node that has left it,
  // such as a removed child, prints as "<gone id>" instead.
  const auto name = [&](AccessId id) {
    const AccessEntry* e = snap.find(id);
    return e ? e->name : "<gone " + std::to_string(id) + ">";
  };
  // at() throws for any kind missing from this map, so an unlisted event kind fails the test
  // loudly instead of printing a blank word.
  static const std::map<AccessEvent::Kind, std::string> kinds = {
      {AccessEvent::Kind::ChildAdded, "child-added"},     {AccessEvent::Kind::ChildRemoved, "child-removed"},
      {AccessEvent::Kind::NameChanged, "name-changed"},   {AccessEvent::Kind::DescriptionChanged, "description"},
      {AccessEvent::Kind::ValueChanged, "value"},         {AccessEvent::Kind::StateChanged, "state"},
      {AccessEvent::Kind::Focus, "focus"},                {AccessEvent::Kind::TextInserted, "text-inserted"},
      {AccessEvent::Kind::TextRemoved, "text-removed"},   {AccessEvent::Kind::CaretMoved, "caret"},
      {AccessEvent::Kind::Announcement, "announce"}};
  std::vector<std::string> out;
  for (const AccessEvent& e : events) {
    // Each line starts with the kind and the source node's name. Some kinds then add detail below.
    std::string line = kinds.at(e.kind) + " " + name(e.source);
    switch (e.kind) {
      case AccessEvent::Kind::ChildAdded:
      // Child events add the child's index in the parent and its name, e.g. "child-added Items 2
      // Item 2" when a third item appears.
      case AccessEvent::Kind::ChildRemoved: line += " " + std::to_string(e.index) + " " + name(e.child); break;
      case AccessEvent::Kind::StateChanged:
        line += " " + std::string(atspi::state_name(e.state)) + (e.on ? "+" : "-");
        break;
      case AccessEvent::Kind::TextInserted:
      case AccessEvent::Kind::TextRemoved:
      // Text and caret events add the character offset, plus the text when there is any. A caret
      // event carries none, giving e.g. "caret Search 4".
      case AccessEvent::Kind::CaretMoved: line += " " + std::to_string(e.index) + (e.text.empty() ? "" : " " + e.text); break;
      case AccessEvent::Kind::NameChanged:
      // The name is resolved in the new snapshot and the event also carries the new name. A label
      // renamed to "Bye" therefore reads "name-changed Bye Bye".
      case AccessEvent::Kind::Announcement: line += " " + e.text; break;
      default: break;
    }
    out.push_back(line);
  }
  return out;
}

// The first entry with this name wins. On a miss the test is marked failed, and a static default
// entry is returned so the caller's later checks fail on it rather than crash.
const AccessEntry& named(const AccessSnapshot& snap, const std::string& name) {
  for (const AccessEntry& e : snap.entries) {
    if (e.name == name) return e;
  }
  ADD_FAILURE() << "no node named " << name;
  static const AccessEntry none;
  return none;
}

TEST(AccessTree, NodesInTheReadersTerms) {
  Screen s;
  // Item 1 is focused and the switch is on, so Focused, Checked and Pressed can be checked below.
  s.focused = 1;
  s.checked = true;
  s.field = "h\u00e9llo";  // é is two bytes
  s.caret = 3;             // after é: the third character
  auto root = build(s);
  // A scroll view shows a part of its content: what lies outside is there, but not showing.
  Leaf& scroll = root->add_leaf(Role::ScrollView, std::nullopt, {0, 200, 400, 300});
  // The clip equals the scroll view's own bounds, y 200 to 300.
  scroll.clip = Rect{0, 200, 400, 300};
  // This button lies at y 210 to 240, inside the clip, so it is showing.
  scroll.add_leaf(Role::Button, "In view", {0, 210, 100, 240});
  // This button lies at y 400 to 430, wholly below the clip's 300, so it is visible but not
  // showing.
  scroll.add_leaf(Role::Button, "Scrolled away", {0, 400, 100, 430});
  // The rect is zero wide and zero tall, so the label is neither visible nor showing, even though
  // it lies inside the clip.
  scroll.add_leaf(Role::Label, "Collapsed", {0, 220, 0, 220});

  AccessTreeBuilder builder;
  const auto snap = builder.build(*root, nullptr, kPlace).snapshot;
  ASSERT_FALSE(snap->entries.empty());
  EXPECT_EQ(snap->window().name, "App \u2014 Home");
  // The widget role Window is reported to the reader as a Frame.
  EXPECT_EQ(snap->window().role, AtRole::Frame);
  EXPECT_EQ(snap->origin, (Point{10, 20}));

  // States listed in on must be set and those in off must be clear; any other state is not
  // checked. An empty parent means only that some parent exists is checked, as for the scroll
  // pane's children, whose parent has no name.
  struct Row {
    std::string name;
    AtRole role;
    std::string parent;
    std::vector<AtState> on, off;
  };
  const std::vector<Row> rows = {
      // The unnamed box without a role is passed through: its nodes hang from the window.
      {"Hello", AtRole::Label, "App \u2014 Home", {AtState::Showing, AtState::Visible, AtState::Enabled}, {AtState::Focusable}},
      {"Items", AtRole::List, "App \u2014 Home", {AtState::Showing}, {}},
      {"Item 0", AtRole::PushButton, "Items", {AtState::Focusable, AtState::Sensitive}, {AtState::Focused}},
      {"Item 1", AtRole::PushButton, "Items", {AtState::Focusable, AtState::Focused}, {}},
      {"Search", AtRole::Entry, "App \u2014 Home", {AtState::Editable, AtState::SingleLine, AtState::SelectableText}, {}},
      {"Autoplay", AtRole::ToggleButton, "App \u2014 Home", {AtState::Checkable, AtState::Checked, AtState::Pressed}, {}},
      {"", AtRole::ScrollPane, "App \u2014 Home", {AtState::Showing}, {}},
      {"In view", AtRole::PushButton, "", {AtState::Showing, AtState::Visible}, {}},
      {"Scrolled away", AtRole::PushButton, "", {AtState::Visible}, {AtState::Showing}},
      {"Collapsed", AtRole::Label, "", {}, {AtState::Visible, AtState::Showing}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AccessEntry& e = named(*snap, row.name);
    EXPECT_EQ(e.role, row.role);
    const AccessEntry* parent = snap->find(e.parent);
    ASSERT_NE(parent, nullptr);
    if (!row.parent.empty()) {
      EXPECT_EQ(parent->name, row.parent);
    }
    // A non-negative index means the entry is found among its parent's children, so parent and
    // child links agree.
    EXPECT_GE(snap->index_in_parent(e), 0);
    for (const AtState st : row.on) EXPECT_TRUE(e.has(st)) << atspi::state_name(st);
    for (const AtState st : row.off) EXPECT_FALSE(e.has(st)) << atspi::state_name(st);
  }
  const AccessEntry& field = named(*snap, "Search");
  EXPECT_EQ(field.text, "h\u00e9llo");
  // The node's caret of 3 bytes ("h" is one byte, "é" two) reaches the reader as character offset
  // 2.
  EXPECT_EQ(field.caret, 2);
  EXPECT_TRUE(field.editable);
  // The field's node lists Focus and SetValue, yet only Focus is offered as an action.
  EXPECT_EQ(field.actions, std::vector<AccessAction>{AccessAction::Focus}) << "a new text comes through EditableText";
  // A label's name is also offered as its text.
  EXPECT_EQ(named(*snap, "Hello").text, "Hello");
  // third_item is false by default, so the list holds two items.
  EXPECT_EQ(named(*snap, "Items").children.size(), 2u);
  // Each node's widget is found again by its id.
  EXPECT_EQ(builder.widget(named(*snap, "Item 1").id), root->kids[0]->children_mut()[1]->children_mut()[1]);
}

// Two snapshots of screens built afresh: what a reader is told between them.
TEST(AccessTree, EventsBetweenTwoSnapshots) {
  // before and after are two screen states. events is what said() prints for the second build, in
  // order.
  struct Case {
    const char* what;
    Screen before, after;
    std::vector<std::string> events;
  };
  // Starts from the default screen and applies one change, so each case differs from the default
  // in just that change.
  const auto with = [](auto change) {
    Screen s;
    change(s);
    return s;
  };
  // "Text typed over" turns "hello" into "help". The shared prefix "hel" is 3 characters, so "lo"
  // is removed at 3, "p" is inserted at 3, and the caret moves to 4. A notice is announced when it
  // appears. Repeating it or clearing it says nothing.
  const std::vector<Case> cases = {
      {"the same screen built again", {}, {}, {}},
      {"a label renamed", {}, with([](Screen& s) { s.label = "Bye"; }), {"name-changed Bye Bye"}},
      {"the title", {}, with([](Screen& s) { s.title = "Trending"; }),
       {"name-changed App \u2014 Trending App \u2014 Trending"}},
      {"an item added", {}, with([](Screen& s) { s.third_item = true; }), {"child-added Items 2 Item 2"}},
      {"an item gone", with([](Screen& s) { s.third_item = true; }), {}, {"child-removed Items 2 <gone 6>"}},
      {"the focus arrives", {}, with([](Screen& s) { s.focused = 0; }), {"state Item 0 focused+", "focus Item 0"}},
      {"the focus moves on", with([](Screen& s) { s.focused = 0; }), with([](Screen& s) { s.focused = 1; }),
       {"state Item 0 focused-", "state Item 1 focused+", "focus Item 1"}},
      {"text typed over", {}, with([](Screen& s) {
         s.field = "help";
         s.caret = 4;
       }),
       {"text-removed Search 3 lo", "text-inserted Search 3 p", "caret Search 4"}},
      {"a switch turned on", {}, with([](Screen& s) { s.checked = true; }),
       {"state Autoplay checked+", "state Autoplay pressed+"}},
      {"a notice appears", {}, with([](Screen& s) { s.notice = "Saved"; }), {"announce App \u2014 Home Saved"}},
      {"the same notice is said once", with([](Screen& s) { s.notice = "Saved"; }),
       with([](Screen& s) { s.notice = "Saved"; }), {}},
      {"the notice goes", with([](Screen& s) { s.notice = "Saved"; }), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh builder for each case. Events come from comparing a build with the same builder's
    // previous one, so nothing from another case can leak in.
    AccessTreeBuilder builder;
    auto first = build(c.before);
    const auto before = builder.build(*first, nullptr, kPlace);
    EXPECT_TRUE(before.events.empty()) << "the first snapshot tells nothing";
    auto second = build(c.after);
    const auto after = builder.build(*second, nullptr, kPlace);
    EXPECT_EQ(said(after.events, *after.snapshot), c.events);
    // When nothing is said, the rebuilt tree must keep every id at the same position. Ids outlive
    // a rebuild of an unchanged screen.
    if (c.events.empty()) {
      ASSERT_EQ(before.snapshot->entries.size(), after.snapshot->entries.size());
      for (std::size_t i = 0; i < after.snapshot->entries.size(); ++i) {
        EXPECT_EQ(before.snapshot->entries[i].id, after.snapshot->entries[i].id) << "a node kept its id";
      }
    }
  }
}

// Names as outside text gives them: broken UTF-8 and NUL (which D-Bus would refuse outright),
// and a title of any length.
TEST(AccessTree, HostileTextIsMadeReadable) {
  auto root = std::make_unique<Leaf>();
  root->rect = {0, 0, 100, 100};
  // The explicit length of 21 keeps the embedded NUL and the bytes after it. Each invalid byte
  // becomes U+FFFD, and the NUL is dropped, leaving two spaces.
  root->node = AccessNode::with_optional_name(Role::Window, std::string("bad \xff\xfe byte and \0 nul", 21));
  // 200 KiB of 'x' and then "é". The name is cut to kMaxText bytes, all of them 'x'.
  root->add_leaf(Role::Label, std::string(200 * 1024, 'x') + "\u00e9", {0, 0, 10, 10});
  // kMaxText - 1 bytes of 'y' followed by the two-byte "é" make kMaxText + 1 bytes. A cut at
  // kMaxText would split "é", so the whole character is dropped, leaving kMaxText - 1 bytes.
  root->add_leaf(Role::Label, std::string(AccessTreeBuilder::kMaxText - 1, 'y') + "\u00e9", {0, 10, 10, 20});
  AccessTreeBuilder builder;
  const auto snap = builder.build(*root, nullptr, kPlace).snapshot;
  // The window and the two labels.
  ASSERT_EQ(snap->entries.size(), 3u);
  EXPECT_EQ(snap->window().name, "bad \ufffd\ufffd byte and  nul");
  EXPECT_EQ(snap->entries[1].name, std::string(AccessTreeBuilder::kMaxText, 'x'));
  // Cut where a character begins, never inside one.
  EXPECT_EQ(snap->entries[2].name, std::string(AccessTreeBuilder::kMaxText - 1, 'y'));
  // A label's text is cut the same way as its name.
  EXPECT_EQ(snap->entries[2].text, snap->entries[2].name);
}

// A reader's request goes the way the matching input goes: the focus as Tab moves it, a click
// focusing what it lands on before the widget acts.
TEST(AccessTree, RequestsGoThroughTheFrameLoop) {
  // The harness's lambda fills these pointers as it builds the page. The steps below act on those
  // widgets.
  Leaf* button = nullptr;
  Leaf* label = nullptr;
  orba_test::LoopHarness h([&] {
    auto page = orba_test::TestBox::page();
    auto b = std::make_unique<Leaf>();
    b->style.size = {layout::Dimension::points(100), layout::Dimension::points(40)};
    b->node = AccessNode::with_optional_name(Role::Button, "Go");
    b->focusable = true;
    // This id is what focused_id() reports once the button has the focus.
    b->id = "go";
    button = &page->add(std::move(b));
    auto l = std::make_unique<Leaf>();
    l->style.size = {layout::Dimension::points(100), layout::Dimension::points(20)};
    l->node = AccessNode::with_optional_name(Role::Label, "Words");
    label = &page->add(std::move(l));
    return page;
  });
  FrameLoop& loop = *h.loop;
  // A reader's Focus moves the frame loop's focus, just as keyboard focus does.
  EXPECT_TRUE(loop.perform_access_action(*button, AccessAction::Focus, {}));
  EXPECT_EQ(loop.focused(), button);
  EXPECT_EQ(loop.focused_id(), "go");
  EXPECT_TRUE(loop.focus_visible()) << "focus given by a reader is drawn, as Tab's is";
  EXPECT_TRUE(loop.perform_access_action(*button, AccessAction::Blur, {}));
  EXPECT_EQ(loop.focused(), nullptr);
  EXPECT_FALSE(button->focused);
  // The label is not focusable, so its Focus request is refused with false and the focus stays
  // empty.
  EXPECT_FALSE(loop.perform_access_action(*label, AccessAction::Focus, {}));
  EXPECT_EQ(loop.focused(), nullptr);

  // Click reaches the widget's own perform_action, which records it. The loop also focuses the
  // button, as a pointer click would.
  EXPECT_TRUE(loop.perform_access_action(*button, AccessAction::Click, {}));
  EXPECT_EQ(button->performed, std::vector<AccessAction>{AccessAction::Click});
  EXPECT_EQ(loop.focused(), button);
  EXPECT_FALSE(loop.focus_visible()) << "a click's focus is not drawn";
  // A request the loop handled leaves a frame to draw.
  EXPECT_TRUE(loop.step()) << "a frame follows";
}

}  // namespace
}  // namespace vesk_ui
