/*
 * Turns a widget tree into a flat snapshot of AT-SPI-style entries. `build` makes the window
 * entry, and `walk` descends through the children, skipping widgets without a node. `entry_for`
 * maps each node's fields to roles, states, text offsets and actions. `id_for` reuses an id
 * whenever the same path key appears again. Each build also records the widget behind every id and
 * diffs the new snapshot against the previous one to produce events.
 */
#include "vesk/ui/access_builder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "lib/text/utf8.h"
#include "vesk/ui/widget.h"

namespace vesk_ui {

using atspi::AtRole;
using atspi::AtState;

namespace {

// A text input reports the password role when its node is secret.
AtRole role_for(const AccessNode& node) {
  switch (node.role) {
    case Role::Unknown: return AtRole::Unknown;
    case Role::Window: return AtRole::Frame;
    case Role::Group: return AtRole::Panel;
    case Role::Button: return AtRole::PushButton;
    case Role::Switch: return AtRole::ToggleButton;
    case Role::CheckBox: return AtRole::CheckBox;
    case Role::Image: return AtRole::Image;
    case Role::Label: return AtRole::Label;
    case Role::TextInput: return node.secret ? AtRole::PasswordText : AtRole::Entry;
    case Role::ScrollView: return AtRole::ScrollPane;
    case Role::Navigation: return AtRole::Landmark;
    case Role::Link: return AtRole::Link;
    case Role::List: return AtRole::List;
    case Role::ListItem: return AtRole::ListItem;
    case Role::Slider: return AtRole::Slider;
    case Role::ProgressBar: return AtRole::ProgressBar;
    case Role::Video: return AtRole::Video;
    case Role::Alert: return AtRole::Alert;
  }
  return AtRole::Unknown;
}

// Text a reader can be handed: valid UTF-8 without NUL (D-Bus takes nothing else), cut at
// a character's edge when it is very long.
std::string readable(std::string_view s) {
  // Invalid UTF-8 is converted lossily first. NUL bytes are removed afterwards, then the text is
  // cut to kMaxText at a character boundary.
  std::string out = text::is_valid_utf8(s) ? std::string(s) : text::from_utf8_lossy(s);
  std::erase(out, '\0');
  if (out.size() > AccessTreeBuilder::kMaxText) out.resize(text::prefix_at_boundary(out, AccessTreeBuilder::kMaxText));
  return out;
}

std::string readable(const std::optional<std::string>& s) { return s ? readable(std::string_view(*s)) : std::string(); }

// The character offset of byte `at` of `s` (an offset inside a character counts that character
// as before it; past the end: the character count).
std::int32_t chars_before(std::string_view s, std::size_t at) {
  const std::size_t bytes = text::prefix_at_boundary(s, std::min(at, s.size()));
  return static_cast<std::int32_t>(text::count_code_points(s.substr(0, bytes)));
}

// The state's enum value is its bit position in the 64-bit mask. The bit is set when `on` is true,
// otherwise cleared.
void set(std::uint64_t& states, AtState s, bool on = true) {
  const std::uint64_t bit = std::uint64_t{1} << static_cast<unsigned>(s);
  states = on ? states | bit : states & ~bit;
}

// A zero or negative width or height counts as no area.
bool has_area(const Rect& r) { return r.width() > 0 && r.height() > 0; }

}  // namespace

// The node a walk adds children to, and how many children of each kind it has had so far (a
// child's id is keyed by its parent's key, its role, its widget id and that count, so it
// survives a rebuild that keeps the same widgets in the same places).
struct AccessTreeBuilder::Parent {
  // `entry` is the index of the parent's entry in the snapshot's entries.
  std::size_t entry = 0;
  std::string key;
  std::map<std::string, std::uint32_t> counts;
};

// An id from the previous build is reused for the same key; otherwise the counter supplies a new
// one. The counter skips 0 when it wraps, so 0 is never issued. `seen` becomes `ids_` after the
// build, so keys absent this time are forgotten.
AccessId AccessTreeBuilder::id_for(const std::string& key, std::unordered_map<std::string, AccessId>& seen) {
  AccessId id;
  if (const auto it = ids_.find(key); it != ids_.end()) {
    id = it->second;
  } else {
    id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
  }
  seen.emplace(key, id);
  return id;
}

// Visible means the bounds have area; Showing also needs them to meet the clip. A widget counts as
// focused when its node says so, or when it is the focus widget and focusable.
AccessEntry AccessTreeBuilder::entry_for(Widget& w, const AccessNode& node, Rect clip, const Widget* focused) const {
  AccessEntry e;
  e.role = role_for(node);
  e.name = readable(node.name);
  e.description = readable(node.description);
  e.bounds = node.bounds.value_or(w.bounds());
  const bool visible = has_area(e.bounds);
  set(e.states, AtState::Visible, visible);
  set(e.states, AtState::Showing, visible && has_area(e.bounds.intersect(clip)));
  set(e.states, AtState::Enabled, !node.disabled);
  set(e.states, AtState::Sensitive, !node.disabled);
  set(e.states, AtState::Busy, node.busy);
  set(e.states, AtState::Focusable, node.focusable);
  set(e.states, AtState::Focused, node.focused || (focused == &w && node.focusable));
  // Checkable and Checked are set only for switches and check boxes with a toggled value. A switch
  // also reports Pressed.
  if (node.toggled && (node.role == Role::Switch || node.role == Role::CheckBox)) {
    set(e.states, AtState::Checkable);
    set(e.states, AtState::Checked, *node.toggled);
    if (node.role == Role::Switch) set(e.states, AtState::Pressed, *node.toggled);
  }
  // SetValue is not listed as a performable action; it marks the entry as settable instead.
  for (const AccessAction a : node.actions) {
    if (a == AccessAction::SetValue) {
      e.settable = true;
    } else {
      e.actions.push_back(a);
    }
  }
  // A label's text is its name.
  if (node.role == Role::Label) {
    e.text = e.name;
  } else if (node.role == Role::TextInput) {
    const std::string value = readable(node.value);
    // Converts byte offsets to character offsets. A missing caret sits at the end of the text, and
    // a missing selection end falls on the caret, giving an empty selection.
    const auto at = [&](const std::optional<std::size_t>& byte) {
      return byte ? chars_before(value, *byte) : static_cast<std::int32_t>(text::count_code_points(value));
    };
    e.caret = at(node.caret);
    e.selection_start = node.selection_start ? at(node.selection_start) : e.caret;
    e.selection_end = node.selection_end ? at(node.selection_end) : e.caret;
    e.text = value;
    // Editable only when SetValue is offered and the node is not disabled.
    e.editable = e.settable && !node.disabled;
    set(e.states, AtState::Editable, e.editable);
    set(e.states, AtState::SingleLine);
    set(e.states, AtState::SelectableText, !node.secret);
  }
  e.range = node.range;
  return e;
}

// A widget's own entry uses the clip from above, while its children get the clip narrowed by
// `child_clip_rect`. Widgets without a shown node pass their children to the same parent.
void AccessTreeBuilder::walk(Widget& w, Parent& parent, Rect clip, const Widget* focused, AccessSnapshot& out,
                             std::unordered_map<std::string, AccessId>& seen) {
  const std::optional<AccessNode> node = w.accessibility();
  // A node shows when its role is known or its name is non-empty.
  const bool shown = node && (node->role != Role::Unknown || (node->name && !node->name->empty()));
  Rect inner = clip;
  if (const auto c = w.child_clip_rect()) inner = clip.intersect(*c);
  if (!shown) {
    for (Widget* kid : w.children_mut()) {
      if (kid) walk(*kid, parent, inner, focused, out, seen);
    }
    return;
  }
  AccessEntry e = entry_for(w, *node, clip, focused);
  const auto wid = w.widget_id();
  // Example: the first push button with widget id "send" under the window gets key "window/<role
  // number>:send#0". A second one gets "#1".
  std::string kind = std::to_string(static_cast<std::uint32_t>(e.role)) + ":" + std::string(wid.value_or(""));
  const std::uint32_t n = parent.counts[kind]++;
  // `mine.entry` is the index `e` will take once pushed below.
  Parent mine{out.entries.size(), parent.key + "/" + kind + "#" + std::to_string(n), {}};
  e.id = id_for(mine.key, seen);
  if (wid) e.accessible_id = readable(std::string_view(*wid));
  // The parent is reached by index, not by a held reference, because push_back may reallocate the
  // entries.
  e.parent = out.entries[parent.entry].id;
  out.entries[parent.entry].children.push_back(e.id);
  widgets_[e.id] = &w;
  out.entries.push_back(std::move(e));
  for (Widget* kid : w.children_mut()) {
    if (kid) walk(*kid, mine, inner, focused, out, seen);
  }
}

// The root always becomes a Frame entry, with the window's area as its default bounds. The
// id-to-index map is built only after every entry is in place.
AccessTreeBuilder::Built AccessTreeBuilder::build(Widget& root, const Widget* focused, const WindowPlace& place) {
  auto snap = std::make_shared<AccessSnapshot>();
  snap->origin = place.origin;
  snap->scale = place.scale;
  std::unordered_map<std::string, AccessId> seen;
  widgets_.clear();

  // A root without a node gets a default node.
  AccessNode node = root.accessibility().value_or(AccessNode{});
  node.bounds = node.bounds.value_or(place.area);
  AccessEntry window = entry_for(root, node, place.area, focused);
  window.role = AtRole::Frame;
  set(window.states, AtState::Active);
  set(window.states, AtState::Resizable);
  window.id = id_for("window", seen);
  widgets_[window.id] = &root;
  snap->live_message = readable(node.live_message);
  snap->entries.push_back(std::move(window));
  Parent top{0, "window", {}};
  Rect inner = place.area;
  if (const auto c = root.child_clip_rect()) inner = inner.intersect(*c);
  for (Widget* kid : root.children_mut()) {
    if (kid) walk(*kid, top, inner, focused, *snap, seen);
  }
  ids_ = std::move(seen);
  for (std::size_t i = 0; i < snap->entries.size(); ++i) snap->index_.emplace(snap->entries[i].id, i);

  Built built;
  // The first build has no previous snapshot, so it produces no events.
  if (last_) built.events = access_changes(*last_, *snap);
  last_ = snap;
  built.snapshot = std::move(snap);
  return built;
}

// Returns null for ids not in the last build.
Widget* AccessTreeBuilder::widget(AccessId id) const {
  const auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : it->second;
}

}  // namespace vesk_ui
