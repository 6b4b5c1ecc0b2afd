#pragma once
// The navigation sidebar: the brand tile, the application's name (when the sidebar is wide
// enough for full labels) and the six route items. Each item carries the navigation resource's
// action for its route as a control binding; the current route's item is highlighted.

#include <cstdint>
#include <string_view>

#include "src/widgets/mod.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct Route;

inline constexpr std::string_view kAppName = "Orba";
inline constexpr std::string_view kNavIdPrefix = "nav_";
// Sidebars wider than this show full labels in rows; at or below it, short stacked items.
inline constexpr double kFullLabelWidth = 86;

// The item key of a route on the sidebar, the route table's key ("home", "subs", ...); empty
// for Watch, Channel, Playlist and Search.
std::string_view nav_route_key(const Route& route) noexcept;

Flex navigation_sidebar(const vesk_ui::Theme& theme, const Route& current, double width);
// One item: "nav_{label in lower case}", label and tooltip the label.
Flex nav_items(const vesk_ui::Theme& theme, std::uint32_t icon_number, std::string_view label, const Route& route,
               bool active, bool full_labels);

}  // namespace orba
