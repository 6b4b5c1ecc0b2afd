#pragma once
// A decoded action as the executor replays it on a document: its debug text, its apply step
// and its flag (whose meaning is the executor's: the action touches a shared list or thread,
// so its change is recorded as such).

#include <expected>
#include <string>

#include "vesk/actions/error.h"

namespace automerge {
class AutoCommit;
}

namespace vesk_actions {

class DocumentAction {
 public:
  virtual ~DocumentAction() = default;
  virtual std::string debug() const = 0;
  // Writes the action into the document's open transaction. The executor commits on success
  // and rolls back on failure.
  virtual std::expected<void, ActionError> apply(automerge::AutoCommit& document) const = 0;
  virtual bool flag() const = 0;
};

}  // namespace vesk_actions
