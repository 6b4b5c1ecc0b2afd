// "--route" values: any text is a route, never a channel or a playlist; a name (in any case)
// gives its route, "watch:" and "search:" their text unchanged, anything else a search for the
// whole value; and the route's own name ("home", "watch:<id>", "search:<query>") parses back
// to the same route.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/text/unicode.h"
#include "src/model/route.h"
#include "src/model/route_table.h"
#include "src/modes/route_arg.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const orba::Route route = orba::parse_route_value(value);
  fail_if(route.get_if<orba::Route::Channel>() || route.get_if<orba::Route::Playlist>());

  const orba::RouteRow& row = orba::route_row(route);
  if (const auto* watch = route.get_if<orba::Route::Watch>()) {
    fail_if(!value.starts_with("watch:") || watch->video_id != value.substr(6));
  } else if (const auto* search = route.get_if<orba::Route::Search>()) {
    fail_if(search->query != value && !(value.starts_with("search:") && search->query == value.substr(7)));
  } else {
    const std::string lower = text::ascii_lower(value);
    fail_if(lower != row.key && lower != row.alias);
  }

  const std::string name = orba::route_scroll_key(route);
  fail_if(orba::parse_route_value(name) != route);
  return 0;
}
