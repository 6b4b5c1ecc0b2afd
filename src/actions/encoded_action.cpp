/*
 * Turns orba actions and operations into encoded actions and back, and builds the handlers that
 * bound specs hold. Each handler captures what it needs by value or behind a shared pointer, so it
 * does not depend on the caller's strings, and maps an invocation's arguments to one encoded
 * action.
 */
#include "src/actions/encoded_action.h"

#include <cstdio>
#include <cstdlib>

#include "src/actions/comment_ids.h"
#include "src/actions/typed_dispatch.h"
#include "vesk/core/log.h"

namespace orba {

using vesk_actions::ActionArgs;
using vesk_actions::ActionError;
using vesk_actions::EncodedAction;

void broken_invariant(std::string_view what) {
  vesk::log("orba::app")->critical("{}", what);
  // The string view need not end in a null byte, so its length bounds what is printed.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

std::expected<std::unique_ptr<vesk_actions::DocumentAction>, ActionError> decode_orba_action(std::string_view kind,
                                                                                            std::string_view json) {
  auto action = OrbaAction::from_json(json);
  // The decoder's message is moved out of the failed result and tagged with the kind.
  if (!action) return std::unexpected(ActionError::decode(std::string(kind), std::move(action).error().message));
  return std::make_unique<OwnedDocumentAction<OrbaAction>>(std::move(*action));
}

void register_action_decoder(vesk_actions::ActionRegistry& registry, std::string kind) {
  // The lambda keeps its own copy of the kind, so the decoder does not depend on the caller's
  // string.
  registry.register_action_decoder(kind, [kind](std::string_view json) { return decode_orba_action(kind, json); });
}

std::expected<EncodedAction, ActionError> serialize_action_params(std::string_view kind, const OrbaAction& action) {
  return EncodedAction(std::string(kind), action.to_json());
}

std::expected<EncodedAction, ActionError> serialize_operation_params(std::string_view kind,
                                                                     const OrbaOperation& operation) {
  return EncodedAction(std::string(kind), operation.to_json());
}

EncodedAction reply_command(std::string_view comment_id, std::string_view text) {
  OrbaAction reply = OrbaAction::SetCommentReply{std::string(comment_id), reply_id_for(comment_id, text),
                                                 std::string(text), true};
  auto encoded = serialize_action_params(kOrbaActionKind, reply);
  if (!encoded) broken_invariant("OrbaAction is always serializable");
  return std::move(*encoded);
}

EncodedAction pair_device_from_args(const ActionArgs& args) {
  const OrbaOperation op = OrbaOperation::PairDevice(std::string(args.text(kInviteArgument).value_or("")));
  auto encoded = serialize_operation_params(kOrbaOperationKind, op);
  // A failed encoding still yields an "orba.operation" action, with empty parameters, rather than
  // an error.
  if (!encoded) return EncodedAction(std::string(kOrbaOperationKind), std::string());
  return std::move(*encoded);
}

std::expected<EncodedAction, ActionError> pair_action_handler(std::string_view declared_type, const ActionArgs& args) {
  return vesk_actions::enforce_operation_type(pair_device_from_args(args), declared_type);
}

std::expected<EncodedAction, ActionError> value_text_arg(const TextHandler& inner, const ActionArgs& args) {
  return inner(args.text(kValueArgument).value_or(""));
}

std::expected<EncodedAction, ActionError> static_binding_handler(const EncodedAction& action, const ActionArgs&) {
  return action;
}

vesk_actions::ActionHandler static_binding(EncodedAction action) {
  // Held behind a shared pointer to const, so every copy of the handler shares one action; each
  // call returns a copy of it.
  auto held = std::make_shared<const EncodedAction>(std::move(action));
  return [held](const ActionArgs& args) { return static_binding_handler(*held, args); };
}

vesk_actions::ActionHandler pair_binding(std::string declared_type) {
  return [declared_type = std::move(declared_type)](const ActionArgs& args) {
    return pair_action_handler(declared_type, args);
  };
}

vesk_actions::ActionHandler value_text_binding(TextHandler inner) {
  auto held = std::make_shared<const TextHandler>(std::move(inner));
  return [held](const ActionArgs& args) { return value_text_arg(*held, args); };
}

TextHandler reply_text_handler(std::string comment_id) {
  // The comment id is moved into the capture; every text the handler receives becomes that
  // comment's reply command.
  return [comment_id = std::move(comment_id)](std::string_view text)
             -> std::expected<EncodedAction, ActionError> { return reply_command(comment_id, text); };
}

}  // namespace orba
