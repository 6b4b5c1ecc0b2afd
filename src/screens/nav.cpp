/*
 * Builds the navigation sidebar from a fixed list of six items, each naming a row of the route
 * table by index. navigation_sidebar looks up the current route's key with nav_route_key and hands
 * each item to nav_items, which marks it active when its row's key matches and attaches the
 * route's navigation binding. The first five items sit at the top, and Settings sits under a
 * growing gap. A compile-time check rejects any item whose route row has no navigation action.
 * Nothing is kept between calls: the sidebar is rebuilt from the route and the width on each pass.
 */
#include "src/screens/nav.h"

#include <array>
#include <string>
#include <utility>

#include "lib/text/unicode.h"
#include "src/actions/registry.h"
#include "src/model/route_table.h"
#include "src/screens/kit.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

// A sidebar item: the route it opens, its label and its icon. Its key, route and action are
// the route table's.
struct NavItem {
  // Index into kRouteTable, taken from route_index for every entry, so it names that route's row.
  std::size_t route;
  std::string_view label;
  std::uint32_t icon;
};

// The items in sidebar order; Settings sits apart at the bottom.
constexpr std::array<NavItem, 6> kNavItems = {{
    {route_index<Route::Home>(), "Home", kIconHome},
    {route_index<Route::Trending>(), "Trending", kIconTrending},
    {route_index<Route::Subscriptions>(), "Subs", kIconSubscriptions},
    {route_index<Route::Queue>(), "Queue", kIconQueue},
    {route_index<Route::History>(), "History", kIconHistory},
    {route_index<Route::Settings>(), "Settings", kIconSettings},
}};

// Evaluated at compile time over every item. With the static_assert below, adding a sidebar item
// whose route table row has an empty action stops the build.
consteval bool every_item_has_an_action() {
  for (const NavItem& item : kNavItems) {
    if (kRouteTable[item.route].action.empty()) return false;
  }
  return true;
}
static_assert(every_item_has_an_action(), "a sidebar item for a route without a navigation action");

}  // namespace

// Scans the six items for one whose table index equals the route's index. Routes without a sidebar
// item fall through to the empty key.
std::string_view nav_route_key(const Route& route) noexcept {
  for (const NavItem& item : kNavItems) {
    if (item.route == route.index()) return kRouteTable[item.route].key;
  }
  return {};
}

Flex nav_items(const vesk_ui::Theme& theme, std::uint32_t icon_number, std::string_view label, const Route& route,
               bool active, bool full_labels) {
  // Active items use the second colour of the active fill's contrast pair, so the icon and label
  // keep contrast with that fill. Other items take the muted text colour.
  const vesk::Color color = active ? contrast_pair(theme.active_fill).second : theme.muted_text_color;
  Flex item = full_labels ? Flex::row()
                                .width(SizeSpec::fill())
                                .padding_xy(14, 12)
                                .gap(12)
                                .align(Align::Center)
                                .with_child(icon(icon_number, 21, color))
                                .with_child(sized_text(std::string(label), 14, color))
                          : Flex::column()
                                .width(SizeSpec::fill())
                                .padding_xy(4, 8)
                                .gap(4)
                                .align(Align::Center)
                                .justify(Justify::Center)
                                .with_child(icon(icon_number, 22, color))
                                .with_child(sized_text(std::string(label), 11, color));
  // The id lower-cases the label, so "Subs" gives "nav_subs". The label also serves as the
  // accessible label.
  item = std::move(item).id(std::string(kNavIdPrefix) + text::to_lower(label)).with_label(std::string(label));
  // Only inactive items get a hover fill, because the active item already carries its fill at all
  // times.
  if (active) {
    item = std::move(item).paint(Paint::filled(theme.active_fill, theme.radius_card));
  } else {
    item = std::move(item).hover_paint(Paint::filled(theme.hover_fill, theme.radius_card));
  }
  // When the route has no action name, the item is still drawn but carries no control.
  if (auto binding = route_action_name(route)) {
    item = std::move(item).with_control(vesk_actions::ActionEmitter(std::move(*binding)));
  }
  return item;
}

Flex navigation_sidebar(const vesk_ui::Theme& theme, const Route& current, double width) {
  // The comparison is strictly greater, so at exactly 86 the sidebar still uses the short stacked
  // items.
  const bool full = width > kFullLabelWidth;
  const std::string_view current_key = nav_route_key(current);
  const auto item_for = [&](const NavItem& n) {
    const RouteRow& row = kRouteTable[n.route];
    // Active state compares table keys, so the highlight follows nav_route_key's lookup of the
    // current route rather than the item's index.
    return nav_items(theme, n.icon, n.label, route_of(row), row.key == current_key, full);
  };
  Flex sidebar = Flex::column()
                     .width(SizeSpec::fixed(static_cast<float>(width)))
                     .height(SizeSpec::fill())
                     .padding_xy(8, 14)
                     .gap(8)
                     .align(Align::Center)
                     .paint(Paint::filled(theme.chrome_fill).with_border(1, theme.border_color))
                     .with_child(Flex::row()
                                     .width(SizeSpec::fixed(44))
                                     .height(SizeSpec::fixed(44))
                                     .align(Align::Center)
                                     .justify(Justify::Center)
                                     .paint(Paint::filled(theme.accent_color, theme.radius_card))
                                     .with_child(icon(kIconPlay, 22, kWhite)))
                     .with_child_if(full, sized_text(std::string(kAppName), 16, theme.text_color))
                     .with_child(fixed_size_row(1, 6));
  // All items except the last go at the top, in array order. The condition i + 1 < size keeps
  // Settings out of this loop.
  for (std::size_t i = 0; i + 1 < kNavItems.size(); ++i) sidebar = std::move(sidebar).with_child(item_for(kNavItems[i]));
  // The growing row takes the spare height and pushes Settings to the bottom of the sidebar.
  return std::move(sidebar).with_child(grow_row()).with_child(item_for(kNavItems.back()));
}

}  // namespace orba
