// Stills of the screens built directly from the sample catalogue (chrome, sidebar and page, as
// the window shows them), in the three themes. Each PNG must decode at its size and not be one
// flat colour; ORBA_STILLS_DIR=folder keeps them to look at.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/model/display.h"
#include "src/backend/sample.h"
#include "src/screens/feeds.h"
#include "src/screens/kit.h"
#include "src/screens/search.h"
#include "src/screens/top_bar.h"
#include "src/screens/watch.h"
#include "src/screens/nav.h"
#include "tests/support/paths.h"
#include "tests/support/screens/offscreen_driver.h"
#include "tests/support/screens/still_writer.h"
#include "vesk/core/clock.h"
#include "vesk/media/engine.h"
#include "vesk/core/published_text.h"
#include "vesk/ui/theme.h"

namespace orba_test {
namespace {

using namespace orba;

// Builds each screen straight from the sample catalogue and wraps it in window_frame, the same top
// bar, sidebar and page arrangement the window shows. Each result is laid out and drawn by an
// offscreen TreeDriver, and write_still writes it out as a PNG. The first test crosses four routes
// with three themes at a fixed 1280 by 860 and also reads the size back from the file. The second
// builds edited copies of the sample, each with its own size, theme and route, and picks the
// screen function from the route. Both tests drive the watch page with a player on a synthesized
// engine that reads a ManualClock the test never advances.
constexpr float kWidth = 1280, kHeight = 860;
// The sidebar width is passed to the sidebar and also taken off the window width to give the page
// its width, e.g. 1280 - 86 = 1194 for the watch page.
constexpr double kSidebar = 86;

// Pairs a theme with the name that ends each still's file name.
struct Themed {
  std::string name;
  vesk_ui::Theme theme;
};

// Returns a new vector on each call; its order (dark, light, high-contrast) is the order the
// stills are written in.
std::vector<Themed> themes() {
  return {{"dark", vesk_ui::Theme::dark()}, {"light", vesk_ui::Theme::light()},
          {"high-contrast", vesk_ui::Theme::high_contrast()}};
}

// The window's frame around a page: the top bar over the sidebar and the page.
Flex window_frame(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                  vesk_ui::Scrollable page) {
  // The column fills the window. The row under the top bar takes the rest of the height through
  // grow(1), and Align::Stretch makes the sidebar run that full height. The page column grows into
  // whatever width the sidebar leaves.
  return Flex::column()
      .width(SizeSpec::fill())
      .height(SizeSpec::fill())
      .with_child(top_bar(model, theme, queue, false, vesk::PublishedText::create(), false))
      .with_child(Flex::row()
                      .width(SizeSpec::fill())
                      .grow(1)
                      .align(Align::Stretch)
                      .with_child(navigation_sidebar(theme, model.route, kSidebar))
                      .with_child(Flex::column().grow(1).height(SizeSpec::fill()).with_child(std::move(page))));
}

TEST(ScreenStills, SampleCatalogueInThreeThemes) {
  TempDir dir;
  vesk::ManualClock clock;
  // A single player serves every watch still, so the clip opened below stays loaded across all the
  // themes.
  auto player = vesk::media::PlayerCell::make(
      vesk::media::VideoPlayer().with_engine(vesk::media::MediaEngine::new_synthesized(clock)));
  const AppModel sample = sample_catalogue();
  // The first video's id is the watch route's target; on an empty catalogue, front() would have no
  // element to read.
  ASSERT_FALSE(sample.videos.empty());
  const std::string first = sample.videos.front().id;
  {
    // The block scope ends the mutable borrow before any screen is built, since watch_screen
    // borrows the same player. Seeking to 42'000 ms puts the picture 42 s into the clip.
    auto p = player->borrow_mut();
    p->open("https://clips.test/clip.mp4");
    p->seek_to_ms(42'000);
  }
  using Build = std::function<vesk_ui::Scrollable(const AppModel&, const vesk_ui::Theme&, const ActionQueue&)>;
  // Each entry holds the file-name part, the route written into the model copy, and the builder.
  // Only the watch lambda captures by reference (first and player), and both outlive the loop.
  const std::vector<std::tuple<std::string, Route, Build>> screens = {
      {"home", Route::Home{}, [](const AppModel& m, const vesk_ui::Theme& t, const ActionQueue& q) {
         return home_screen(m, t, q, nullptr);
       }},
      {"trending", Route::Trending{}, [](const AppModel& m, const vesk_ui::Theme& t, const ActionQueue& q) {
         return trending_screen(m, t, q, nullptr);
       }},
      {"subscriptions", Route::Subscriptions{}, [](const AppModel& m, const vesk_ui::Theme& t, const ActionQueue& q) {
         return subscriptions_screen(m, t, q, nullptr);
       }},
      {"watch", Route::Watch{first}, [&](const AppModel& m, const vesk_ui::Theme& t, const ActionQueue& q) {
         // The page gets the window minus the sidebar and 66 in height: 1280 - 86 = 1194 by 860 -
         // 66 = 794.
         return watch_screen(m, t, q, nullptr, first, player, kWidth - kSidebar, kHeight - 66);
       }},
  };
  for (const Themed& themed : themes()) {
    for (const auto& [name, route, build] : screens) {
      SCOPED_TRACE(name + " " + themed.name);
      // A fresh copy for each still, so no route or edit carries over between screens; the sidebar
      // and top bar read this route.
      AppModel model = sample;
      model.route = route;
      ActionQueue queue;
      // The page is built first, with the same model, theme and queue the frame uses, and is then
      // moved into the frame.
      Flex root = window_frame(model, themed.theme, queue, build(model, themed.theme, queue));
      TreeDriver driver(kWidth, kHeight, themed.theme);
      driver.lay_out(root);
      // A second sync and layout, as the next frame would, after the player has its picture.
      driver.lay_out(root);
      const std::string file = "direct-" + name + "-" + themed.name + ".png";
      // write_still hands back the image it wrote; a drawing that came out as one colour would
      // mean nothing was painted over the background.
      const vesk_ui::RgbaImage image = write_still(driver.draw(root), kWidth, kHeight, dir.path(), file);
      EXPECT_FALSE(is_one_colour(image));
      // Reads the size from the file on disk, so both the encoding and the requested size are
      // checked, not just the image in memory.
      const PngSize size = png_size(dir / file);
      EXPECT_EQ(size.width, kWidth);
      EXPECT_EQ(size.height, kHeight);
    }
  }
}

// The states a fresh sample start does not show: the skip button and notices over a tall watch
// page with comments, Home loading and offline, failed requests on Home, Trending and Search,
// Subscriptions whose channels are not loaded, and the compact layouts at scale 1.5.
TEST(ScreenStills, StatesAndCompactForms) {
  TempDir dir;
  vesk::ManualClock clock;
  auto player = vesk::media::PlayerCell::make(
      vesk::media::VideoPlayer().with_engine(vesk::media::MediaEngine::new_synthesized(clock)));
  AppModel sample = sample_catalogue();
  ActionQueue queue;
  const vesk_ui::Theme dark = vesk_ui::Theme::dark();

  // Every still carries its own model copy; the route inside that model decides which screen is
  // built below.
  struct Still {
    std::string name;
    float width, height;
    vesk_ui::Theme theme;
    AppModel model;
  };
  std::vector<Still> stills;
  {
    AppModel m = sample;
    Video& v = m.videos.front();
    // The category is set to Show so the page has a skip button, and the playback position is
    // placed at the segment's midpoint, e.g. 60 and 120 give 90. A height of 2400 leaves room for
    // the comments.
    m.settings.sponsor_categories["sponsor"] = SegmentAction::Show;
    ASSERT_FALSE(v.sponsor.empty());
    v.sponsor.front().category = SegmentCategory::Sponsor;
    m.playback_position = (v.sponsor.front().start + v.sponsor.front().end) / 2;
    m.notices = {"Skipped to 1:02", "Watch history cleared for this profile"};
    m.route = Route::Watch{v.id};
    stills.push_back({"watch-tall", kWidth, 2400, dark, std::move(m)});
  }
  {
    AppModel m = sample;
    m.videos.clear();
    m.home_loading = true;
    // Pushed as a copy so m can be reused; with home_loading false and no videos, the same model
    // becomes the offline still.
    stills.push_back({"home-loading", kWidth, kHeight, dark, m});
    m.home_loading = false;
    stills.push_back({"home-offline", kWidth, kHeight, vesk_ui::Theme::light(), std::move(m)});
  }
  {
    AppModel m = sample;
    m.videos.clear();
    // As the backends give them: the words that say where it failed are not shown.
    m.home_error = failure_text(BackendError{"trending: HTTP request failed: Could not resolve host: www.youtube.com",
                                             BackendFailure::Network, 10});
    m.status = {"offline \u2014 no live data", false};
    stills.push_back({"home-failed", kWidth, kHeight, dark, m});
    // m keeps its cleared videos and its status. In this test the Trending page reads the same
    // home_error field that is set next.
    m.route = Route::Trending{};
    m.home_error =
        failure_text(BackendError{"trending: HTTP status 403: forbidden", BackendFailure::CatalogueError, 10});
    m.status = {"catalogue unavailable", false};
    stills.push_back({"trending-failed", kWidth, kHeight, vesk_ui::Theme::light(), m});
    // search_screen takes the query from the route and shows search_error; home_error is still set
    // from the previous still.
    m.route = Route::Search{"rust"};
    m.search_error = failure_text(BackendError{
        "yt-dlp failed: ERROR: [youtube:search] rust: Unable to download API page: HTTP Error 429: Too Many Requests",
        BackendFailure::YtDlp, 15});
    stills.push_back({"search-failed", kWidth, kHeight, dark, m});
    // The same failed search again at 900 wide with the theme scaled by 1.5, for the compact
    // layout.
    stills.push_back({"search-failed-compact", 900, kHeight, dark.with_scale(1.5f), m});
    // Behind a proxy that refuses, in the narrowest window: the chip's longer words beside the
    // search field.
    m.route = Route::Home{};
    const std::string where = "popular_search \"news\": ";
    // Here the prefix length is taken from where.size() instead of being written as a number, so
    // it keeps matching the prefix.
    m.home_error = failure_text(BackendError{where + "HTTP request failed: Couldn't connect to server: Failed to connect "
                                                     "to 127.0.0.1 port 3128 after 0 ms: Couldn't connect to server",
                                             BackendFailure::ProxyRefused, where.size()});
    m.status = {"catalogue unavailable", false};
    // At 480 wide the page gets only 480 - 86 = 394.
    stills.push_back({"home-proxy-refused-480", 480, kHeight, dark, std::move(m)});
  }
  // The unchanged sample, only narrower and scaled.
  stills.push_back({"home-compact", 900, kHeight, dark.with_scale(1.5f), sample});
  {
    // The live application offline: the library's channels, none of them loaded yet.
    AppModel m = sample;
    m.videos.clear();
    m.channels.clear();
    // A mixed list of subscription entries with both videos and channels emptied, so no channel
    // can be matched to any of them.
    m.subscriptions = {"UCX6OQ3DkcsbYNE6H8uQQuVA", "https://youtube.com/channel/UCsXVk37bltHxD1rDPwtNM8Q",
                       "https://youtube.com/@kilnandclay", "ch_tempo"};
    m.route = Route::Subscriptions{};
    stills.push_back({"subs-unloaded", kWidth, kHeight, dark, std::move(m)});
  }
  {
    AppModel m = sample;
    m.route = Route::Watch{m.videos.front().id};
    // Pushed as a copy before the edits below, so this still keeps the full description and
    // comments.
    stills.push_back({"watch-narrow", 700, kHeight, dark, m});
    // A short page: no description, no comments, a short title.
    Video& v = m.videos.front();
    v.description.clear();
    v.comments.clear();
    v.title = "Short";
    // Reset so that "Short" is the only title the video carries.
    v.dearrow_title.reset();
    stills.push_back({"watch-narrow-short", 700, kHeight, dark, std::move(m)});
  }
  // Watch, Trending, Subscriptions and Search each pick their own builder; any other route builds
  // Home. Each still gets a single lay_out, unlike the two passes in the first test.
  for (Still& still : stills) {
    SCOPED_TRACE(still.name);
    // e.g. 700 - 86 = 614 for the narrow watch stills.
    const double content = still.width - kSidebar;
    const Route& route = still.model.route;
    vesk_ui::Scrollable page =
        route.get_if<Route::Watch>()
            ? watch_screen(still.model, still.theme, queue, nullptr, route.get_if<Route::Watch>()->video_id, player,
                           content, still.height - 66)
        : route.get_if<Route::Trending>() ? trending_screen(still.model, still.theme, queue, nullptr)
        : route.get_if<Route::Subscriptions>() ? subscriptions_screen(still.model, still.theme, queue, nullptr)
        : route.get_if<Route::Search>()
            ? search_screen(still.model, still.theme, queue, nullptr, route.get_if<Route::Search>()->query)
            : home_screen(still.model, still.theme, queue, nullptr);
    Flex root = window_frame(still.model, still.theme, queue, std::move(page));
    TreeDriver driver(still.width, still.height, still.theme);
    driver.lay_out(root);
    // The driver takes float sizes and write_still takes unsigned ones; every width and height
    // here is a whole number, so the cast loses nothing.
    const auto w = static_cast<std::uint32_t>(still.width), h = static_cast<std::uint32_t>(still.height);
    const vesk_ui::RgbaImage image = write_still(driver.draw(root), w, h, dir.path(), "direct-" + still.name + ".png");
    EXPECT_FALSE(is_one_colour(image));
  }
}

}  // namespace
}  // namespace orba_test
