// Encoded actions and the arguments controls are invoked with: the first byte picks the
// reader, the rest is its text. Every text is decoded or refused with a message; what decodes
// writes back to the same value and applies to a document or is refused, never half-applied
// into a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/automerge/document.h"
#include "src/actions/encoded_action.h"
#include "src/actions/registry.h"
#include "src/actions/typed_action.h"
#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/library/read.h"
#include "src/model/model.h"
#include "vesk/actions/action_spec.h"
#include "vesk/actions/document_action.h"
#include "vesk/actions/encoded.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

void orba_action(std::string_view text) {
  auto decoded = orba::decode_orba_action(orba::kOrbaActionKind, text);
  auto typed = orba::OrbaAction::from_json(text);
  fail_if(decoded.has_value() != typed.has_value());
  if (!typed) {
    fail_if(typed.error().message.empty());
    return;
  }
  auto again = orba::OrbaAction::from_json(typed->to_json());
  fail_if(!again || *again != *typed);
  (void)(*decoded)->debug();
  automerge::AutoCommit doc;
  if ((*decoded)->apply(doc)) {
    orba::AppModel model;
    (void)orba::load_shared_library_state(model, doc);
    // Nothing changed since: the second read leaves the model alone.
    fail_if(orba::load_shared_library_state(model, doc));
  }
}

void orba_operation(std::string_view text) {
  auto typed = orba::OrbaOperation::from_json(text);
  auto decoded = orba::decode_operation(vesk_actions::EncodedAction(std::string(orba::kOrbaOperationKind), std::string(text)));
  fail_if(typed.has_value() != decoded.has_value());
  if (!typed) {
    fail_if(typed.error().message.empty());
    return;
  }
  fail_if(!*decoded || **decoded != *typed);
  (void)typed->debug();
  auto again = orba::OrbaOperation::from_json(typed->to_json());
  fail_if(!again || *again != *typed);
}

void history_action(std::string_view text) {
  auto action = orba::decode_owner_history_action(text);
  if (!action) {
    fail_if(action.error().empty());
    return;
  }
  auto again = orba::decode_owner_history_action(orba::encode_owner_history_action(*action));
  fail_if(!again || *again != *action);
  (void)action->debug();
  automerge::AutoCommit doc;
  if (orba::apply_history_action_to_doc(doc, *action)) (void)orba::owner_visible_history(doc);
}

void history_entry(std::string_view text) {
  auto entry = orba::decode_history_entry(text);
  if (!entry) {
    fail_if(entry.error().empty());
    return;
  }
  auto again = orba::decode_history_entry(orba::encode_history_entry(*entry));
  fail_if(!again || *again != *entry);
}

// Arguments as NUL-separated names and values; each bound spec that takes text builds its
// invocation and runs its handler, and what the handler encodes decodes again.
void action_arguments(std::string_view text) {
  vesk_actions::ActionArgs args;
  while (!text.empty()) {
    const std::size_t name_end = text.find('\0');
    const std::string_view name = text.substr(0, name_end);
    text = name_end == std::string_view::npos ? std::string_view{} : text.substr(name_end + 1);
    const std::size_t value_end = text.find('\0');
    args.set(std::string(name), std::string(text.substr(0, value_end)));
    text = value_end == std::string_view::npos ? std::string_view{} : text.substr(value_end + 1);
  }
  static const vesk_actions::BoundActionSpec pair = orba::pair_action_spec();
  static const vesk_actions::BoundActionSpec reply = orba::action_spec_with_value_param(
      "reply", "Reply", "Reply", "Your reply", orba::reply_text_handler("UgzCommentKey"), true);
  for (const vesk_actions::BoundActionSpec* spec : {&pair, &reply}) {
    (void)spec->spec.build_json(args);
    auto encoded = spec->handler(args);
    if (!encoded) continue;
    if (encoded->kind == orba::kOrbaOperationKind) {
      auto op = orba::decode_operation(*encoded);
      fail_if(!op || !*op);
    } else {
      fail_if(!orba::decode_orba_action(encoded->kind, encoded->json));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: orba_action(body); break;
    case 1: orba_operation(body); break;
    case 2: history_action(body); break;
    case 3: history_entry(body); break;
    default: action_arguments(body); break;
  }
  return 0;
}
