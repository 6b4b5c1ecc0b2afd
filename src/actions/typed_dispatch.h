#pragma once
// Typed dispatch: the one road by which a typed action reaches a document. The action is
// encoded, the platform's bound dispatch is asked whether a report will follow, the context
// is settled with the host's base context, and the executor replays the action through its
// document-action operations, committing it as one change. On success the host remembers the
// heads before its first success (until they are taken) and the last encoded action.
//
// The steps are the same for every action type; a type takes part by specialising
// `DocumentActionTraits` (debug, apply, flag and its two JSON forms).

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/json/write.h"
#include "src/actions/typed_action.h"
#include "vesk/actions/context.h"
#include "vesk/actions/document_action.h"
#include "vesk/actions/encoded.h"
#include "vesk/actions/error.h"
#include "vesk/actions/host.h"

namespace automerge {
class AutoCommit;
}

namespace orba {

inline constexpr std::string_view kOrbaApplicationId = "org.vesk.Orba";
inline constexpr std::string_view kOrbaContextLabel = "Orba";
inline constexpr std::string_view kSyncImportContextLabel = "Orba device sync import";
inline constexpr std::string_view kOwnerHistoryContextLabel = "Orba owner-local history";
inline constexpr std::string_view kFallbackActionTitle = "Update";

// Specialise with: static std::string debug(const A&); static std::expected<void,
// vesk_actions::ActionError> apply(const A&, automerge::AutoCommit&); static bool flag(const A&);
// static std::string to_json(const A&); static json::Value to_json_value(const A&).
template <class A>
struct DocumentActionTraits;

template <>
struct DocumentActionTraits<OrbaAction> {
  static std::string debug(const OrbaAction& a) { return a.debug(); }
  static std::expected<void, vesk_actions::ActionError> apply(const OrbaAction& a, automerge::AutoCommit& doc);
  static bool flag(const OrbaAction& a);
  static std::string to_json(const OrbaAction& a) { return a.to_json(); }
  static json::Value to_json_value(const OrbaAction& a) { return a.to_json_value(); }
};

// A typed action behind the executor's document-action interface, borrowed for one dispatch.
template <class A>
class BorrowedDocumentAction final : public vesk_actions::DocumentAction {
 public:
  explicit BorrowedDocumentAction(const A& action) : action_(action) {}
  std::string debug() const override { return DocumentActionTraits<A>::debug(action_); }
  std::expected<void, vesk_actions::ActionError> apply(automerge::AutoCommit& doc) const override {
    return DocumentActionTraits<A>::apply(action_, doc);
  }
  bool flag() const override { return DocumentActionTraits<A>::flag(action_); }

 private:
  const A& action_;
};

// The same, owning its action (what a decoder hands the executor).
template <class A>
class OwnedDocumentAction final : public vesk_actions::DocumentAction {
 public:
  explicit OwnedDocumentAction(A action) : action_(std::move(action)) {}
  const A& action() const noexcept { return action_; }
  std::string debug() const override { return DocumentActionTraits<A>::debug(action_); }
  std::expected<void, vesk_actions::ActionError> apply(automerge::AutoCommit& doc) const override {
    return DocumentActionTraits<A>::apply(action_, doc);
  }
  bool flag() const override { return DocumentActionTraits<A>::flag(action_); }

 private:
  A action_;
};

// The variant name of an externally tagged JSON value: the string itself, or the key of an
// object's only member; nothing otherwise.
std::optional<std::string> action_identifier(const json::Value& value);

// The context of a dispatch: the application's identifier and label, the humanised variant
// name as title ("Update" without one) and the action as a JSON value.
vesk_actions::ActionContext context_for_value(std::string_view application_id, std::string_view label,
                                              json::Value value);

template <class A>
vesk_actions::ActionContext action_context_for(std::string_view application_id, std::string_view label,
                                               const A& action) {
  return context_for_value(application_id, label, DocumentActionTraits<A>::to_json_value(action));
}

// The context a dispatch runs with: the caller's (possibly none) when the host has no base
// context; a copy of the host's when the caller gave none; else the caller's enriched by it.
std::optional<vesk_actions::ActionContext> dispatch_context(const vesk_actions::ActionHost& host,
                                                            std::optional<vesk_actions::ActionContext> caller);

// The steps after encoding, shared by every action type.
std::expected<void, vesk_actions::ActionError> dispatch_encoded(vesk_actions::ActionHost& host,
                                                               automerge::AutoCommit& doc,
                                                               const vesk_actions::DocumentAction& action,
                                                               vesk_actions::EncodedAction encoded,
                                                               std::optional<vesk_actions::ActionContext> context);

// Typed dispatch without logging: the caller handles the failure.
template <class A>
std::expected<void, vesk_actions::ActionError> dispatch_typed_entry(
    vesk_actions::ActionHost& host, automerge::AutoCommit& doc, std::string_view kind, const A& action,
    std::optional<vesk_actions::ActionContext> context = std::nullopt) {
  vesk_actions::EncodedAction encoded(std::string(kind), DocumentActionTraits<A>::to_json(action));
  return dispatch_encoded(host, doc, BorrowedDocumentAction<A>(action), std::move(encoded), std::move(context));
}

// The root's entry for `OrbaAction`: typed dispatch; a failure is logged ("orba::app" WARN
// "action dispatch failed" with the error and the kind) and dropped.
void dispatch_with_context(vesk_actions::ActionHost& host, automerge::AutoCommit& doc, std::string_view kind,
                           const OrbaAction& action, std::optional<vesk_actions::ActionContext> context);

}  // namespace orba
