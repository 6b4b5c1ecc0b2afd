#pragma once
// The program's side of the action framework's boundary: the "orba.action" decoder and its
// registration, the encoders that make encoded actions, and the handlers bound action specs carry
// (each turns an invocation's arguments into an encoded action).

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "src/actions/typed_action.h"
#include "vesk/actions/action_spec.h"
#include "vesk/actions/document_action.h"
#include "vesk/actions/encoded.h"
#include "vesk/actions/error.h"
#include "vesk/actions/registry.h"

namespace orba {

inline constexpr std::string_view kInviteArgument = "invite";
inline constexpr std::string_view kValueArgument = "value";

// Decodes the JSON text as an `OrbaAction` behind the document-action interface; a failure
// carries the kind and the decoder's message.
std::expected<std::unique_ptr<vesk_actions::DocumentAction>, vesk_actions::ActionError> decode_orba_action(
    std::string_view kind, std::string_view json);
// Registers for `kind` a decoder that owns a copy of the kind (replacing one registered before).
void register_action_decoder(vesk_actions::ActionRegistry& registry, std::string kind);

std::expected<vesk_actions::EncodedAction, vesk_actions::ActionError> serialize_action_params(std::string_view kind,
                                                                                            const OrbaAction& action);
std::expected<vesk_actions::EncodedAction, vesk_actions::ActionError> serialize_operation_params(
    std::string_view kind, const OrbaOperation& operation);

// The reply of a comment's reply action: `SetCommentReply` of the comment with the reply id
// `reply_id_for` gives for the comment and the text, active.
vesk_actions::EncodedAction reply_command(std::string_view comment_id, std::string_view text);
// `PairDevice` with the argument "invite" (the empty text when absent), as "orba.operation".
vesk_actions::EncodedAction pair_device_from_args(const vesk_actions::ActionArgs& args);
// `pair_device_from_args`, then checked against the declared operation type.
std::expected<vesk_actions::EncodedAction, vesk_actions::ActionError> pair_action_handler(
    std::string_view declared_type, const vesk_actions::ActionArgs& args);

// A handler of one text (the reply command of a comment, say).
using TextHandler = std::function<std::expected<vesk_actions::EncodedAction, vesk_actions::ActionError>(std::string_view)>;
// Hands the argument "value" (the empty text when absent) to the inner handler.
std::expected<vesk_actions::EncodedAction, vesk_actions::ActionError> value_text_arg(const TextHandler& inner,
                                                                                   const vesk_actions::ActionArgs& args);
// The encoded action it holds, whatever the arguments.
std::expected<vesk_actions::EncodedAction, vesk_actions::ActionError> static_binding_handler(
    const vesk_actions::EncodedAction& action, const vesk_actions::ActionArgs& args);

// The handlers as bound action specs store them; each owns what it captured.
vesk_actions::ActionHandler static_binding(vesk_actions::EncodedAction action);
vesk_actions::ActionHandler pair_binding(std::string declared_type);
vesk_actions::ActionHandler value_text_binding(TextHandler inner);
TextHandler reply_text_handler(std::string comment_id);

// Ends the program: a value that cannot fail did.
[[noreturn]] void broken_invariant(std::string_view what);

}  // namespace orba
