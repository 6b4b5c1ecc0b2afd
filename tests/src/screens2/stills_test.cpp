// Stills of the route screens and the palette built directly (top bar, sidebar and page as the
// window shows them), in the three themes. Each PNG must decode at its size and not be one flat
// colour; ORBA_STILLS_DIR=folder keeps them to look at.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/sample.h"
#include "src/screens/channel.h"
#include "src/screens/history.h"
#include "src/screens/palette.h"
#include "src/screens/playlist.h"
#include "src/screens/queue.h"
#include "src/screens/search.h"
#include "src/screens/settings.h"
#include "src/screens/top_bar.h"
#include "src/widgets/nav.h"
#include "tests/src/screens2/screens2_support.h"
#include "tests/support/paths.h"
#include "tests/support/screens/still_writer.h"
#include "vesk/published_text.h"

namespace orba_test {
namespace {

using namespace orba;

// kSidebar is both the sidebar width passed to navigation_sidebar and the width taken off each
// still to size the queue page. kTopBar is the least y the scrolled pairing control may start at.
constexpr double kSidebar = 86;
constexpr float kTopBar = 66;
// A fixed time for the demo sync state and the settings screen's clock, so every run draws the
// same times.
constexpr std::uint64_t kNow = 1'700'000'000;

// Pairs a theme with the name used in each PNG's file name and in the failure trace.
struct Themed {
  std::string name;
  vesk_ui::Theme theme;
};

std::vector<Themed> themes() {
  return {{"dark", vesk_ui::Theme::dark()}, {"light", vesk_ui::Theme::light()},
          {"high-contrast", vesk_ui::Theme::high_contrast()}};
}

// The window around a page: the top bar over the sidebar and the page, and the palette's scrim
// over everything while it is open.
Flex window_frame(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                  vesk_ui::Scrollable page) {
  // A column holding the top bar and then a row that grows into the remaining height: the
  // fixed-width sidebar beside a growing column that holds the page.
  Flex frame = Flex::column()
                   .width(SizeSpec::fill())
                   .height(SizeSpec::fill())
                   .with_child(top_bar(model, theme, queue, false, vesk::PublishedText::create(), false))
                   .with_child(Flex::row()
                                   .width(SizeSpec::fill())
                                   .grow(1)
                                   .align(Align::Stretch)
                                   .with_child(navigation_sidebar(theme, model.route, kSidebar))
                                   .with_child(Flex::column().grow(1).height(SizeSpec::fill()).with_child(
                                       std::move(page))));
  // The palette is added only when its view returns one. It goes in as the frame's last child,
  // marked overlay and capture.
  if (auto scrim = command_palette_view(model, theme, queue, vesk::PublishedText::create(model.palette_query))) {
    frame = std::move(frame).with_child(std::move(*scrim).overlay(true).capture(true));
  }
  return frame;
}

// The sample catalogue with what it lacks: a playlist (two known videos, one unknown id), a
// queue with an unknown id, search results for "a".
AppModel still_model() {
  AppModel m = sample_catalogue();
  PlaylistRecord p;
  p.id = "PLmix";
  p.title = "Weekend builds";
  p.channel_id = m.channels.front().id;
  p.channel_name = m.channels.front().name;
  p.seed = "PLmix";
  // The middle id matches no video, and video_count still counts all three ids.
  p.video_ids = {m.videos.at(2).id, "vid_not_loaded", m.videos.at(4).id};
  p.video_count = 3;
  m.playlists = {p};
  m.queue = {m.videos.at(1).id, "vid_not_loaded"};
  m.results_query = "a";
  // Search for "a" gets the new playlist and the first two channels among its results.
  m.result_playlist_ids = {"PLmix"};
  m.result_channel_ids = {m.channels.at(0).id, m.channels.at(1).id};
  return m;
}

// One still: its route, its window size in pixels, a change made to the model before drawing, and
// the page's vertical scroll. By default it is 1280 by 860, with no change and no scroll.
struct Still {
  std::string name;
  Route route;
  float width = 1280, height = 860;
  std::function<void(AppModel&)> prepare = [](AppModel&) {};
  float scroll = 0;
};

TEST(Screens2Stills, RouteScreensAndPaletteInThreeThemes) {
  TempDir dir;
  const AppModel base = still_model();
  // The settings screen reads its sync status and pairing invite from this demo state.
  DeviceSyncHandle demo = demo_device_sync_state(kNow);
  // Only the two settings-sync stills scroll (930 and 1330). The check after drawing proves that
  // each offset puts the pairing control on screen.
  const std::vector<Still> stills = {
      {"channel", Route::Channel{base.channels.front().id}},
      {"playlist", Route::Playlist{"PLmix"}},
      {"queue", Route::Queue{}},
      {"history", Route::History{}},
      {"history-recovery", Route::History{}, 1280, 860,
       [](AppModel& m) {
         m.history.clear();
         m.history_problem = "The history file was damaged; a fresh one was started.";
       }},
      {"settings", Route::Settings{}},
      {"settings-sync", Route::Settings{}, 1280, 860, [](AppModel&) {}, 930},
      {"settings-sync-narrow", Route::Settings{}, 560, 860, [](AppModel&) {}, 1330},
      {"search", Route::Search{"a"}},
      {"palette", Route::Home{}, 1280, 860,
       [](AppModel& m) {
         m.palette_open = true;
         m.palette_query = "a";
       }},
  };
  for (const Themed& themed : themes()) {
    for (const Still& still : stills) {
      SCOPED_TRACE(still.name + " " + themed.name);
      // Each still starts from a fresh copy of base, so one still's prepare never carries into the
      // next still or the next theme.
      AppModel model = base;
      model.route = still.route;
      still.prepare(model);
      ActionQueue queue;
      const vesk_ui::Theme& theme = themed.theme;
      // The width beside the sidebar, e.g. 1280 − 86 = 1194 or 560 − 86 = 474. Only the queue
      // screen takes it.
      const double content = still.width - kSidebar;
      // Picks the screen from the route. Home falls through to search for "a", which only the
      // palette still reaches.
      vesk_ui::Scrollable page = [&] {
        if (auto* r = model.route.get_if<Route::Channel>()) return channel_screen(model, theme, queue, nullptr, r->channel_id);
        if (auto* r = model.route.get_if<Route::Playlist>()) return playlist_screen(model, theme, queue, nullptr, r->playlist_id);
        if (auto* r = model.route.get_if<Route::Search>()) return search_screen(model, theme, queue, nullptr, r->query);
        if (model.route.get_if<Route::Queue>()) return queue_screen(model, theme, queue, nullptr, content);
        if (model.route.get_if<Route::History>()) return history_screen(model, theme, queue, nullptr);
        if (model.route.get_if<Route::Settings>()) {
          return settings_screen(model, theme, queue, &demo.status, demo.pairing_invite, [] { return kNow; });
        }
        return search_screen(model, theme, queue, nullptr, "a");
      }();
      // The scroll is set on a shared offset that the page keeps, before any layout runs.
      auto offset = std::make_shared<vesk_ui::ScrollOffset>();
      offset->y = still.scroll;
      page = std::move(page).with_persisted_offset(offset);
      Flex root = window_frame(model, theme, queue, std::move(page));
      TreeDriver driver(still.width, still.height, theme);
      driver.lay_out(root);
      driver.lay_out(root);
      const std::string file = "screens2-" + still.name + "-" + themed.name + ".png";
      // Widths and heights here are whole numbers, so the cast keeps them exactly. They are then
      // compared with the size read back from the PNG.
      const auto w = static_cast<std::uint32_t>(still.width), h = static_cast<std::uint32_t>(still.height);
      const vesk_ui::RgbaImage image = write_still(driver.draw(root), w, h, dir.path(), file);
      // One flat colour would mean nothing was drawn.
      EXPECT_FALSE(is_one_colour(image));
      const PngSize size = png_size(dir / file);
      EXPECT_EQ(size.width, w);
      EXPECT_EQ(size.height, h);
      if (still.scroll > 0) {
        // The device-sync preset's offset brings the Device sync block into view.
        const vesk_ui::Widget* pair = find_widget(root, "grayjay_pair");
        // ASSERT returns from the whole test, so a missing control skips every remaining still and
        // theme.
        ASSERT_NE(pair, nullptr);
        EXPECT_GE(pair->bounds().y0, kTopBar);
        EXPECT_LE(pair->bounds().y1, still.height);
      }
    }
  }
}

}  // namespace
}  // namespace orba_test
