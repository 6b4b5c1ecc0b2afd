/*
 * Gives AT-SPI's names for roles and states, and computes the ordered list of events that takes a
 * reader from one snapshot to the next. Child lists are compared for each node found in both
 * snapshots: removals first, then additions. Next come changes of name, description, text, caret,
 * range value and the watched states. Then comes one move of the focus, and last a new live
 * message. A node found in only one snapshot gets no events of its own; a reader learns of it only
 * through its parent's ChildAdded or ChildRemoved.
 */
#include "vesk/ui/access_tree.h"

#include <algorithm>
#include <array>

#include "lib/text/utf8.h"

namespace vesk_ui {

namespace atspi {

// The switch covers each enumerator. A number outside them falls through to "unknown".
std::string_view role_name(AtRole role) noexcept {
  switch (role) {
    case AtRole::Alert: return "alert";
    case AtRole::CheckBox: return "check box";
    case AtRole::Frame: return "frame";
    case AtRole::Image: return "image";
    case AtRole::Label: return "label";
    case AtRole::List: return "list";
    case AtRole::ListItem: return "list item";
    case AtRole::Panel: return "panel";
    case AtRole::PasswordText: return "password text";
    case AtRole::ProgressBar: return "progress bar";
    case AtRole::PushButton: return "push button";
    case AtRole::ScrollPane: return "scroll pane";
    case AtRole::Slider: return "slider";
    case AtRole::ToggleButton: return "toggle button";
    case AtRole::Unknown: return "unknown";
    case AtRole::Application: return "application";
    case AtRole::Entry: return "entry";
    case AtRole::Link: return "link";
    case AtRole::Video: return "video";
    case AtRole::Landmark: return "landmark";
  }
  return "unknown";
}

// A value outside the enumerators gets "invalid".
std::string_view state_name(AtState state) noexcept {
  switch (state) {
    case AtState::Active: return "active";
    case AtState::Busy: return "busy";
    case AtState::Checked: return "checked";
    case AtState::Editable: return "editable";
    case AtState::Enabled: return "enabled";
    case AtState::Focusable: return "focusable";
    case AtState::Focused: return "focused";
    case AtState::Pressed: return "pressed";
    case AtState::Resizable: return "resizable";
    case AtState::Sensitive: return "sensitive";
    case AtState::Showing: return "showing";
    case AtState::SingleLine: return "single-line";
    case AtState::Visible: return "visible";
    case AtState::SelectableText: return "selectable-text";
    case AtState::Checkable: return "checkable";
  }
  return "invalid";
}

}  // namespace atspi

using atspi::AtRole;
using atspi::AtState;

namespace {

// The states reported as they change (the focus has its own events).
constexpr std::array kWatchedStates = {AtState::Busy,    AtState::Checked,   AtState::Pressed,
                                       AtState::Enabled, AtState::Sensitive, AtState::Showing,
                                       AtState::Visible, AtState::Editable,  AtState::Focusable};

// Returns the first entry in tree order that has the Focused state, or nullptr when none has it.
const AccessEntry* focused_entry(const AccessSnapshot& s) {
  for (const AccessEntry& e : s.entries) {
    if (e.has(AtState::Focused)) return &e;
  }
  return nullptr;
}

// Texts are compared as code points so that the indices in text events count characters, as AT-SPI
// offsets do.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (const char32_t c : text::CodePoints(s)) out.push_back(c);
  return out;
}

// The inserted and removed middle of a text whose start and end stayed (in characters).
void text_changes(const AccessEntry& before, const AccessEntry& after, std::vector<AccessEvent>& out) {
  // head is the length of the common prefix. tail is the length of the common suffix, limited so
  // it never overlaps the prefix in either text. For "cat" to "cart": head is 2 and tail is 1.
  // Nothing is removed, and "r" is inserted at 2. A replacement yields a removal and then an
  // insertion at the same index.
  const std::u32string a = code_points(*before.text), b = code_points(*after.text);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const auto utf8 = [](std::u32string_view cps) {
    std::string s;
    for (const char32_t c : cps) text::append_utf8(s, c);
    return s;
  };
  const auto at = static_cast<std::int32_t>(head);
  if (a.size() > head + tail) {
    out.push_back({AccessEvent::Kind::TextRemoved, after.id, 0, AtState::Focused, false, at,
                   utf8(std::u32string_view(a).substr(head, a.size() - head - tail))});
  }
  if (b.size() > head + tail) {
    out.push_back({AccessEvent::Kind::TextInserted, after.id, 0, AtState::Focused, false, at,
                   utf8(std::u32string_view(b).substr(head, b.size() - head - tail))});
  }
}

}  // namespace

// index_ maps an id to its position in entries. An id it lacks gives nullptr.
const AccessEntry* AccessSnapshot::find(AccessId id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &entries[it->second];
}

// Returns -1 when the parent is not in this snapshot or does not list the entry among its
// children.
std::int32_t AccessSnapshot::index_in_parent(const AccessEntry& entry) const {
  if (entry.parent == 0) return 0;
  const AccessEntry* parent = find(entry.parent);
  if (!parent) return -1;
  const auto it = std::ranges::find(parent->children, entry.id);
  return it == parent->children.end() ? -1 : static_cast<std::int32_t>(it - parent->children.begin());
}

// A removed child's index is its place in the old child list, and an added child's is its place in
// the new one. Event fields a kind does not use keep neutral values: child 0, state Focused, on
// false.
std::vector<AccessEvent> access_changes(const AccessSnapshot& before, const AccessSnapshot& after) {
  using K = AccessEvent::Kind;
  std::vector<AccessEvent> out;
  // Structure first, so that what is said next is about nodes the reader can reach.
  for (const AccessEntry& now : after.entries) {
    const AccessEntry* was = before.find(now.id);
    if (!was) continue;
    for (std::size_t i = 0; i < was->children.size(); ++i) {
      if (std::ranges::find(now.children, was->children[i]) == now.children.end()) {
        out.push_back({K::ChildRemoved, now.id, was->children[i], AtState::Focused, false, static_cast<std::int32_t>(i), {}});
      }
    }
    for (std::size_t i = 0; i < now.children.size(); ++i) {
      if (std::ranges::find(was->children, now.children[i]) == was->children.end()) {
        out.push_back({K::ChildAdded, now.id, now.children[i], AtState::Focused, true, static_cast<std::int32_t>(i), {}});
      }
    }
  }
  for (const AccessEntry& now : after.entries) {
    const AccessEntry* was = before.find(now.id);
    if (!was) continue;
    if (was->name != now.name) out.push_back({K::NameChanged, now.id, 0, AtState::Focused, false, 0, now.name});
    if (was->description != now.description) {
      out.push_back({K::DescriptionChanged, now.id, 0, AtState::Focused, false, 0, now.description});
    }
    // Text and caret events need text in both snapshots, and are never sent for labels.
    if (was->text && now.text && now.role != AtRole::Label && *was->text != *now.text) text_changes(*was, now, out);
    if (was->text && now.text && now.role != AtRole::Label && was->caret != now.caret) {
      out.push_back({K::CaretMoved, now.id, 0, AtState::Focused, false, now.caret, {}});
    }
    // Only the current value is compared. A change of minimum, maximum or step gives no event.
    if (was->range && now.range && was->range->current != now.range->current) {
      out.push_back({K::ValueChanged, now.id, 0, AtState::Focused, false, 0, {}});
    }
    for (const AtState s : kWatchedStates) {
      if (was->has(s) != now.has(s)) out.push_back({K::StateChanged, now.id, 0, s, now.has(s), 0, {}});
    }
  }
  // The focus is compared by id, with 0 for none. The node that lost it is told only if it is
  // still in the new snapshot. The node that gained it gets the Focused state and then a Focus
  // event.
  const AccessEntry* had = focused_entry(before);
  const AccessEntry* has = focused_entry(after);
  if ((had ? had->id : 0) != (has ? has->id : 0)) {
    if (had && after.find(had->id)) out.push_back({K::StateChanged, had->id, 0, AtState::Focused, false, 0, {}});
    if (has) {
      out.push_back({K::StateChanged, has->id, 0, AtState::Focused, true, 0, {}});
      out.push_back({K::Focus, has->id, 0, AtState::Focused, true, 0, {}});
    }
  }
  // An empty message, or one equal to the previous snapshot's, is not announced, so the same text
  // set twice is said only once. The event's source is the window node, which needs entries to be
  // non-empty.
  if (!after.live_message.empty() && after.live_message != before.live_message) {
    out.push_back({K::Announcement, after.window().id, 0, AtState::Focused, false, 0, after.live_message});
  }
  return out;
}

}  // namespace vesk_ui
