#pragma once
// The host of bound dispatch for one document: what typed dispatch remembers between calls.
// The pending heads are the document's heads before the first successful dispatch since they
// were last taken; later dispatches leave them alone until they are taken again. The last
// encoded action is replaced at every success. The base context, when set, enriches the
// context of every dispatch.

#include <optional>
#include <utility>
#include <vector>

#include "lib/automerge/types.h"
#include "vesk/actions/context.h"
#include "vesk/actions/encoded.h"

namespace vesk_actions {

class ActionHost {
 public:
  const std::optional<std::vector<automerge::ChangeHash>>& pending_heads() const noexcept { return pending_; }
  // Hands the pending heads over, leaving none.
  std::optional<std::vector<automerge::ChangeHash>> take_pending_heads() noexcept { return std::exchange(pending_, std::nullopt); }
  // Keeps `heads` as the pending heads unless some are pending already.
  void remember_heads_before(std::vector<automerge::ChangeHash> heads) {
    if (!pending_) pending_ = std::move(heads);
  }

  const std::optional<EncodedAction>& last_action() const noexcept { return last_action_; }
  void set_last_action(EncodedAction action) { last_action_ = std::move(action); }

  const std::optional<ActionContext>& base_context() const noexcept { return base_context_; }
  void set_base_context(std::optional<ActionContext> context) { base_context_ = std::move(context); }

 private:
  std::optional<std::vector<automerge::ChangeHash>> pending_;
  std::optional<EncodedAction> last_action_;
  std::optional<ActionContext> base_context_;
};

}  // namespace vesk_actions
