#pragma once
// Bound dispatch's reports of document changes. A listener (an automation recorder, a test)
// attaches for a while on the interface thread; while one is attached, typed dispatch asks for
// the document's heads before an action (`typed_action_before`) and reports the heads before
// and after it (`report_typed_action`), and the frame loop hands it the heads a root recorded
// for an invocation. With no listener attached nothing is taken or reported.

#include <functional>
#include <optional>
#include <vector>

#include "lib/automerge/types.h"
#include "vesk/ui/context.h"

namespace automerge {
class AutoCommit;
}

namespace vesk_ui {

struct TypedActionReport {
  std::vector<automerge::ChangeHash> before;
  std::vector<automerge::ChangeHash> after;
};

using TypedActionListener = std::function<void(const TypedActionReport&)>;

// Attaches a listener to the current thread for the scope's lifetime; the one attached before
// is restored afterwards.
class TypedActionListenerScope {
 public:
  explicit TypedActionListenerScope(TypedActionListener listener);
  ~TypedActionListenerScope();
  TypedActionListenerScope(const TypedActionListenerScope&) = delete;
  TypedActionListenerScope& operator=(const TypedActionListenerScope&) = delete;

 private:
  TypedActionListener previous_;
};

bool typed_action_listener_attached() noexcept;

// The document's heads when a report is to follow the action; nothing otherwise.
std::optional<std::vector<automerge::ChangeHash>> typed_action_before(automerge::AutoCommit& document);
// Hands the change to the listener, when one is attached.
void report_typed_action(automerge::AutoCommit& document, const std::vector<automerge::ChangeHash>& before,
                         const std::vector<automerge::ChangeHash>& after);
// Hands recorded heads (the heads before a root's first dispatch) to the listener with the
// document's heads now; dropped when no listener is attached.
void report_recorded_heads(automerge::AutoCommit* document, const PendingHeads& before);

PendingHeads to_pending_heads(const std::vector<automerge::ChangeHash>& heads);
std::vector<automerge::ChangeHash> from_pending_heads(const PendingHeads& heads);

}  // namespace vesk_ui
