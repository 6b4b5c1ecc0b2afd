/*
 * Builds and renders the action framework's failures. The factories fill in the kind, the message,
 * and either the failing action kind or the document library's error. display and debug turn one
 * failure into text for people or logs.
 */
#include "vesk/actions/error.h"

#include "lib/text/debug.h"

namespace vesk_actions {

// The kind goes to action_kind, which display puts in front of the message.
ActionError ActionError::decode(std::string kind, std::string message) {
  return {ActionErrorKind::Decode, std::move(message), std::move(kind), std::nullopt};
}

ActionError ActionError::encode(std::string message) { return of(ActionErrorKind::Encode, std::move(message)); }

ActionError ActionError::document_failure(automerge::Error error) {
  // The text is read before the error is moved into the result; reading it afterwards would read a
  // moved-from error.
  std::string message = error.to_string();
  return {ActionErrorKind::Document, std::move(message), {}, std::move(error)};
}

ActionError ActionError::refused(std::string message) { return of(ActionErrorKind::Refused, std::move(message)); }

ActionError ActionError::of(ActionErrorKind kind, std::string message) {
  return {kind, std::move(message), {}, std::nullopt};
}

std::string ActionError::display() const {
  switch (kind) {
    case ActionErrorKind::Decode: return "could not decode " + action_kind + ": " + message;
    // A Document failure built through `of` carries no library error, so its message is shown
    // instead.
    case ActionErrorKind::Document: return document ? document->to_string() : message;
    default: return message;
  }
}

std::string_view action_error_kind_name(ActionErrorKind kind) noexcept {
  switch (kind) {
    case ActionErrorKind::Decode: return "Decode";
    case ActionErrorKind::Encode: return "Encode";
    case ActionErrorKind::Document: return "Document";
    case ActionErrorKind::Refused: return "Refused";
    case ActionErrorKind::Arguments: return "Arguments";
    case ActionErrorKind::Unavailable: return "Unavailable";
    case ActionErrorKind::NotFound: return "NotFound";
    case ActionErrorKind::WrongType: return "WrongType";
    case ActionErrorKind::Handler: return "Handler";
  }
  // Reached only for a value outside the enumerators, such as a byte cast to the enum.
  return "Unknown";
}

std::string ActionError::debug() const {
  text::DebugStruct d("ActionError");
  d.raw_field("kind", action_error_kind_name(kind)).field("message", message);
  if (!action_kind.empty()) d.field("action_kind", action_kind);
  return d.finish();
}

}  // namespace vesk_actions
