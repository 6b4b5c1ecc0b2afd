#include "src/modes/route_arg.h"

#include <string>

#include "src/model/route.h"

namespace orba {
namespace {

// Only A-Z change: other bytes (and so every non-ASCII character) stay as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Route parse_route_value(std::string_view value) {
  const std::string name = ascii_lower(value);
  if (name == "home") return Route::Home{};
  if (name == "trending") return Route::Trending{};
  if (name == "subs" || name == "subscriptions") return Route::Subscriptions{};
  if (name == "queue") return Route::Queue{};
  if (name == "history") return Route::History{};
  if (name == "settings") return Route::Settings{};
  if (value.starts_with("watch:")) return Route::Watch{std::string(value.substr(6))};
  if (value.starts_with("search:")) return Route::Search{std::string(value.substr(7))};
  return Route::Search{std::string(value)};
}

}  // namespace orba
