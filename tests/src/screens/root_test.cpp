// The screens inside the real root, driven by the platform's frame loop at 1280 × 800: clicks
// on cards, the skip button over the player, the queue button's control binding, the sidebar
// and the navigation toggle; then stills of the routes in three themes and the narrow drawer.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/history/store.h"
#include "src/model/update.h"
#include "src/modes/presets.h"
#include "src/backend/sample.h"
#include "src/screens/kit.h"
#include "src/actions/typed_action.h"
#include "tests/support/paths.h"
#include "tests/support/screens/offscreen_driver.h"
#include "tests/support/screens/still_writer.h"
#include "tests/support/screens/tree_inspector.h"
#include "vesk/actions/registry.h"
#include "vesk/core/clock.h"
#include "vesk/media/engine.h"
#include "vesk/core/shared_document.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/tree_walk.h"

namespace orba_test {
namespace {

using namespace orba;

// The shared library document in memory, as the platform's persistence would hold it.
struct MemoryDocument : vesk_ui::SharedDocument {
  automerge::AutoCommit document;
  automerge::AutoCommit* doc() override { return &document; }
  void save_if_changed() override {}
};

// Offline services: an in-memory history, the synthesized engine, a fetch worker that only
// waits to be stopped (so opening a video sends nothing anywhere), no device sync, no images.
AppServices test_services(const vesk::Clock& clock) {
  AppServices s = default_app_services();
  s.owner_id = [] { return std::string("user:screens-test"); };
  s.open_history = [](std::string_view) { return new_history_doc(); };
  s.media_engine = [&clock] { return vesk::media::MediaEngine::new_synthesized(clock); };
  s.unix_ms = [] { return std::uint64_t{1'700'000'000'000}; };
  s.clock = &clock;
  s.fetch_worker = [](vesk::Receiver<FetchRequest>, vesk::Sender<WorkerEvent>, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any wait;
    std::unique_lock lock(m);
    wait.wait(lock, stop, [] { return false; });
  };
  s.start_device_sync = [] { return unavailable_device_sync(); };
  s.image_fetch = [] {
    return vesk::ImageFetch([](const std::string&, std::stop_token) { return std::optional<vesk::ImageBytes>(); });
  };
  return s;
}

class RootTest : public ::testing::Test {
 protected:
  vesk::ManualClock clock;

  std::unique_ptr<RootDriver> drive(OrbaApp app, float width = 1280, float height = 800,
                                    vesk_ui::Theme theme = vesk_ui::Theme::dark()) {
    return std::make_unique<RootDriver>(std::make_unique<OrbaApp>(std::move(app)), width, height, std::move(theme));
  }
  OrbaApp app_with(AppModel model) {
    return with_model(with_window_size(OrbaApp::create(test_services(clock)), 1280, 800), std::move(model));
  }
  static OrbaApp& app_of(RootDriver& d) { return static_cast<OrbaApp&>(d.root()); }
};

TEST_F(RootTest, SecondHomeCardOpensItsVideo) {
  AppModel model = sample_catalogue();
  const std::string second = model.videos.at(1).id;
  auto d = drive(app_with(model));
  ASSERT_NE(find_flex(d->root(), "video_card_" + second), nullptr);
  ASSERT_TRUE(d->click_center("video_card_" + second));
  EXPECT_EQ(app_of(*d).model().route, Route(Route::Watch{second}));
  EXPECT_EQ(app_of(*d).model().history.front(), second);
}

TEST_F(RootTest, SkipButtonOverThePlayerSkipsToTheSegmentEnd) {
  AppModel model = sample_catalogue();
  Video& video = model.videos.front();
  video.sponsor = {Segment{SegmentCategory::Sponsor, 20, 75, 3}};
  model.settings.sponsor_categories["sponsor"] = SegmentAction::Show;
  model.route = Route::Watch{video.id};
  const std::string id = video.id;
  // Paused at 0:30, inside the segment.
  auto d = drive(with_paused_demo_player(app_with(model), id));
  Flex* skip = find_flex(d->root(), "sb_skip_btn");
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(texts(*skip), std::vector<std::string>{"Skip Sponsor"});
  ASSERT_TRUE(d->click_center("sb_skip_btn"));
  // The synthesized engine lands on its nearest frame.
  EXPECT_NEAR(static_cast<double>(app_of(*d).playback().player()->borrow()->position_ms()), 75'000.0, 40.0)
      << "the overlay took the click, not the player";
  EXPECT_FALSE(app_of(*d).playback().player()->borrow()->is_playing()) << "the press under the button did not start playback";
  ASSERT_FALSE(app_of(*d).model().video_notices.empty());
  EXPECT_EQ(app_of(*d).model().video_notices.front(), "Skipped to 1:15");
  EXPECT_EQ(find_flex(d->root(), "sb_skip_btn"), nullptr) << "past the segment, the button is gone";
}

TEST_F(RootTest, WatchPlayerFollowsTheWindowSize) {
  AppModel model = sample_catalogue();
  model.route = Route::Watch{model.videos.front().id};
  auto d = drive(app_with(model), 1280, 860);  // built at 800 high, shown at 860
  const auto player_height = [&] {
    return find_widget(d->root(), "watch_video_surface")->bounds().height();
  };
  EXPECT_NEAR(player_height(), 860 * 0.65, 1e-3);
  d->resize(1280, 600);
  EXPECT_NEAR(player_height(), 600 * 0.65, 1e-3);
  d->resize(500, 600);  // narrow: the content is the whole width, narrower than 600 × 0.65 × 16/9
  EXPECT_NEAR(player_height(), 500 * 9.0 / 16, 1e-3);
}

TEST_F(RootTest, QueueButtonInvokesTheRegistryAndFollowsTheModel) {
  AppModel model = sample_catalogue();
  const std::string id = model.videos.front().id;
  model.queue.clear();
  model.route = Route::Watch{id};
  auto d = drive(app_with(model));
  const std::string button = "queue_btn_" + id;
  ASSERT_NE(find_flex(d->root(), button), nullptr);
  EXPECT_EQ(texts(*find_flex(d->root(), button)), std::vector<std::string>{"Add to queue"});
  (void)d->take_invocations();
  ASSERT_TRUE(d->click_center(button));
  const std::vector<vesk_ui::ControlInvocation> taken = d->take_invocations();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].resource, "orba.video:" + id);
  EXPECT_EQ(taken[0].action, "queue");
  ASSERT_NE(taken[0].spec, nullptr);
  auto encoded = taken[0].spec->handler(taken[0].arguments);
  ASSERT_TRUE(encoded.has_value());
  auto action = OrbaAction::from_json(encoded->json);
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(*action, OrbaAction(OrbaAction::SetQueueMembership{id, true}));

  // Routed as a window routes it, the invocation queues the video in the shared document; the
  // next frame reads it into the model and the rebuilt button says so.
  MemoryDocument document;
  vesk_actions::ActionRegistry registry;
  register_orba_action_kind(registry);
  d->route_through(registry, document);
  ASSERT_TRUE(d->click_center(button));
  d->frame();
  EXPECT_EQ(app_of(*d).model().queue, std::vector<std::string>{id});
  EXPECT_EQ(texts(*find_flex(d->root(), button)), std::vector<std::string>{"In queue"});
  EXPECT_EQ(facts(*find_flex(d->root(), button)).label, "In queue: shared watch queue");
}

TEST_F(RootTest, SidebarAndToggleInvokeTheNavigationResource) {
  auto d = drive(app_with(sample_catalogue()));
  (void)d->take_invocations();
  ASSERT_TRUE(d->click_center("nav_subs"));
  std::vector<vesk_ui::ControlInvocation> taken = d->take_invocations();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].resource, "orba.navigation");
  EXPECT_EQ(taken[0].action, "subscriptions");
  ASSERT_TRUE(d->click_center("nav_toggle"));
  taken = d->take_invocations();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].resource, "orba.navigation");
  EXPECT_EQ(taken[0].action, "toggle-sidebar");
}

// Routed as in a window, the navigation toggle opens and closes the narrow drawer every time,
// also when the later clicks come where the pointer already is (every click rebuilds the tree).
TEST_F(RootTest, TheToggleOpensAndClosesTheDrawerEveryTime) {
  auto d = drive(with_window_size(OrbaApp::create(test_services(clock)), 560, 800), 560, 800);
  MemoryDocument document;
  vesk_actions::ActionRegistry registry;
  register_orba_action_kind(registry);
  d->route_through(registry, document);
  const vesk_ui::Point at = center_of(*vesk_ui::find_by_id(d->root(), "nav_toggle"));
  d->move(at.x, at.y);
  for (bool open : {true, false, true, false}) {
    d->click_in_place(at.x, at.y);
    d->frame();
    EXPECT_EQ(app_of(*d).window_form().sidebar_shown(), open);
  }
}

// ---- Stills through the root ---------------------------------------------------------------

struct Themed {
  std::string name;
  vesk_ui::Theme theme;
};

TEST_F(RootTest, StillsOfTheRoutesInThreeThemes) {
  TempDir dir;
  const AppModel sample = sample_catalogue();
  const std::string first = sample.videos.front().id;
  const std::vector<std::pair<std::string, Route>> routes = {
      {"home", Route::Home{}}, {"trending", Route::Trending{}}, {"subscriptions", Route::Subscriptions{}},
      {"watch", Route::Watch{first}}};
  const std::vector<Themed> themes = {{"dark", vesk_ui::Theme::dark()},
                                      {"light", vesk_ui::Theme::light()},
                                      {"high-contrast", vesk_ui::Theme::high_contrast()}};
  for (const Themed& t : themes) {
    for (const auto& [name, route] : routes) {
      SCOPED_TRACE(name + " " + t.name);
      AppModel model = sample;
      model.route = route;
      OrbaApp app = app_with(model);
      if (route.get_if<Route::Watch>()) app = with_paused_demo_player(std::move(app), first);
      auto d = drive(std::move(app), 1280, 860, t.theme);
      d->frame();
      const std::string file = "root-" + name + "-" + t.name + ".png";
      const vesk_ui::RgbaImage image = write_still(d->scene(), 1280, 860, dir.path(), file);
      EXPECT_FALSE(is_one_colour(image));
      const PngSize size = png_size(dir / file);
      EXPECT_EQ(size.width, 1280u);
      EXPECT_EQ(size.height, 860u);
    }
  }
}

// Stills of the pages that tell the user something: a refused action's notice on Home, the
// sample's device sync with its one reason, the sample's watch page without a stream, another
// video opened over the demo clip, the played share on a card, and a title of stacked marks.
TEST_F(RootTest, StillsOfWhatTheUserIsTold) {
  TempDir dir;
  const AppModel sample = sample_catalogue();
  const std::string mars = sample.videos.at(0).id;
  const std::string sourdough = sample.videos.at(1).id;
  struct Still {
    std::string file;
    std::function<OrbaApp()> make;
  };
  const std::vector<Still> stills = {
      {"told-home-notice.png",
       [&] {
         OrbaApp app = app_with(sample);
         push_notice(app.model_mut(), std::string(kPairInviteMissingNotice));
         return app;
       }},
      {"told-settings-device-sync.png",
       [&] {
         OrbaApp app = with_route(app_with(sample), Route::Settings{});
         *app.scroll_offset(kSettingsScreen) = vesk_ui::ScrollOffset{0, kDevicesOffsetWide};
         return app;
       }},
      {"told-watch-no-stream.png", [&] { return with_route(app_with(sample), Route::Watch{sourdough}); }},
      {"told-watch-after-the-demo.png",
       [&] {
         OrbaApp app = with_paused_demo_player(app_with(sample), mars);
         app.open_video(sourdough);
         app.sync_watch_stream();
         return app;
       }},
      {"told-home-played.png",
       [&] {
         AppModel model = sample;
         model.history.insert(model.history.begin(), mars);
         model.played_video = mars;
         model.played_fraction = 0.25;
         return app_with(model);
       }},
      {"told-home-stacked-marks.png",
       [&] {
         AppModel model = sample;
         std::string title = "Stacked";
         for (int i = 0; i < 1600; ++i) title += "\u0301";
         model.videos.at(4).title = title;
         model.videos.at(4).dearrow_title.reset();
         return app_with(model);
       }},
  };
  for (const Still& still : stills) {
    SCOPED_TRACE(still.file);
    auto d = drive(still.make(), 1280, 860);
    d->frame();
    const vesk_ui::RgbaImage image = write_still(d->scene(), 1280, 860, dir.path(), still.file);
    EXPECT_FALSE(is_one_colour(image));
  }
}

TEST_F(RootTest, NarrowHomeWithTheDrawerOpen) {
  TempDir dir;
  OrbaApp app = app_with(sample_catalogue());
  app.window_form_mut().set_sidebar_forced_open(true);  // as "--narrow" opens it
  auto d = drive(std::move(app), 560, 860);
  d->frame();
  ASSERT_NE(find_flex(d->root(), "nav_home"), nullptr);
  const vesk_ui::RgbaImage image = write_still(d->scene(), 560, 860, dir.path(), "root-home-narrow-drawer.png");
  EXPECT_FALSE(is_one_colour(image));
  const PngSize size = png_size(dir / "root-home-narrow-drawer.png");
  EXPECT_EQ(size.width, 560u);
  EXPECT_EQ(size.height, 860u);
}

}  // namespace
}  // namespace orba_test
