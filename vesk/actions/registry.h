#pragma once
// The action registry as far as the window and launcher need it today: the kinds of encoded
// action the application declares, each with the decoder that checks an action of that kind.
// The action framework (resources, specs, bindings, dispatch) builds on this type later; until
// then it is deliberately this small.

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/ui/operation.h"

namespace vesk_actions {

class ActionRegistry {
 public:
  // Checks that an encoded action of the kind decodes; the message says why not.
  using Decoder = std::function<std::expected<void, std::string>(const vesk_ui::EncodedAction&)>;

  // Declares `kind`; a second registration of the same kind replaces the first.
  void register_action_decoder(std::string kind, Decoder decoder);
  bool has_kind(std::string_view kind) const;
  // The declared kinds, in order.
  std::vector<std::string> kinds() const;
  // Runs the decoder of the action's kind; an undeclared kind is refused.
  std::expected<void, std::string> check(const vesk_ui::EncodedAction& action) const;

 private:
  std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace vesk_actions
