#pragma once
// Accessibility: the node a widget exposes, the actions assistive technology performs on it, and
// the control-binding entries derived from those actions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/ui/geometry.h"

namespace vesk_ui {

enum class Role : std::uint8_t {
  Unknown, Window, Group, Button, Switch, CheckBox, Image, Label, TextInput, ScrollView,
  Navigation, Link, List, ListItem, Slider, ProgressBar, Video, Alert,
};

// Actions an assistive technology can ask a widget to perform. Click and Default both activate.
enum class AccessAction : std::uint8_t {
  Click, Default, Focus, Blur, Increment, Decrement, SetValue, ScrollIntoView, ScrollUp,
  ScrollDown, ShowContextMenu,
};

std::string_view access_action_name(AccessAction action) noexcept;
// What the action does, for people ("Activate", "Increase").
std::string_view access_action_title(AccessAction action) noexcept;

// A value within bounds (a slider's position, a progress bar's fill).
struct AccessRange {
  double minimum = 0;
  double maximum = 0;
  double step = 0;  // 0: any value between the bounds
  double current = 0;
  bool operator==(const AccessRange&) const = default;
};

// The text a new value of a range is handed to its widget in (SetValue's data): the shortest
// form that reads back as the same double, whatever the locale ("0.5", "-3", "1e+300"). Absent
// for NaN and the infinities, which no range takes.
std::optional<std::string> access_value_text(double value);

struct AccessNode {
  Role role = Role::Unknown;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> value;
  // The newest message to announce (a notice), if any.
  std::optional<std::string> live_message;
  std::optional<Rect> bounds;
  std::optional<bool> toggled;
  // A text field's caret and selection, as byte offsets into `value` (a selection is empty when
  // its ends meet).
  std::optional<std::size_t> caret;
  std::optional<std::size_t> selection_start;
  std::optional<std::size_t> selection_end;
  std::optional<AccessRange> range;
  // A field whose text is never shown or handed out (a pairing invite).
  bool secret = false;
  bool focusable = false;
  bool focused = false;
  bool busy = false;
  bool disabled = false;
  std::vector<AccessAction> actions;

  // A node of `role` named by `name` when there is one.
  static AccessNode with_optional_name(Role role, std::optional<std::string> name);
  bool operator==(const AccessNode&) const = default;
};

// What the action framework shows for one control of the interface: its name (an identifier)
// and a title for people.
struct ControlBindingMetadata {
  std::string name;
  std::string title;
  bool operator==(const ControlBindingMetadata&) const = default;
};

// The name of the binding entry for a semantic action ("vesk.semantic:click").
inline constexpr std::string_view kSemanticBindingPrefix = "vesk.semantic:";

// One entry per activating or value-changing action of the node (focus, blur and scrolling are
// not controls), in the node's order, titled by the node's name or, without one, the action's.
std::vector<ControlBindingMetadata> semantic_action_bindings(const AccessNode& node);

}  // namespace vesk_ui
