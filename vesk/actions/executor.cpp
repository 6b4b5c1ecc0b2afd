/*
 * Replays a decoded document action as one committed change and replicates it. Both public entry
 * points funnel into run, which first settles open writes and then applies the action. On failure
 * it rolls back and returns the action's error; on success it commits and hands an ActionRecord to
 * the transport.
 */
#include "vesk/actions/executor.h"

#include "lib/automerge/document.h"

namespace vesk_actions::executor {
namespace {

std::expected<DispatchReport, ActionError> run(automerge::AutoCommit& document, const DocumentAction& action,
                                               EncodedAction encoded, ActionTransport& transport,
                                               std::vector<std::uint8_t> actor,
                                               std::optional<ActionContext> context) {
  // Someone else's open writes are theirs: settle them before this action can roll back.
  if (document.pending_ops() > 0) document.commit();

  // On failure only the action's own writes are rolled back, and the transport is never called.
  if (auto applied = action.apply(document); !applied) {
    document.rollback();
    return std::unexpected(std::move(applied).error());
  }

  automerge::CommitOptions options;
  // With no context, or a context without a title, the change message is the encoded kind, for
  // example orba.action.
  options.message = context && context->title ? *context->title : encoded.kind;
  // The hash is empty when the commit found nothing new to record.
  const std::optional<automerge::ChangeHash> change = document.commit(options);

  DispatchReport report{change, action.flag()};
  // Replication happens only after the commit, so the record carries the same change hash and flag
  // that the caller gets back.
  transport.replicate(ActionRecord{std::move(encoded), std::move(actor), std::move(context), change, report.flag});
  return report;
}

}  // namespace

std::expected<DispatchReport, ActionError> dispatch_by(automerge::AutoCommit& document, const DocumentAction& action,
                                                       EncodedAction encoded, ActionTransport& transport,
                                                       std::vector<std::uint8_t> actor) {
  return run(document, action, std::move(encoded), transport, std::move(actor), std::nullopt);
}

std::expected<DispatchReport, ActionError> dispatch_by_with_context(automerge::AutoCommit& document,
                                                                    const DocumentAction& action,
                                                                    EncodedAction encoded,
                                                                    ActionTransport& transport,
                                                                    std::vector<std::uint8_t> actor,
                                                                    ActionContext context) {
  return run(document, action, std::move(encoded), transport, std::move(actor), std::move(context));
}

}  // namespace vesk_actions::executor
