#pragma once
// What the desktop's assistive technology is shown of the window: a snapshot of the widgets'
// accessibility nodes in AT-SPI's terms (roles, states, interfaces), each node with an id that
// stays the same from one snapshot to the next while the widget keeps its place, and the
// events that take a reader from one snapshot to the next. Snapshots are built on the interface
// thread (vesk/ui/access_builder.h) and never changed afterwards, so the bus side reads them
// from its own thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/ui/access.h"
#include "vesk/ui/geometry.h"

namespace vesk_ui {

// AT-SPI's numbers for the roles and states used here.
namespace atspi {

enum class AtRole : std::uint32_t {
  Alert = 2, CheckBox = 7, Frame = 23, Image = 27, Label = 29, List = 31, ListItem = 32, Panel = 39,
  PasswordText = 40, ProgressBar = 42, PushButton = 43, ScrollPane = 49, Slider = 51, ToggleButton = 62,
  Unknown = 67, Application = 75, Entry = 79, Link = 88, Video = 107, Landmark = 110,
};

enum class AtState : std::uint8_t {
  Active = 1, Busy = 3, Checked = 4, Editable = 7, Enabled = 8, Focusable = 11, Focused = 12, Pressed = 20,
  Resizable = 21, Sensitive = 24, Showing = 25, SingleLine = 26, Visible = 30, SelectableText = 38, Checkable = 41,
};

// The name AT-SPI gives the role ("push button").
std::string_view role_name(AtRole role) noexcept;
// The name of a state in state-change events ("focused").
std::string_view state_name(AtState state) noexcept;

}  // namespace atspi

using AccessId = std::uint32_t;  // 0: no node

struct AccessEntry {
  AccessId id = 0;
  AccessId parent = 0;  // 0: the window's node, whose parent is the application
  std::vector<AccessId> children;
  atspi::AtRole role = atspi::AtRole::Unknown;
  std::string name;
  std::string description;
  std::string accessible_id;  // the widget's id, for automation
  std::uint64_t states = 0;  // bit n: the state numbered n
  // The Text interface's text (a field's value, a label's words), when the node has one.
  std::optional<std::string> text;
  // In characters of `text`.
  std::int32_t caret = 0;
  std::int32_t selection_start = 0, selection_end = 0;
  bool editable = false;  // its text can be set (EditableText)
  std::optional<AccessRange> range;
  // The actions offered through the Action interface, in the node's order (a new value is set
  // through Value or EditableText instead).
  std::vector<AccessAction> actions;
  bool settable = false;  // the node takes SetValue
  Rect bounds;            // logical pixels in the window

  bool has(atspi::AtState s) const noexcept { return (states >> static_cast<unsigned>(s)) & 1u; }
};

struct AccessSnapshot {
  // The window's node first, then the others in tree order.
  std::vector<AccessEntry> entries;
  // The window's newest message to announce.
  std::string live_message;
  // Where the window's top-left corner is on the screen, and physical pixels per logical pixel.
  Point origin;
  double scale = 1.0;

  const AccessEntry* find(AccessId id) const;
  const AccessEntry& window() const { return entries.front(); }
  // The node's place among its parent's children (the window's: 0); -1 when it has none.
  std::int32_t index_in_parent(const AccessEntry& entry) const;

 private:
  friend class AccessTreeBuilder;
  std::unordered_map<AccessId, std::size_t> index_;
};

// One thing a reader is told between two snapshots.
struct AccessEvent {
  enum class Kind : std::uint8_t {
    ChildAdded,     // `child` at `index` of `source`
    ChildRemoved,   // `child`, which was at `index` of `source`
    NameChanged,    // `text`: the new name
    DescriptionChanged,
    ValueChanged,   // the range's current value
    StateChanged,   // `state` became `on`
    Focus,          // `source` has the keyboard focus now
    TextInserted,   // `text` at character `index`
    TextRemoved,    // `text`, which was at character `index`
    CaretMoved,     // to character `index`
    Announcement,   // `text`, said once
  };
  Kind kind = Kind::NameChanged;
  AccessId source = 0;
  AccessId child = 0;
  atspi::AtState state = atspi::AtState::Focused;
  bool on = false;
  std::int32_t index = 0;
  std::string text;
  bool operator==(const AccessEvent&) const = default;
};

// The events that take a reader from `before` to `after`: structure first (children removed,
// then added), then names, texts, values and states, then the focus, then a new message to
// announce.
std::vector<AccessEvent> access_changes(const AccessSnapshot& before, const AccessSnapshot& after);

}  // namespace vesk_ui
