#pragma once
// Stand-ins for the route screens and the window's chrome, until the real screens replace them:
// each route's page is a scroll view around its title and one button bound to the next route's
// navigation action; the sidebar lists the six routes ("nav_home", "nav_trending", ...); the top
// bar holds the back button and the search field.

#include <memory>
#include <optional>

#include "src/action.h"
#include "src/model.h"
#include "src/widgets/mod.h"
#include "vesk/published_text.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

// The route after this one among the six of the sidebar (Home after Settings and after the
// routes that carry an id).
Route stub_next_route(const Route& route);
vesk_ui::Scrollable stub_route_screen(const vesk_ui::Theme& theme, const Route& route);
Flex stub_navigation_sidebar(const vesk_ui::Theme& theme, const Route& current, double width);
// `compact`: no search field.
Flex stub_top_bar(const vesk_ui::Theme& theme, const ActionQueue& queue, bool can_go_back,
                  const std::shared_ptr<vesk::PublishedText>& search_text, bool compact);

}  // namespace orba
