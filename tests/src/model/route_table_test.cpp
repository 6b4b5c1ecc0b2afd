// The route table, and the readers of it: the action registry's navigation, the "--route" value
// and the sidebar.

#include "src/model/route_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/registry.h"
#include "src/modes/route_arg.h"
#include "src/screens/nav.h"

namespace orba {
namespace {

// Every name of every route, spelled out once.
struct Names {
  Route route;
  std::string_view name;
  // Held as a string, unlike the other names, because keys of routes with text are built from the
  // route, e.g. "watch:v1".
  std::string scroll_key;
  // A second spelling that route_from_name and parse_route_value also accept; empty when the route
  // has none, as for every row here but Subscriptions.
  std::string_view alias;
  // Name of the route's navigation action; empty for the routes that carry text, which the
  // navigation resource does not list.
  std::string_view action;
};

const std::vector<Names>& every_route() {
  // Built once; the order of the rows with an action is the order the third test expects the
  // navigation resource to list them in, so moving a row here means moving its action there too.
  static const std::vector<Names> names = {
      {Route::Home{}, "Home", "home", "", "home"},
      {Route::Trending{}, "Trending", "trending", "", "trending"},
      {Route::Subscriptions{}, "Subscriptions", "subs", "subscriptions", "subscriptions"},
      {Route::Queue{}, "Queue", "queue", "", "queue"},
      {Route::Watch{"v1"}, "Watch", "watch:v1", "", ""},
      {Route::Channel{"c"}, "Channel", "channel:c", "", ""},
      {Route::Playlist{"p"}, "Playlist", "playlist:p", "", ""},
      {Route::Search{"x y"}, "Search", "search:x y", "", ""},
      {Route::History{}, "History", "history", "", "history"},
      {Route::Settings{}, "Settings", "settings", "", "settings"},
  };
  return names;
}

// A route added to kRouteTable without a line in every_route fails this size check before any
// other, since the loop below only visits the listed routes.
TEST(RouteTable, EachRouteRoundTripsThroughItsNames) {
  ASSERT_EQ(every_route().size(), kRouteTable.size());
  for (const Names& n : every_route()) {
    SCOPED_TRACE(n.route.debug());
    // Each check below reads the same route back through a different function, so a field changed
    // in the table shows up as a mismatch here.
    const RouteRow& row = route_row(n.route);
    EXPECT_EQ(row.name, n.name);
    EXPECT_EQ(n.route.name(), n.name);
    EXPECT_EQ(row.alias, n.alias);
    EXPECT_EQ(row.action, n.action);
    // Routes with no text pass "", so route_of must build Home from ("" ) and Watch{"v1"} from
    // ("v1") alike.
    EXPECT_EQ(route_of(row, std::string(n.route.text().value_or(""))), n.route);
    // Routes with text get "name:text", e.g. Search{"x y"} gives "search:x y" with the space kept,
    // and route_from_name reads that key back to the same route.
    EXPECT_EQ(route_scroll_key(n.route), n.scroll_key);
    EXPECT_EQ(route_from_name(n.scroll_key), n.route);
    if (!n.alias.empty()) {
      EXPECT_EQ(route_from_name(n.alias), n.route);
    }
  }
}

TEST(RouteTable, OnlyTheNamesAsWrittenGiveARoute) {
  const struct {
    std::string_view name;
    std::optional<Route> route;
  } cases[] = {
      {"watch:", Route::Watch{""}},
      {"search:a:b", Route::Search{"a:b"}},
      {"playlist:PL x", Route::Playlist{"PL x"}},
      {"Home", std::nullopt},
      {"SUBS", std::nullopt},
      {"watch", std::nullopt},
      {"Watch:v", std::nullopt},
      {"home:x", std::nullopt},
      {"subscriptions:x", std::nullopt},
      {"", std::nullopt},
      {":x", std::nullopt},
  };
  // Matching is exact: case counts ("Home", "SUBS"), a textless route refuses a colon suffix
  // ("home:x"), and only the first colon splits, so "search:a:b" keeps "a:b" and "watch:" gives an
  // empty id.
  for (const auto& c : cases) EXPECT_EQ(route_from_name(c.name), c.route) << c.name;
  // A route without text drops one it is given.
  EXPECT_EQ(route_of(route_row<Route::Home>(), "x"), Route(Route::Home{}));
}

TEST(RouteTable, TheNavigationTheLaunchValueAndTheSidebarReadIt) {
  std::vector<std::string> navigation;
  // Names in the resource's own order, compared whole against `expected` at the end.
  for (const auto& action : navigation_resource().actions) navigation.push_back(action->spec.name);
  std::vector<std::string> expected;
  for (const Names& n : every_route()) {
    SCOPED_TRACE(n.route.debug());
    const RouteRow& row = route_row(n.route);
    if (!n.action.empty()) expected.emplace_back(n.action);
    EXPECT_EQ(route_navigation_action(n.route), n.action.empty() ? std::nullopt : std::optional(n.action));
    // Only routes with a navigation action have a sidebar key, and it is the row's key; the others
    // give an empty view.
    EXPECT_EQ(nav_route_key(n.route), n.action.empty() ? std::string_view() : row.key);
    // parse_route_value reads the bare key only for textless routes; routes with text are checked
    // by their scroll keys after the loop.
    if (!row.carries_text) {
      EXPECT_EQ(parse_route_value(row.key), n.route);
      if (!n.alias.empty()) {
        EXPECT_EQ(parse_route_value(n.alias), n.route);
      }
    }
  }
  // The sidebar toggle comes after every route's action, as the last entry.
  expected.emplace_back(kToggleSidebarAction);
  EXPECT_EQ(navigation, expected);
  EXPECT_EQ(parse_route_value(route_scroll_key(Route::Watch{"v1"})), Route(Route::Watch{"v1"}));
  EXPECT_EQ(parse_route_value(route_scroll_key(Route::Search{"x y"})), Route(Route::Search{"x y"}));
  // Only watch and search keys read back: "channel:c" is not taken as a channel but becomes a
  // search for the whole string.
  EXPECT_EQ(parse_route_value(route_scroll_key(Route::Channel{"c"})), Route(Route::Search{"channel:c"}));
}

}  // namespace
}  // namespace orba
