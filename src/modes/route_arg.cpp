#include "src/modes/route_arg.h"

#include <optional>
#include <string>
#include <utility>

#include "lib/text/unicode.h"
#include "src/model/route.h"
#include "src/model/route_table.h"

namespace orba {
namespace {

// A route without text named in any case: "Home", "SUBS".
std::optional<Route> named_route(std::string_view value) {
  auto route = route_from_name(text::ascii_lower(value));
  if (!route || route->text()) return std::nullopt;
  return route;
}

// "watch:<id>" or "search:<query>", the prefix in lower case; channels and playlists have no
// form here.
std::optional<Route> prefixed_route(std::string_view value) {
  auto route = route_from_name(value);
  if (!route || !(route->get_if<Route::Watch>() || route->get_if<Route::Search>())) return std::nullopt;
  return route;
}

}  // namespace

Route parse_route_value(std::string_view value) {
  if (auto route = named_route(value)) return std::move(*route);
  if (auto route = prefixed_route(value)) return std::move(*route);
  return Route::Search{std::string(value)};
}

}  // namespace orba
