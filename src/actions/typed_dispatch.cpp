/*
 * Carries the non-template steps of typed dispatch: naming an externally tagged JSON value,
 * building a dispatch context from that name, merging a caller's context with the host's base, and
 * running an encoded action through the executor. `dispatch_encoded` takes the heads and actor
 * first, settles the context, then picks the executor call with or without a context. Only after
 * the executor succeeds does it report and update the host, so a failed dispatch leaves the host
 * unchanged.
 */
#include "src/actions/typed_dispatch.h"

#include <variant>

#include "lib/automerge/document.h"
#include "vesk/actions/executor.h"
#include "vesk/core/log.h"
#include "vesk/ui/typed_report.h"

namespace orba {

using vesk_actions::ActionContext;
using vesk_actions::ActionError;

std::optional<std::string> action_identifier(const json::Value& value) {
  if (const auto* s = std::get_if<std::string>(&value.v)) return *s;
  // {"SetVideoLiked":{...}} gives "SetVideoLiked"; an empty object or one with two members gives
  // nothing.
  if (const auto* m = std::get_if<json::Members>(&value.v); m && m->size() == 1) return m->front().first;
  return std::nullopt;
}

ActionContext context_for_value(std::string_view application_id, std::string_view label, json::Value value) {
  ActionContext ctx;
  const auto name = action_identifier(value);
  ctx.title = name ? vesk_actions::humanize_identifier(*name) : std::string(kFallbackActionTitle);
  ctx.value = std::move(value);
  ctx.application_id = std::string(application_id);
  ctx.application_label = std::string(label);
  return ctx;
}

std::optional<ActionContext> dispatch_context(const vesk_actions::ActionHost& host, std::optional<ActionContext> caller) {
  const auto& base = host.base_context();
  if (!base) return caller;
  if (!caller) return *base;
  return caller->enriched_by(*base);
}

std::expected<void, ActionError> dispatch_encoded(vesk_actions::ActionHost& host, automerge::AutoCommit& doc,
                                                  const vesk_actions::DocumentAction& action,
                                                  vesk_actions::EncodedAction encoded,
                                                  std::optional<ActionContext> context) {
  // Heads before: a report follows only when bound dispatch asked for them.
  const auto reported_before = vesk_ui::typed_action_before(doc);
  // When bound dispatch asked for a report, its recorded heads are both the report's start and
  // what the host remembers; otherwise the heads are read now, before the change.
  std::vector<automerge::ChangeHash> before = reported_before ? *reported_before : doc.get_heads();
  std::vector<std::uint8_t> actor = doc.get_actor().to_bytes();

  context = dispatch_context(host, std::move(context));

  vesk_actions::LocalTransport transport;
  auto done = context ? vesk_actions::executor::dispatch_by_with_context(doc, action, encoded, transport, std::move(actor),
                                                                          std::move(*context))
                      : vesk_actions::executor::dispatch_by(doc, action, encoded, transport, std::move(actor));
  // Returning here skips the report, the remembered heads and the last action.
  if (!done) return std::unexpected(std::move(done).error());

  if (reported_before) vesk_ui::report_typed_action(doc, *reported_before, doc.get_heads());
  host.remember_heads_before(std::move(before));
  host.set_last_action(std::move(encoded));
  return {};
}

void dispatch_with_context(vesk_actions::ActionHost& host, automerge::AutoCommit& doc, std::string_view kind,
                           const OrbaAction& action, std::optional<ActionContext> context) {
  auto done = dispatch_typed_entry(host, doc, kind, action, std::move(context));
  if (!done) {
    // The failure ends here: the caller learns nothing beyond this log line.
    vesk::log("orba::app")->warn("action dispatch failed error={} kind={}", done.error().display(), kind);
  }
}

}  // namespace orba
