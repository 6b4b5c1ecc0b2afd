#pragma once
// The platform's run of a control invocation that a root handed over.
//
// The address is resolved in the root's current published tree (the action spec the invocation
// was built from stands in when the tree no longer holds the address). The action is refused
// when it is marked unavailable or its arguments break the action spec's schema; otherwise the
// bound handler turns the arguments into an encoded action. An operation (an action spec with a
// non-zero contract) goes to the root's operation dispatch with that contract; a document action is
// decoded by the registry and replayed on the shared document by the executor. A refusal or a
// failure is one WARN naming the resource and the action, never the arguments. Afterwards the
// heads the root recorded are handed to an attached report listener, or dropped.

#include "vesk/ui/operation.h"
#include "vesk/ui/widget.h"

namespace automerge {
class AutoCommit;
}

namespace vesk_actions {
class ActionRegistry;
class ResourceIndex;
}  // namespace vesk_actions

namespace vesk_ui {

struct RoutingTargets {
  automerge::AutoCommit* document = nullptr;
  const vesk_actions::ActionRegistry* registry = nullptr;
  // The root's published tree; none: only the invocation's own action spec is used.
  const vesk_actions::ResourceIndex* resources = nullptr;
};

// Answers whether the action ran.
bool route_control_invocation(Widget& root, ControlInvocation invocation, const RoutingTargets& targets);

}  // namespace vesk_ui
