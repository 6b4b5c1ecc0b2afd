#pragma once
// The executor: replays one document action on a document as one change. It applies the
// action in the document's open transaction, commits when the action succeeds and rolls back
// when it fails, then hands a record of the change to the transport, which replicates it.
//
// Writes that were already open in the document before the dispatch are committed first, so a
// failing action can only take back its own writes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lib/automerge/types.h"
#include "vesk/actions/context.h"
#include "vesk/actions/document_action.h"
#include "vesk/actions/encoded.h"
#include "vesk/actions/error.h"

namespace automerge {
class AutoCommit;
}

namespace vesk_actions {

// One applied action as the transport sees it.
struct ActionRecord {
  EncodedAction action;
  std::vector<std::uint8_t> actor;
  std::optional<ActionContext> context;
  // The committed change; none when the action wrote nothing new.
  std::optional<automerge::ChangeHash> change;
  bool flag = false;
};

class ActionTransport {
 public:
  virtual ~ActionTransport() = default;
  virtual void replicate(ActionRecord record) = 0;
};

// A transport that keeps what it is handed, in order.
class LocalTransport final : public ActionTransport {
 public:
  void replicate(ActionRecord record) override { records_.push_back(std::move(record)); }
  const std::vector<ActionRecord>& records() const noexcept { return records_; }

 private:
  std::vector<ActionRecord> records_;
};

struct DispatchReport {
  std::optional<automerge::ChangeHash> change;
  bool flag = false;
};

namespace executor {

std::expected<DispatchReport, ActionError> dispatch_by(automerge::AutoCommit& document, const DocumentAction& action,
                                                       EncodedAction encoded, ActionTransport& transport,
                                                       std::vector<std::uint8_t> actor);

std::expected<DispatchReport, ActionError> dispatch_by_with_context(automerge::AutoCommit& document,
                                                                    const DocumentAction& action,
                                                                    EncodedAction encoded,
                                                                    ActionTransport& transport,
                                                                    std::vector<std::uint8_t> actor,
                                                                    ActionContext context);

}  // namespace executor
}  // namespace vesk_actions
