/*
 * Gives each accessibility action a fixed identifier and a title for people. It builds
 * control-binding entries from a node's actions, each named by kSemanticBindingPrefix plus the
 * action's identifier. It also formats range values as locale-independent text.
 */
#include "vesk/ui/access.h"

#include <charconv>
#include <cmath>

namespace vesk_ui {

// These identifiers become part of binding names. "unknown" is reached only for values outside the
// enum.
std::string_view access_action_name(AccessAction action) noexcept {
  switch (action) {
    case AccessAction::Click: return "click";
    case AccessAction::Default: return "default";
    case AccessAction::Focus: return "focus";
    case AccessAction::Blur: return "blur";
    case AccessAction::Increment: return "increment";
    case AccessAction::Decrement: return "decrement";
    case AccessAction::SetValue: return "set-value";
    case AccessAction::ScrollIntoView: return "scroll-into-view";
    case AccessAction::ScrollUp: return "scroll-up";
    case AccessAction::ScrollDown: return "scroll-down";
    case AccessAction::ShowContextMenu: return "show-context-menu";
  }
  return "unknown";
}

AccessNode AccessNode::with_optional_name(Role role, std::optional<std::string> name) {
  AccessNode n;
  n.role = role;
  n.name = std::move(name);
  return n;
}

// Click and Default share the title "Activate".
std::string_view access_action_title(AccessAction a) noexcept {
  switch (a) {
    case AccessAction::Click:
    case AccessAction::Default: return "Activate";
    case AccessAction::Increment: return "Increase";
    case AccessAction::Decrement: return "Decrease";
    case AccessAction::SetValue: return "Set value";
    case AccessAction::ShowContextMenu: return "Show menu";
    case AccessAction::Focus: return "Focus";
    case AccessAction::Blur: return "Leave";
    case AccessAction::ScrollIntoView: return "Scroll into view";
    case AccessAction::ScrollUp: return "Scroll up";
    case AccessAction::ScrollDown: return "Scroll down";
  }
  return "";
}

namespace {

// Focus, blur and the scroll actions move attention or the view rather than operate the control.
bool is_control_action(AccessAction a) {
  switch (a) {
    case AccessAction::Focus:
    case AccessAction::Blur:
    case AccessAction::ScrollIntoView:
    case AccessAction::ScrollUp:
    case AccessAction::ScrollDown: return false;
    default: return true;
  }
}

}  // namespace

std::vector<ControlBindingMetadata> semantic_action_bindings(const AccessNode& node) {
  std::vector<ControlBindingMetadata> out;
  for (AccessAction a : node.actions) {
    if (!is_control_action(a)) continue;
    // A non-empty node name titles every entry. A button named "Send" with Click and
    // ShowContextMenu gives two entries, both titled "Send".
    std::string title = node.name && !node.name->empty() ? *node.name : std::string(access_action_title(a));
    out.push_back({std::string(kSemanticBindingPrefix) + std::string(access_action_name(a)), std::move(title)});
  }
  return out;
}

// std::to_chars with no format gives the shortest round-tripping form, independent of locale. 32
// characters hold any double.
std::optional<std::string> access_value_text(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) return std::nullopt;
  return std::string(buf, end);
}

}  // namespace vesk_ui
