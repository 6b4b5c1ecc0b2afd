#pragma once
// The "--route" value as a route: a route name (ASCII letters in any case), "watch:<id>",
// "search:<query>" (these two prefixes only in lower case), and anything else a search for the
// whole text. Channel and playlist routes have no name.

#include <string_view>

namespace orba {

struct Route;

Route parse_route_value(std::string_view value);

}  // namespace orba
