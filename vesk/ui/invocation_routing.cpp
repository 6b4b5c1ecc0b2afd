/*
 * Carries out one control invocation. It finds the bound action spec and refuses it when it is
 * unavailable, has no handler, or has arguments that fail the schema. It then encodes the action
 * with the handler and runs it either as a widget operation or as a document action replayed on
 * the shared document. Every helper returns false after exactly one warning, so the caller learns
 * only whether the action ran. Whatever the result, the heads the root recorded are passed on
 * afterwards.
 */
#include "vesk/ui/invocation_routing.h"

#include "lib/automerge/document.h"
#include "lib/secret/wipe.h"
#include "vesk/actions/binding.h"
#include "vesk/actions/executor.h"
#include "vesk/actions/registry.h"
#include "vesk/core/log.h"
#include "vesk/ui/typed_report.h"

namespace vesk_ui {
namespace {

void warn(const ControlInvocation& inv, std::string_view what, std::string_view error) {
  vesk::log("vesk::actions")->warn("control invocation {} resource={} action={} error={}", what, inv.resource, inv.action,
                                   error);
}

bool run_document_action(const ControlInvocation& inv, vesk_actions::EncodedAction encoded, const RoutingTargets& t) {
  if (!t.registry) {
    warn(inv, "failed", "no action registry");
    return false;
  }
  if (!t.document) {
    warn(inv, "failed", "no shared document");
    return false;
  }
  auto action = t.registry->decode(encoded);
  if (!action) {
    warn(inv, "failed", action.error().display());
    return false;
  }
  automerge::AutoCommit& doc = *t.document;
  // Taken before the dispatch so the report can compare it with the heads after it; when it is
  // empty, no typed report is made.
  const auto before = typed_action_before(doc);
  vesk_actions::LocalTransport transport;
  auto done = vesk_actions::executor::dispatch_by(doc, **action, std::move(encoded), transport, doc.get_actor().to_bytes());
  if (!done) {
    warn(inv, "failed", done.error().display());
    return false;
  }
  if (before) report_typed_action(doc, *before, doc.get_heads());
  return true;
}

bool run_operation(Widget& root, const ControlInvocation& inv, std::uint8_t contract,
                   const vesk_actions::EncodedAction& encoded) {
  DispatchCtx ctx{"control"};
  OperationOutcome outcome = root.dispatch_operation(ctx, contract, encoded);
  if (const auto* failed = std::get_if<OperationOutcome::Failed>(&outcome.value)) {
    warn(inv, "failed", failed->message);
    return false;
  }
  // Checked after Failed, so a failed operation is reported with its own message rather than as
  // unhandled.
  if (outcome.is_not_handled()) {
    warn(inv, "failed", "no widget handled the operation");
    return false;
  }
  return true;
}

bool run(Widget& root, const ControlInvocation& inv, const RoutingTargets& t) {
  std::shared_ptr<const vesk_actions::BoundActionSpec> spec;
  if (t.resources) spec = t.resources->find(inv.resource, inv.action);
  // The published tree wins; the spec carried by the invocation is used only when the tree has no
  // entry or there is no tree.
  if (!spec) spec = inv.spec;
  if (!spec) {
    warn(inv, "refused", "no such action");
    return false;
  }
  if (spec->spec.unavailable) {
    warn(inv, "refused", "the action is unavailable: " + spec->spec.unavailable->reason);
    return false;
  }
  if (auto checked = spec->spec.build_json(inv.arguments); !checked) {
    warn(inv, "refused", checked.error().display());
    return false;
  } else {
    // The built JSON serves only to check the arguments and is wiped; the handler below works from
    // inv.arguments.
    secret::wipe(*checked);
  }
  if (!spec->handler) {
    warn(inv, "refused", "the action has no handler");
    return false;
  }
  auto encoded = spec->handler(inv.arguments);
  if (!encoded) {
    warn(inv, "failed", encoded.error().display());
    return false;
  }
  if (spec->contract != 0) return run_operation(root, inv, spec->contract, *encoded);
  return run_document_action(inv, std::move(*encoded), t);
}

}  // namespace

bool route_control_invocation(Widget& root, ControlInvocation invocation, const RoutingTargets& targets) {
  const bool ran = run(root, invocation, targets);
  // Runs after success, refusal and failure alike, so recorded heads are always collected from the
  // root.
  if (auto recorded = root.take_host_pending()) report_recorded_heads(targets.document, *recorded);
  return ran;
}

}  // namespace vesk_ui
