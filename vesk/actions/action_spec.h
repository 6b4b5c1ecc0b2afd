#pragma once
// Action specs and the resource tree they hang on.
//
// An `ActionSpec` describes one command: its name and title, an optional description, an
// optional unavailability (reason code and message), an optional contract (the capabilities
// it uses), destructive and privileged marks, and its text parameters with their schemas. A
// `BoundActionSpec` adds what runs it: a handler from the invocation's arguments to an encoded
// action, the action flag, and the operation contract (0 for a document action).
//
// Resources form the tree an application publishes: id, kind, title, actions in order,
// children in order. Bound action specs are shared, so a control bound to one keeps it alive.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/write.h"
#include "vesk/actions/encoded.h"
#include "vesk/actions/error.h"

namespace vesk_actions {

struct Unavailability {
  std::string reason;   // a stable code ("download_storage_unavailable")
  std::string message;  // for people
  bool operator==(const Unavailability&) const = default;
};

struct ActionContract {
  std::vector<std::string> capabilities;  // "clipboard", "sharing"
  // Running the action twice leaves the same state as running it once.
  bool idempotent = false;
  // The action may only run from a person's own gesture, never from automation alone.
  bool needs_user_gesture = false;
  bool operator==(const ActionContract&) const = default;
};

// A text parameter. Its schema is a JSON object using only the keywords "type" ("string"),
// "minLength" and "maxLength" (lengths in characters); any other keyword makes every
// invocation of the action spec fail rather than being ignored.
struct ActionParameter {
  std::string name;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> hint;
  json::Members schema;
};

struct ActionSpec {
  std::string name;
  std::string title;
  std::optional<std::string> description;
  std::optional<Unavailability> unavailable;
  std::optional<ActionContract> contract;
  bool destructive = false;
  bool privileged = false;
  std::vector<ActionParameter> parameters;
  // Presentation hints the platform carries over unchanged: 1 marks an action that sets or
  // cycles a two-way state; the input level is 0 for plain device commands and 2 for an
  // action whose input is a secret.
  std::optional<std::uint8_t> state_kind;
  std::optional<std::uint8_t> input_level;

  // The invocation JSON for these arguments: an object of the given text arguments in
  // parameter order. Fails when an argument is not declared, when a declared one (an absent
  // one counts as the empty text) breaks its schema, or when the schema uses a keyword this
  // framework does not check. Messages name parameters, never their values.
  std::expected<std::string, ActionError> build_json(const ActionArgs& args) const;
};

using ActionHandler = std::function<std::expected<EncodedAction, ActionError>(const ActionArgs&)>;

struct BoundActionSpec {
  ActionSpec spec;
  ActionHandler handler;
  bool flag = false;
  std::uint8_t contract = 0;
};

// Passes `action` on when its kind is the declared operation type; otherwise a WrongType error.
std::expected<EncodedAction, ActionError> enforce_operation_type(EncodedAction action, std::string_view declared_type);

class Resource {
 public:
  Resource() = default;
  Resource(std::string id, std::string kind, std::string title)
      : id(std::move(id)), kind(std::move(kind)), title(std::move(title)) {}

  std::string id;
  std::string kind;
  std::string title;
  std::vector<std::shared_ptr<const BoundActionSpec>> actions;
  std::vector<Resource> children;

  Resource& with_action(BoundActionSpec action) &;
  Resource&& with_action(BoundActionSpec action) &&;
  Resource& with_child(Resource child) &;
  Resource&& with_child(Resource child) &&;

  // The named action of this resource (not of its children).
  std::shared_ptr<const BoundActionSpec> find_action(std::string_view name) const;
  // This resource or the first descendant with the id, depth first.
  const Resource* find(std::string_view resource_id) const;
};

}  // namespace vesk_actions
