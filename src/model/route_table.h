#pragma once
// The route table: one row per route with every name the program knows it by (its variant name,
// the key of its saved scroll position and sidebar item, another name it is opened by, its
// navigation action), and the forms built from those names. The scroll keys, the action
// registry's navigation, the "--route" value and the sidebar all read this one table.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "src/model/route.h"

namespace orba {

// The position of `T` among the route's alternatives.
template <class T, std::size_t I = 0>
consteval std::size_t route_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Route::Value>, T>) {
    return I;
  } else {
    return route_index<T, I + 1>();
  }
}

struct RouteRow {
  std::size_t index;        // the alternative of `Route::Value` the row is about
  bool carries_text;        // Watch, Channel, Playlist and Search carry an id or a query
  std::string_view name;    // the variant name: "Home", "Watch"
  std::string_view key;     // "home"; of a route carrying a text, the part before ':' ("watch:{id}")
  std::string_view alias;   // another name of a route without text; empty for none
  std::string_view action;  // the navigation action that opens the route; empty for none
};

template <class T>
consteval RouteRow route_row_for(std::string_view name, std::string_view key, std::string_view alias,
                                 std::string_view action) {
  return {route_index<T>(), !std::is_empty_v<T>, name, key, alias, action};
}

// In the order of the route's alternatives, which is also the order in which the navigation
// actions are listed.
inline constexpr std::array<RouteRow, std::variant_size_v<Route::Value>> kRouteTable = {{
    route_row_for<Route::Home>("Home", "home", "", "home"),
    route_row_for<Route::Trending>("Trending", "trending", "", "trending"),
    route_row_for<Route::Subscriptions>("Subscriptions", "subs", "subscriptions", "subscriptions"),
    route_row_for<Route::Queue>("Queue", "queue", "", "queue"),
    route_row_for<Route::Watch>("Watch", "watch", "", ""),
    route_row_for<Route::Channel>("Channel", "channel", "", ""),
    route_row_for<Route::Playlist>("Playlist", "playlist", "", ""),
    route_row_for<Route::Search>("Search", "search", "", ""),
    route_row_for<Route::History>("History", "history", "", "history"),
    route_row_for<Route::Settings>("Settings", "settings", "", "settings"),
}};

consteval bool route_table_in_variant_order() {
  for (std::size_t i = 0; i < kRouteTable.size(); ++i) {
    if (kRouteTable[i].index != i || kRouteTable[i].key.empty()) return false;
  }
  return true;
}
static_assert(route_table_in_variant_order(), "one row per route, in the order of Route::Value");

inline const RouteRow& route_row(const Route& route) noexcept { return kRouteTable[route.index()]; }
template <class T>
constexpr const RouteRow& route_row() noexcept {
  return kRouteTable[route_index<T>()];
}

// The row's route; `text` is what a route carrying a text carries, and is dropped by the others.
Route route_of(const RouteRow& row, std::string text = {});

// The key of a route's saved scroll position: "home", "trending", "subs", ..., and for a route
// carrying a text its key, ':' and the text ("watch:{id}", "search:{query}").
std::string route_scroll_key(const Route& route);

// The route a name gives, exactly as written: the key or alias of a route without text, or the
// key, ':' and the text of a route carrying one. Nothing for any other name.
std::optional<Route> route_from_name(std::string_view name);

}  // namespace orba
