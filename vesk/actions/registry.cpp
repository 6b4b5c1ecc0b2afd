/*
 * Maps declared action kinds to decoders in an ordered map, and turns encoded actions into
 * document actions or into the reason they fail.
 */
#include "vesk/actions/registry.h"

namespace vesk_actions {

void ActionRegistry::register_action_decoder(std::string kind, Decoder decoder) {
  // insert_or_assign replaces an earlier decoder of the same kind instead of keeping the first
  // one.
  decoders_.insert_or_assign(std::move(kind), std::move(decoder));
}

bool ActionRegistry::has_kind(std::string_view kind) const { return decoders_.find(kind) != decoders_.end(); }

std::vector<std::string> ActionRegistry::kinds() const {
  std::vector<std::string> out;
  out.reserve(decoders_.size());
  // The map is sorted, so kinds come out in ascending string order.
  for (const auto& [kind, _] : decoders_) out.push_back(kind);
  return out;
}

std::expected<std::unique_ptr<DocumentAction>, ActionError> ActionRegistry::decode(const EncodedAction& action) const {
  const auto it = decoders_.find(action.kind);
  if (it == decoders_.end()) {
    return std::unexpected(ActionError::of(ActionErrorKind::NotFound, "no action kind " + action.kind + " is registered"));
  }
  // A kind declared with an empty decoder cannot be decoded here, although check accepts it.
  if (!it->second) return std::unexpected(ActionError::decode(action.kind, "the kind has no decoder"));
  return it->second(action.json);
}

std::expected<void, std::string> ActionRegistry::check(const EncodedAction& action) const {
  const auto it = decoders_.find(action.kind);
  if (it == decoders_.end()) return std::unexpected("no action kind \"" + action.kind + "\" is registered");
  if (!it->second) return {};
  auto decoded = it->second(action.json);
  if (!decoded) return std::unexpected(decoded.error().display());
  return {};
}

}  // namespace vesk_actions
