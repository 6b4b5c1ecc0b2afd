// The back stack, opening a channel or a playlist, and the starting route.

#include <string>
#include <utility>

#include "src/app/app.h"

namespace orba {

namespace {

bool is_search(const Route& r) { return r.get_if<Route::Search>() != nullptr; }

void push(Navigation& nav, Route route) {
  if (route == nav.current) return;  // no duplicate entry
  nav.back.push_back(std::exchange(nav.current, std::move(route)));
}

// One search after another replaces the entry, so refining a query piles nothing up.
void replace(Navigation& nav, Route route) {
  if (!nav.back.empty() && nav.back.back() == route) nav.back.pop_back();
  nav.current = std::move(route);
}

}  // namespace

void OrbaApp::navigate(Route route) {
  model_.route = route;
  if (is_search(navigation_.current) && is_search(route)) {
    replace(navigation_, std::move(route));
  } else {
    push(navigation_, std::move(route));
  }
  // Leaving a page ends what it still asks for, so that it holds nothing the user asks next.
  follow_page();
}

void OrbaApp::open_channel(std::string_view channel_id_view) {
  std::string channel_id(channel_id_view);  // the view may point into the route it replaces
  navigate(Route::Channel{channel_id});
  form_.close_sidebar_if_narrow();
  ask_for_channel(std::move(channel_id));
}

void OrbaApp::ask_for_channel(std::string channel_id) {
  if (!live_) return;
  model_.channel_asked = channel_id;
  model_.channel_loading = true;
  model_.channel_error.reset();
  submit_request(FetchRequest::ChannelDetails{std::move(channel_id)});
}

void OrbaApp::open_playlist(std::string_view playlist_id_view) {
  std::string playlist_id(playlist_id_view);
  navigate(Route::Playlist{playlist_id});
  form_.close_sidebar_if_narrow();
  submit_live_request(FetchRequest::Playlist{std::move(playlist_id)});
}

std::optional<Route> step_back(Navigation& navigation) {
  if (navigation.back.empty()) return std::nullopt;
  navigation.current = std::move(navigation.back.back());
  navigation.back.pop_back();
  return navigation.current;
}

OrbaApp with_route(OrbaApp app, Route route) {
  if (const auto* search = route.get_if<Route::Search>()) {
    app.model_.search_query = search->query;
    app.search_text_->publish(search->query);
  }
  app.navigation_.current = route;
  app.navigation_.back.clear();
  app.model_.route = std::move(route);
  return app;
}

}  // namespace orba
