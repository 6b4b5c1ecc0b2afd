#pragma once
// The context an action is dispatched with: which application sent it, a label for where it
// came from, a readable title and the action as a JSON value. The platform's own parts (the
// origin and the session) stay empty unless the platform fills them.

#include <optional>
#include <string>
#include <string_view>

#include "lib/json/write.h"

namespace vesk_actions {

struct ActionContext {
  std::optional<std::string> application_id;
  std::optional<std::string> application_label;
  std::optional<std::string> title;
  std::optional<json::Value> value;
  std::optional<std::string> origin;
  std::optional<std::string> session;

  // This context with every part it lacks taken from `base`.
  ActionContext enriched_by(const ActionContext& base) const;
};

// A readable title from an identifier: words split at case changes, underscores, dashes, dots
// and blanks; the first word capitalised, the others in lower case, acronyms kept:
// "SetVideoLiked" -> "Set video liked", "open_URL" -> "Open URL".
std::string humanize_identifier(std::string_view identifier);

}  // namespace vesk_actions
