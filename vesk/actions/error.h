#pragma once
// The one failure type of the action framework. A failure of the document library is kept as
// it was reported; everything else is a kind and a message. Messages never quote argument
// values: arguments may be secrets.

#include <optional>
#include <string>

#include "lib/automerge/types.h"

namespace vesk_actions {

enum class ActionErrorKind : std::uint8_t {
  Decode,       // an encoded action did not decode under its kind
  Encode,       // a typed action could not be written
  Document,     // the document library failed (kept in `document`)
  Refused,      // the document action refused itself
  Arguments,    // the arguments do not fit the action spec's parameters
  Unavailable,  // the action is marked unavailable
  NotFound,     // no such resource or action
  WrongType,    // the encoded action is not of the declared operation type
  Handler,      // the action spec has no handler, or the handler failed
};

struct ActionError {
  ActionErrorKind kind = ActionErrorKind::Refused;
  std::string message;
  // The action kind whose decoder failed (Decode), or whose type was expected (WrongType).
  std::string action_kind;
  std::optional<automerge::Error> document;

  static ActionError decode(std::string kind, std::string message);
  static ActionError encode(std::string message);
  static ActionError document_failure(automerge::Error error);
  static ActionError refused(std::string message);
  static ActionError of(ActionErrorKind kind, std::string message);

  // The text for people and logs: "could not decode orba.action: missing field `liked`", the
  // document library's own text, or the message.
  std::string display() const;
  std::string debug() const;
  bool operator==(const ActionError&) const = default;
};

std::string_view action_error_kind_name(ActionErrorKind kind) noexcept;

}  // namespace vesk_actions
