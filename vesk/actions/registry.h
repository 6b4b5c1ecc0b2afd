#pragma once
// The application's action registry: for each kind of encoded action the application declares,
// the decoder that turns the action's JSON text into a document action for the executor.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/actions/document_action.h"
#include "vesk/actions/encoded.h"

namespace vesk_actions {

class ActionRegistry {
 public:
  // Takes the JSON text of an encoded action; a decoder owns whatever it captured (its kind).
  using Decoder = std::function<std::expected<std::unique_ptr<DocumentAction>, ActionError>(std::string_view json)>;

  // Declares `kind`; a second registration of the same kind replaces (and releases) the first.
  // A kind may be declared without a decoder: its actions are accepted by `check` and cannot
  // be decoded.
  void register_action_decoder(std::string kind, Decoder decoder);
  bool has_kind(std::string_view kind) const;
  // The declared kinds, in order.
  std::vector<std::string> kinds() const;
  // Decodes the action with the decoder of its kind; an undeclared kind is refused.
  std::expected<std::unique_ptr<DocumentAction>, ActionError> decode(const EncodedAction& action) const;
  // Whether the action decodes; the message says why not.
  std::expected<void, std::string> check(const EncodedAction& action) const;

 private:
  std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace vesk_actions
