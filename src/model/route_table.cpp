/*
 * Builds routes from route-table rows and turns routes to and from their text keys. A compile-time
 * array holds one maker per Route alternative, `route_scroll_key` writes a route's key, and
 * `route_from_name` parses such a key back.
 */
#include "src/model/route_table.h"

#include <utility>

namespace orba {
namespace {

// Between a key and the text of a route carrying one: "watch:{id}".
constexpr char kTextSeparator = ':';

// Routes without data ignore the text; the others take it by move.
template <class T>
Route make_route(std::string text) {
  if constexpr (std::is_empty_v<T>) {
    return T{};
  } else {
    return T{std::move(text)};
  }
}

using RouteMaker = Route (*)(std::string);

// Makers are laid out in variant order, so a row's index selects its alternative's maker.
template <std::size_t... I>
constexpr std::array<RouteMaker, sizeof...(I)> route_makers(std::index_sequence<I...>) {
  return {&make_route<std::variant_alternative_t<I, Route::Value>>...};
}

// One maker per alternative, at the alternative's position.
constexpr auto kRouteMakers = route_makers(std::make_index_sequence<std::variant_size_v<Route::Value>>{});

// The empty-alias guard keeps an empty name from opening a route.
bool names_route(const RouteRow& row, std::string_view name) {
  return name == row.key || (!row.alias.empty() && name == row.alias);
}

// The text after "key:", when `name` starts so.
std::optional<std::string_view> text_after_key(const RouteRow& row, std::string_view name) {
  if (!name.starts_with(row.key)) return std::nullopt;
  const std::string_view rest = name.substr(row.key.size());
  // Needs ':' right after the key: "watchx:1" and "watch" give nothing, while "watch:" gives an
  // empty text.
  if (rest.empty() || rest.front() != kTextSeparator) return std::nullopt;
  return rest.substr(1);
}

}  // namespace

Route route_of(const RouteRow& row, std::string text) { return kRouteMakers[row.index](std::move(text)); }

std::string route_scroll_key(const Route& route) {
  std::string key(route_row(route).key);
  if (const auto text = route.text()) {
    key += kTextSeparator;
    key += *text;
  }
  return key;
}

// Rows are tried in table order, and the first match wins.
std::optional<Route> route_from_name(std::string_view name) {
  for (const RouteRow& row : kRouteTable) {
    if (!row.carries_text) {
      if (names_route(row, name)) return route_of(row);
    } else if (const auto text = text_after_key(row, name)) {
      return route_of(row, std::string(*text));
    }
  }
  return std::nullopt;
}

}  // namespace orba
