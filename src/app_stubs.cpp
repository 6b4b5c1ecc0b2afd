/*
 * Builds the simple route pages and the window's chrome from Flex rows and columns. One fixed list
 * of six routes drives both the sidebar's buttons and the cycle that stub_next_route follows. A
 * route button carries an ActionEmitter when route_action_name yields a name for its route. The
 * top bar instead pushes AppAction::GoBack onto the caller's ActionQueue, and its search field
 * edits the PublishedText it is handed.
 */
#include "src/app_stubs.h"

#include <array>
#include <cctype>
#include <utility>
#include <string>
#include <utility>

#include "src/actions.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/text.h"
#include "vesk/ui/widgets/text_input.h"

namespace orba {

namespace {

// Order matters: it is both the sidebar's top-to-bottom order and the cycle stub_next_route walks.
const std::array<Route, 6> kSidebarRoutes = {Route::Home{},  Route::Trending{}, Route::Subscriptions{},
                                             Route::Queue{}, Route::History{},  Route::Settings{}};

Flex stub_button(const vesk_ui::Theme& theme, std::string label, bool active = false) {
  // An active button takes the theme's active fill with its contrasting text colour, and its hover
  // paint keeps that fill, so only inactive buttons change on hover.
  const auto [fill, text] = active ? contrast_pair(theme.active_fill) : std::pair{theme.control_fill, theme.text_color};
  // with_label(label) is evaluated before the later std::move(label), because C++17 sequences each
  // call of a chain before the next call's arguments.
  return Flex::row()
      .padding_left(10)
      .padding_right(10)
      .padding_top(8)
      .padding_bottom(8)
      .paint(Paint::filled(fill, theme.radius_control))
      .hover_paint(Paint::filled(active ? fill : theme.hover_fill, theme.radius_control))
      .with_label(label)
      .with_child(vesk_ui::Text(std::move(label)).with_size(13).with_color(text));
}

// A button bound to the route's navigation action (a plain label when the route has none).
Flex route_button(const vesk_ui::Theme& theme, const Route& route, std::string label, std::string id,
                  bool active = false) {
  Flex button = stub_button(theme, std::move(label), active).id(std::move(id));
  if (auto binding = route_action_name(route)) {
    return std::move(button).with_control(vesk_actions::ActionEmitter(std::move(*binding)));
  }
  return button;
}

// The cast to unsigned char keeps tolower defined for bytes above 127; "Trending" becomes
// "trending", hence the id "nav_trending".
std::string lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// A linear search: Settings at index 5 gives (5 + 1) % 6 = 0, which is Home, and any route not in
// the list also gives Home.
Route stub_next_route(const Route& route) {
  for (std::size_t i = 0; i < kSidebarRoutes.size(); ++i) {
    if (kSidebarRoutes[i] == route) return kSidebarRoutes[(i + 1) % kSidebarRoutes.size()];
  }
  return Route::Home{};
}

vesk_ui::Scrollable stub_route_screen(const vesk_ui::Theme& theme, const Route& route) {
  // Every page's button has the same id, "stub_route_button"; on the Home page its label is "Open
  // " followed by Trending's name().
  Flex page = Flex::column()
                  .width(SizeSpec::fill())
                  .padding(24)
                  .gap(16)
                  .align(Align::Start)
                  .with_child(vesk_ui::Text(route.debug()).with_size(22).with_color(theme.text_color))
                  .with_child(route_button(theme, stub_next_route(route),
                                           "Open " + std::string(stub_next_route(route).name()), "stub_route_button"));
  return vesk_ui::Scrollable::with_child(std::move(page));
}

Flex stub_navigation_sidebar(const vesk_ui::Theme& theme, const Route& current, double width) {
  Flex column = Flex::column()
                    .width(SizeSpec::fixed(static_cast<float>(width)))
                    .height(SizeSpec::fill())
                    .padding(4)
                    .gap(6)
                    .align(Align::Stretch)
                    .paint(Paint::filled(theme.chrome_fill));
  for (const Route& route : kSidebarRoutes) {
    column = std::move(column).with_child(
        route_button(theme, route, std::string(route.name()), "nav_" + lower(route.name()), route == current));
  }
  return column;
}

// The back button appears only when can_go_back, and a compact bar returns before the search field
// is added, leaving at most that button.
Flex stub_top_bar(const vesk_ui::Theme& theme, const ActionQueue& queue, bool can_go_back,
                  const std::shared_ptr<vesk::PublishedText>& search_text, bool compact) {
  Flex bar = Flex::row().width(SizeSpec::fill()).height(SizeSpec::fixed(56)).padding(10).gap(10).paint(
      Paint::filled(theme.chrome_fill));
  if (can_go_back) {
    bar = std::move(bar).with_child(stub_button(theme, "Back").id("back_btn").with_action(queue, AppAction::GoBack{}));
  }
  if (compact) return bar;
  return std::move(bar).with_child(
      Flex::row().grow(1).with_child(vesk_ui::TextInput::from_state(search_text).with_id("search_input").with_placeholder(
          "Search")));
}

}  // namespace orba
