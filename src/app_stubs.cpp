#include "src/app_stubs.h"

#include <array>
#include <string>
#include <utility>

#include "src/actions.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/text.h"
#include "vesk/ui/widgets/text_input.h"

namespace orba {

namespace {

const std::array<Route, 6> kSidebarRoutes = {Route::Home{},  Route::Trending{}, Route::Subscriptions{},
                                             Route::Queue{}, Route::History{},  Route::Settings{}};

Flex stub_button(const vesk_ui::Theme& theme, std::string label) {
  return Flex::row()
      .padding_left(14)
      .padding_right(14)
      .padding_top(8)
      .padding_bottom(8)
      .paint(Paint::filled(theme.control_fill, theme.radius_control))
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_control))
      .with_label(label)
      .with_child(vesk_ui::Text(std::move(label)).with_size(14).with_color(theme.text_color));
}

// A button bound to the route's navigation action (a plain label when the route has none).
Flex route_button(const vesk_ui::Theme& theme, const Route& route, std::string id) {
  Flex button = stub_button(theme, "Open " + std::string(route.name())).id(std::move(id));
  if (auto binding = route_action_name(route)) {
    return std::move(button).with_control(vesk_actions::ActionEmitter(std::move(*binding)));
  }
  return button;
}

}  // namespace

Route stub_next_route(const Route& route) {
  for (std::size_t i = 0; i < kSidebarRoutes.size(); ++i) {
    if (kSidebarRoutes[i] == route) return kSidebarRoutes[(i + 1) % kSidebarRoutes.size()];
  }
  return Route::Home{};
}

vesk_ui::Scrollable stub_route_screen(const vesk_ui::Theme& theme, const Route& route) {
  Flex page = Flex::column()
                  .width(SizeSpec::fill())
                  .padding(24)
                  .gap(16)
                  .align(Align::Start)
                  .with_child(vesk_ui::Text(route.debug()).with_size(22).with_color(theme.text_color))
                  .with_child(route_button(theme, stub_next_route(route), "stub_route_button"));
  return vesk_ui::Scrollable::with_child(std::move(page));
}

Flex stub_navigation_sidebar(const vesk_ui::Theme& theme, const Route& current, double width) {
  Flex column = Flex::column()
                    .width(SizeSpec::fixed(static_cast<float>(width)))
                    .height(SizeSpec::fill())
                    .padding(8)
                    .gap(6)
                    .align(Align::Stretch)
                    .paint(Paint::filled(theme.chrome_fill));
  for (const Route& route : kSidebarRoutes) {
    Flex item = route_button(theme, route, "nav_" + std::string(route.name()));
    if (route == current) item = std::move(item).paint(Paint::filled(theme.active_fill, theme.radius_control));
    column = std::move(column).with_child(std::move(item));
  }
  return column;
}

Flex stub_top_bar(const vesk_ui::Theme& theme, const ActionQueue& queue, bool can_go_back,
                  const std::shared_ptr<vesk::PublishedText>& search_text) {
  Flex bar = Flex::row().width(SizeSpec::fill()).height(SizeSpec::fixed(56)).padding(10).gap(10).paint(
      Paint::filled(theme.chrome_fill));
  if (can_go_back) {
    bar = std::move(bar).with_child(stub_button(theme, "Back").id("back_btn").with_action(queue, AppAction::GoBack{}));
  }
  return std::move(bar).with_child(
      Flex::row().grow(1).with_child(vesk_ui::TextInput::from_state(search_text).with_id("search_input").with_placeholder(
          "Search")));
}

}  // namespace orba
