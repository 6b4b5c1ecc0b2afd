// Input events on a real offline application in a frame loop: the shortcuts, Enter and Escape
// after the screen, and the edge swipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/app/layout_rules.h"
#include "src/screens/top_bar.h"
#include "src/widgets/helpers.h"
#include "src/widgets/player_host.h"
#include "src/widgets/mod.h"
#include "tests/src/app/root_fixture.h"
#include "vesk/ui/widgets/scrollable.h"

namespace orba_test {
namespace {

using orba::AppAction;
using orba::Route;
using vesk_ui::NamedKey;

// What the application looks like after a sequence of events.
struct After {
  Route route;
  std::size_t back = 0;
  bool palette = false;
  bool sidebar = true;
  bool last_handled = false;
};

struct EventCase {
  std::string name;
  float width = 1280;
  double display = 1.0;
  std::function<void(Rooted&)> setup;
  std::vector<vesk_ui::Event> events;
  After expected;
};

TEST(RootEvents, Table) {
  auto on_trending = [](Rooted& r) { r.run(AppAction::Navigate{Route::Trending{}}); };
  auto palette_open = [](Rooted& r) {
    r.run(AppAction::Navigate{Route::Trending{}});
    r.run(AppAction::OpenPalette{});
  };
  auto drawer_open = [](Rooted& r) {
    r.run(AppAction::Navigate{Route::Trending{}});
    r.run(AppAction::ToggleSidebar{});
  };
  // A swipe: a move to the start, the press, then moves to the right; positions in physical
  // pixels (the root divides by the display scale).
  auto swipe = [](double x0, double display, double travel_x, double travel_y) {
    const double y0 = 300 * display;
    return std::vector<vesk_ui::Event>{move_to(x0 * display, y0), press_at(x0 * display, y0),
                                       move_to((x0 + travel_x / 2) * display, y0),
                                       move_to((x0 + travel_x) * display, y0 + travel_y * display),
                                       move_to((x0 + travel_x + 200) * display, y0 + travel_y * display)};
  };

  const std::vector<EventCase> cases = {
      {"ctrl+k opens the palette", 1280, 1, nullptr, {char_key("k", kCtrl)}, {Route::Home{}, 0, true, true, true}},
      {"ctrl+k twice closes it", 1280, 1, nullptr, {char_key("k", kCtrl), char_key("K", kCtrl)},
       {Route::Home{}, 0, false, true, true}},
      {"a held ctrl+k does nothing", 1280, 1, nullptr, {char_key("k", kCtrl, true)}, {Route::Home{}, 0, false, true, false}},
      {"k alone does nothing", 1280, 1, nullptr, {char_key("k")}, {Route::Home{}, 0, false, true, false}},
      {"alt+left goes back", 1280, 1, on_trending, {key(NamedKey::ArrowLeft, kAlt)}, {Route::Home{}, 0, false, true, true}},
      {"browser back goes back", 1280, 1, on_trending, {key(NamedKey::BrowserBack)}, {Route::Home{}, 0, false, true, true}},
      {"a held back key does nothing", 1280, 1, on_trending, {key(NamedKey::BrowserBack, {}, true)},
       {Route::Trending{}, 1, false, true, false}},
      {"back with nothing behind does nothing", 1280, 1, nullptr, {key(NamedKey::ArrowLeft, kAlt)},
       {Route::Home{}, 0, false, true, false}},
      {"back keys wait while the palette is open", 1280, 1, palette_open, {key(NamedKey::BrowserBack)},
       {Route::Trending{}, 1, true, true, false}},
      {"escape closes the palette first", 1280, 1, palette_open, {key(NamedKey::Escape)},
       {Route::Trending{}, 1, false, true, true}},
      {"escape closes the narrow drawer and stays", 700, 1, drawer_open, {key(NamedKey::Escape)},
       {Route::Trending{}, 1, false, false, false}},
      {"escape goes back otherwise", 700, 1, on_trending, {key(NamedKey::Escape)}, {Route::Home{}, 0, false, false, true}},
      {"escape with nothing to do", 1280, 1, nullptr, {key(NamedKey::Escape)}, {Route::Home{}, 0, false, true, false}},
      {"a held escape does nothing", 1280, 1, palette_open, {key(NamedKey::Escape, {}, true)},
       {Route::Trending{}, 1, true, true, false}},
      {"swipe from x 10 goes back", 1280, 1, on_trending, swipe(10, 1, 80, 10), {Route::Home{}, 0, false, true, false}},
      {"swipe from x 10 at scale 2", 1280, 2, on_trending, swipe(10, 2, 80, 10), {Route::Home{}, 0, false, true, false}},
      {"swipe from x 30 never fires", 1280, 1, on_trending, swipe(30, 1, 300, 0),
       {Route::Trending{}, 1, false, true, false}},
      {"swipe from x 30 at scale 2", 1280, 2, on_trending, swipe(30, 2, 300, 0),
       {Route::Trending{}, 1, false, true, false}},
      {"a mostly vertical swipe never fires", 1280, 1, on_trending,
       {move_to(10, 300), press_at(10, 300), move_to(90, 381), move_to(130, 500)},
       {Route::Trending{}, 1, false, true, false}},
      {"79 units are too few", 1280, 1, on_trending,
       {move_to(10, 300), press_at(10, 300), move_to(89, 300)}, {Route::Trending{}, 1, false, true, false}},
  };

  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    Rooted r(world, world.offline_with(small_model()), c.width, 800, 1.0f, c.display);
    if (c.setup) c.setup(r);
    bool handled = false;
    for (const vesk_ui::Event& e : c.events) {
      handled = r.handle(e, c.display);
      r.loop.run_frame();
    }
    EXPECT_EQ(r.app->model().route, c.expected.route);
    EXPECT_EQ(r.app->navigation().current, c.expected.route);
    EXPECT_EQ(r.app->navigation().back.size(), c.expected.back);
    EXPECT_EQ(r.app->model().palette_open, c.expected.palette);
    EXPECT_EQ(r.app->window_form().sidebar_is_open(), c.expected.sidebar);
    EXPECT_EQ(handled, c.expected.last_handled);
  }
}

TEST(RootEvents, ASwipeFiresOncePerPress) {
  World world;
  Rooted r(world, world.offline_with(small_model()));
  r.run(AppAction::Navigate{Route::Trending{}});
  r.run(AppAction::Navigate{Route::Queue{}});
  r.run(AppAction::Navigate{Route::History{}});
  ASSERT_EQ(r.app->navigation().back.size(), 3u);
  for (const auto& e : {move_to(5, 100), press_at(5, 100), move_to(100, 100), move_to(200, 100), move_to(400, 100)}) {
    r.handle(e);
  }
  EXPECT_EQ(r.app->model().route, Route::Queue{});
  // Released and pressed again: one more.
  for (const auto& e : {release_at(400, 100), move_to(5, 100), press_at(5, 100), move_to(100, 100)}) r.handle(e);
  EXPECT_EQ(r.app->model().route, Route::Trending{});
}

// Enter searches from the search field only. A focused control that activates on Enter takes
// it (the sidebar's Trending item presses); the playing picture, clicked as the user does, or no
// focus at all leave the page as it is, with "cats" still waiting in the field.
TEST(RootEvents, EnterSearchesFromTheSearchFieldOnly) {
  struct EnterCase {
    std::string name;
    std::optional<Route> start;  // a route opened first (a video through "Open video")
    std::function<void(Rooted&)> focus;
    Route after;
    bool searched;
    bool handled;
  };
  const auto click_on = [](std::string_view id) {
    return [id = std::string(id)](Rooted& r) {
      const vesk_ui::Widget* w = vesk_ui::find_by_id(*r.app, id);
      ASSERT_NE(w, nullptr) << id;
      const vesk_ui::Point at = orba::rect_center(w->bounds());
      r.send(move_to(at.x, at.y));
      r.send(press_at(at.x, at.y));
      r.send(release_at(at.x, at.y));
      ASSERT_TRUE(w = vesk_ui::find_by_id(*r.app, id));
      ASSERT_TRUE(w->is_focused()) << id << " did not take the focus from the click";
    };
  };
  const auto focus_nav = [](Rooted& r) {
    auto* button = dynamic_cast<orba::Flex*>(vesk_ui::find_by_id(*r.app, "nav_trending"));
    ASSERT_NE(button, nullptr);
    button->set_focus(true);
  };
  const std::vector<EnterCase> cases = {
      {"the search field", std::nullopt, click_on(orba::kSearchInputId), Route::Search{"cats"}, true, false},
      {"a focused sidebar item", std::nullopt, focus_nav, Route::Trending{}, false, true},
      {"nothing focused", std::nullopt, nullptr, Route::Home{}, false, false},
      {"the player, clicked", Route::Watch{"v1"}, click_on(orba::PlayerHost::kWidgetId), Route::Watch{"v1"}, false,
       false},
      {"nothing focused on the watch page", Route::Watch{"v1"}, nullptr, Route::Watch{"v1"}, false, false},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    Rooted r(world, world.offline_with(small_model()));
    if (c.start) r.run(AppAction::OpenVideo{c.start->get_if<Route::Watch>()->video_id});
    (void)world.probe.take_requests();
    r.app->search_text()->publish("cats");
    r.loop.run_frame();
    if (c.focus) c.focus(r);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(r.handle(key(NamedKey::Enter)), c.handled);
    r.loop.run_frame();  // a pressed item's invocation is routed
    EXPECT_EQ(r.app->model().route, c.after);
    EXPECT_EQ(r.app->model().search_query, c.searched ? "cats" : "");
    // An offline search still asks the worker; no other Enter asks it anything.
    const auto requests = world.probe.take_requests();
    if (c.searched) {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0], orba::FetchRequest(orba::FetchRequest::Search{"cats"}));
    } else {
      EXPECT_TRUE(requests.empty());
    }
  }
}

TEST(RootEvents, EnterInTheOpenPaletteLeavesThePageBeneath) {
  World world;
  Rooted r(world, world.offline_with(small_model()));
  r.app->search_text()->publish("cats");
  r.run(AppAction::OpenPalette{});
  vesk_ui::Widget* input = vesk_ui::find_by_id(*r.app, "palette_input");
  ASSERT_NE(input, nullptr);
  input->set_focus(true);
  r.app->palette_text()->publish("Title");
  r.loop.run_frame();

  r.send(key(NamedKey::Enter));
  EXPECT_EQ(r.app->model().route, Route::Home{});
  EXPECT_EQ(r.app->model().search_query, "");
  EXPECT_TRUE(r.app->model().palette_open);
  EXPECT_FALSE(r.app->has_fetch_worker());

  // Closed again, Enter in the top bar's field searches for its text as before.
  r.send(key(NamedKey::Escape));
  ASSERT_FALSE(r.app->model().palette_open);
  vesk_ui::Widget* field = vesk_ui::find_by_id(*r.app, orba::kSearchInputId);
  ASSERT_NE(field, nullptr);
  field->set_focus(true);
  r.send(key(NamedKey::Enter));
  EXPECT_EQ(r.app->model().route, Route::Search{"cats"});
}

TEST(RootEvents, EscapeClosingTheDrawerRebuilds) {
  World world;
  Rooted r(world, world.offline_with(small_model()), 700, 800);
  r.run(AppAction::ToggleSidebar{});
  ASSERT_TRUE(r.app->window_form().sidebar_is_open());
  const auto builds = r.loop.stats().builds;
  r.send(key(NamedKey::Escape));
  EXPECT_FALSE(r.app->window_form().sidebar_is_open());
  EXPECT_EQ(r.loop.stats().builds, builds + 1);
}

// Tab walks the open palette's field and results only, each stop showing where it is: the
// backdrop (whose Enter closed the palette) and the card only catch clicks. In the smallest
// window, with titles that wrap, the card scrolls to the result Tab reaches.
TEST(RootEvents, EveryTabStopOfThePaletteIsInSight) {
  World world;
  orba::AppModel model = world.offline().model();
  for (orba::Video& v : model.videos) v.title += " \u2014 and a subtitle long enough to wrap onto a second line";
  const float width = orba::kMinimumWindowWidth, height = orba::kMinimumWindowHeight;
  Rooted r(world, world.offline_with(std::move(model)), width, height);
  r.run(AppAction::OpenPalette{});
  r.app->palette_text()->publish("o");
  r.loop.run_frame();
  ASSERT_NE(vesk_ui::find_by_id(*r.app, "palette_row_7"), nullptr);
  const vesk_ui::Rect window{0, 0, width, height};
  std::vector<std::string> stops;
  for (int i = 0; i < 12; ++i) {
    r.send(key(NamedKey::Tab));
    vesk_ui::Widget* focused = r.loop.focused();
    ASSERT_NE(focused, nullptr);
    const std::string id(focused->widget_id().value_or("(no id)"));
    stops.push_back(id);
    // A control's ring lies 3 pixels outside it (2 wide); a scroll view (the card, when it
    // scrolls) draws its own inside its edge. Either way, in the window.
    const bool view = focused->any_view().get<vesk_ui::Scrollable>() != nullptr;
    EXPECT_TRUE(id == "palette_input" || id.starts_with("palette_row_") || view) << id;
    const vesk_ui::Rect ring = focused->bounds().inset(view ? 2 : -4);
    EXPECT_TRUE(ring.x0 >= window.x0 && ring.y0 >= window.y0 && ring.x1 <= window.x1 && ring.y1 <= window.y1)
        << id << " " << ring.y0 << ".." << ring.y1;
  }
  EXPECT_NE(std::find(stops.begin(), stops.end(), "palette_input"), stops.end());
  EXPECT_NE(std::find(stops.begin(), stops.end(), "palette_row_0"), stops.end());
  EXPECT_TRUE(r.app->model().palette_open);

  EXPECT_NE(std::find(stops.begin(), stops.end(), "palette_row_7"), stops.end());

  // A click on the card's own padding still keeps the palette open; one beside it closes it.
  const vesk_ui::Rect card = vesk_ui::find_by_id(*r.app, "palette_card")->bounds();
  const double y = (std::max(card.y0, 0.0) + std::min(card.y1, double{height})) / 2;
  r.send(press_at(card.x0 + 4, y));
  r.send(release_at(card.x0 + 4, y));
  EXPECT_TRUE(r.app->model().palette_open);
  r.send(press_at(card.x0 - 4, y));
  r.send(release_at(card.x0 - 4, y));
  EXPECT_FALSE(r.app->model().palette_open);
}

// Opened again, the palette shows the last query selected: typing replaces it.
TEST(RootEvents, TypingInAReopenedPaletteReplacesTheOldQuery) {
  World world;
  Rooted r(world, world.offline());
  const auto type = [&](std::string text) { r.send({vesk_ui::ev::TextInput{std::move(text)}, {}}); };
  r.send(char_key("k", kCtrl));
  ASSERT_TRUE(r.app->model().palette_open);
  type("orb");
  type("it");
  EXPECT_EQ(r.app->model().palette_query, "orbit") << "typing while open goes on where the caret is";
  r.send(key(NamedKey::Escape));
  ASSERT_FALSE(r.app->model().palette_open);

  r.send(char_key("k", kCtrl));
  ASSERT_TRUE(r.app->model().palette_open);
  EXPECT_EQ(r.app->model().palette_query, "orbit") << "the last query is shown";
  type("tempo");
  EXPECT_EQ(r.app->model().palette_query, "tempo");
  EXPECT_NE(vesk_ui::find_by_id(*r.app, "palette_row_0"), nullptr) << "the new query finds the sample's channel";
}

}  // namespace
}  // namespace orba_test
