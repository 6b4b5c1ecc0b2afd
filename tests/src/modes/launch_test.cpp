// The launch description and the launch factory with its preset chain, on the real
// application (offline, in a private home); the demo players.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/app/app.h"
#include "src/app/layout_rules.h"
#include "src/modes/launch.h"
#include "src/modes/presets.h"
#include "src/screens/watch.h"
#include "tests/src/app/root_fixture.h"
#include "tests/src/modes/private_home.h"
#include "tests/support/screens/tree_inspector.h"

namespace orba {
namespace {

using vesk_ui::launch::LaunchArgs;

// Registered once for the whole test binary, so every test here runs in the private home.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new orba_test::PrivateHome);

// Puts the program name first, as argv would have it; a parse failure is recorded and default
// arguments are returned so the test can go on.
LaunchArgs args_of(std::vector<std::string> args) {
  args.insert(args.begin(), "orba");
  const auto d = launch_description();
  auto parsed = vesk_ui::launch::parse_args(args, d.flags, d.value_options);
  EXPECT_TRUE(parsed) << parsed.error().debug();
  return parsed ? *parsed : LaunchArgs{};
}

// The app is moved out of the factory's object before `made` is dropped at the end of this
// function.
OrbaApp launched(const std::vector<std::string>& args) {
  auto made = make_launched_app(args_of(args));
  EXPECT_TRUE(made);
  auto* app = dynamic_cast<OrbaApp*>(made->get());
  EXPECT_NE(app, nullptr);
  return std::move(*app);
}

// Whatever the preset: still offline, and nothing started.
void expect_nothing_started(const OrbaApp& app) {
  // Each check is for a part a live start would create: the live state, the fetch worker, the
  // image store and device sync's worker and command channel.
  EXPECT_FALSE(app.live());
  EXPECT_FALSE(app.has_fetch_worker());
  EXPECT_EQ(app.image_store(), nullptr);
  EXPECT_FALSE(app.device_sync().worker.has_value());
  EXPECT_FALSE(app.device_sync().commands.has_value());
}

TEST(LaunchDescription, Fields) {
  const auto d = launch_description();
  EXPECT_EQ(d.application_id, "dev.vesk.orba");
  EXPECT_EQ(d.flags,
            (std::vector<std::string>{"--narrow", "--palette", "--play-demo", "--empty", "--loading", "--device-sync"}));
  EXPECT_EQ(d.value_options, (std::vector<std::string>{"--route", "--palette-query"}));
  // All six functions the launcher calls are present; the two checked below are left empty.
  EXPECT_TRUE(d.make_app && d.make_launched_app && d.register_actions && d.initial_window_size && d.open_document &&
              d.open_launched_document);
  EXPECT_FALSE(d.fullscreen);
  EXPECT_TRUE(d.resizable);
  EXPECT_TRUE(d.high_dpi);
  EXPECT_FALSE(d.on_control_invocation);
  EXPECT_FALSE(d.test_hook);
  // The size every page fits whole in (RootLayout.NothingIsCutAtTheMinimumWindowSize).
  EXPECT_EQ(d.minimum_window_size, (vesk_ui::launch::WindowSize{orba::kMinimumWindowWidth, orba::kMinimumWindowHeight}));

  vesk_ui::App app(d.application_id);
  d.register_actions(app);
  // Registering the actions adds the "orba.action" kind that typed actions are dispatched under.
  EXPECT_TRUE(app.action_registry().has_kind("orba.action"));
}

TEST(LaunchDescription, InitialWindowSize) {
  using vesk_ui::launch::WindowSize;
  // Without flags the window is 1280x800, --narrow makes it 560 wide, and --empty does not change
  // that.
  EXPECT_EQ(initial_window_size(args_of({})), (WindowSize{1280, 800}));
  EXPECT_EQ(initial_window_size(args_of({"--narrow"})), (WindowSize{560, 800}));
  EXPECT_EQ(initial_window_size(args_of({"--narrow", "--empty"})), (WindowSize{560, 800}));
  // With --window-size present the narrow width is not used and the result is the default
  // 1280x800, not 900x700.
  EXPECT_EQ(initial_window_size(args_of({"--narrow", "--window-size", "900x700"})), (WindowSize{1280, 800}));
  EXPECT_EQ(initial_window_size(args_of({"--route", "home"})), (WindowSize{1280, 800}));
}

// The route is matched without regard to case for bare names ("SUBS"), but any value that is not a
// route, such as "Watch:abc", "channel" or "", becomes a search for the whole value.
TEST(LaunchFactory, RouteValues) {
  const struct {
    std::string value;
    Route route;
  } cases[] = {
      {"home", Route::Home{}},
      {"SUBS", Route::Subscriptions{}},
      {"watch:abc", Route::Watch{"abc"}},
      {"Watch:abc", Route::Search{"Watch:abc"}},
      {"channel", Route::Search{"channel"}},
      {"", Route::Search{""}},
  };
  for (const auto& c : cases) {
    const OrbaApp app = launched({"--route=" + c.value});
    EXPECT_EQ(app.navigation().current, c.route) << c.value;
    EXPECT_EQ(app.model().route, c.route) << c.value;
    // The launch route is where the app starts, not a step taken, so there is nothing to go back
    // to.
    EXPECT_TRUE(app.navigation().back.empty());
    EXPECT_FALSE(app.window_form().sidebar_forced_open());
    EXPECT_EQ(app.model().status.label, "offline — sample data");
    expect_nothing_started(app);
  }
}

// Only the first preset that applies is used: --empty wins over --narrow (sidebar not forced),
// --narrow over --route (still Home), --loading over --palette (palette closed).
TEST(LaunchFactory, FirstPresetWins) {
  const OrbaApp empty = launched({"--empty", "--narrow"});
  EXPECT_EQ(empty.model().status.label, "offline — network unavailable");
  EXPECT_TRUE(empty.model().videos.empty());
  EXPECT_EQ(empty.navigation().current, Route::Home{});
  EXPECT_FALSE(empty.window_form().sidebar_forced_open());
  expect_nothing_started(empty);

  const OrbaApp narrow = launched({"--narrow", "--route", "trending"});
  EXPECT_TRUE(narrow.window_form().sidebar_forced_open());
  EXPECT_EQ(narrow.navigation().current, Route::Home{});
  EXPECT_FALSE(narrow.model().videos.empty());
  expect_nothing_started(narrow);

  const OrbaApp loading = launched({"--loading", "--palette"});
  EXPECT_TRUE(loading.model().home_loading);
  EXPECT_TRUE(loading.model().videos.empty());
  EXPECT_FALSE(loading.model().palette_open);
  expect_nothing_started(loading);
}

// --palette alone opens with "rust"; "--palette-query=" gives an empty query, not the default.
TEST(LaunchFactory, PaletteQuery) {
  const struct {
    std::vector<std::string> args;
    std::string query;
  } cases[] = {
      {{"--palette"}, "rust"},
      {{"--palette", "--palette-query="}, ""},
      {{"--palette", "--palette-query", "x"}, "x"},
  };
  for (const auto& c : cases) {
    const OrbaApp app = launched(c.args);
    EXPECT_TRUE(app.model().palette_open);
    EXPECT_EQ(app.model().palette_query, c.query);
    // The palette's text cell holds the same query as the model.
    EXPECT_EQ(app.palette_text()->read(), c.query);
    expect_nothing_started(app);
  }
}

TEST(LaunchFactory, DeviceSyncScrollsToTheDevices) {
  // The settings page scrolls to 1330 below a width of 760 and to 930 from 760 up; heights 600 and
  // 800 give the same offsets.
  for (const auto& [size, offset] : {std::pair{"560x800", 1330.0f}, {"1280x800", 930.0f}, {"759x600", 1330.0f},
                                     {"760x600", 930.0f}}) {
    OrbaApp app = launched({"--device-sync", "--window-size", size});
    EXPECT_EQ(app.navigation().current, Route::Settings{});
    EXPECT_EQ(app.device_sync().status.message, "Two devices are ready; one awaits your approval.");
    EXPECT_EQ(*app.scroll_offset("settings"), (vesk_ui::ScrollOffset{0, offset})) << size;
    expect_nothing_started(app);
  }
}

TEST(LaunchFactory, PlayDemo) {
  // --play-demo comes before --narrow, so the sidebar is not forced open.
  OrbaApp app = launched({"--play-demo", "--narrow"});
  const std::string first = app.model().videos.front().id;
  EXPECT_EQ(app.navigation().current, Route::Watch{first});
  EXPECT_EQ(app.playback().loaded_stream(), first);
  EXPECT_FALSE(app.window_form().sidebar_forced_open());
  {
    const auto player = app.playback().player()->borrow();
    EXPECT_EQ(player->engine()->kind(), vesk::media::EngineKind::Synthesized);
    EXPECT_TRUE(player->is_playing());
    // The demo starts at least 45 seconds into the clip and is already playing.
    EXPECT_GE(player->position_ms(), 45'000u);
    EXPECT_TRUE(player->playback_status().has_value());
  }
  expect_nothing_started(app);

  // An empty model plays the fallback id.
  OrbaApp empty = apply_play_demo_preset(with_model(OrbaApp::create(), initial_model()));
  EXPECT_EQ(empty.navigation().current, Route::Watch{"vid_donut"});
  EXPECT_EQ(empty.playback().loaded_stream(), "vid_donut");
}

// "--play-demo": the demo video plays its clip whenever it is shown, also after another video
// (opened from the action search, or by autoplay at the clip's end) and Back; its marks follow
// the clip, the notices of the earlier playback are gone, and the other videos' players never
// tell the user to start with "--play-demo".
TEST(LaunchFactory, PlayDemoKeepsItsClipAfterAnotherVideoAndBack) {
  const struct Case {
    std::string name;
    std::function<void(orba_test::Rooted&)> leave;
  } cases[] = {
      {"from the action search",
       [](orba_test::Rooted& r) { r.run(AppAction::OpenSearchResult{"orba://watch/vid_sourdough"}); }},
      {"autoplay at the clip's end",
       [](orba_test::Rooted& r) {
         // Paused, then moved to 600000 ms, the clip's end (600 s at the end of the loop), so the
         // next frame sets off autoplay to another video.
         r.app->playback().player()->borrow_mut()->pause();
         r.app->playback().player()->borrow_mut()->seek_to_ms(600'000);
         r.loop.request_frame();
         r.loop.run_frame();
       }},
  };
  const std::string sponsor_notice = "Skipped Sponsor (1:02\u20132:11)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orba_test::World world;
    orba_test::Rooted r(world, launched({"--play-demo"}));
    const std::string demo = r.app->model().videos.front().id;
    // As the page titles it (the DeArrow title, which the sample has for it).
    const std::string demo_title(
        display_title(r.app->model().videos.front(), dearrow_titles_on(r.app->model().settings)));
    // A skip in this playback, with its notice.
    r.app->playback().player()->borrow_mut()->pause();
    // 70 s lies within the sponsor segment 1:02–2:11, so the next frame skips it and shows the
    // notice checked next.
    r.app->playback().player()->borrow_mut()->seek_to_ms(70'000);
    r.loop.request_frame();
    r.loop.run_frame();
    ASSERT_TRUE(orba_test::has_text(*r.app, sponsor_notice));

    c.leave(r);
    // Each way of leaving must end on the watch page of a different video.
    const auto* other = r.app->model().route.get_if<Route::Watch>();
    ASSERT_TRUE(other && other->video_id != demo) << r.app->model().route.debug();
    const std::vector<std::string> note = orba_test::texts(*orba_test::find_widget(*r.app, kPlayerNoteId));
    // The other video's player shows only the note naming the demo's displayed title.
    EXPECT_EQ(note, std::vector<std::string>{fmt::format(fmt::runtime(kSampleNoStreamBesideDemo), demo_title)});
    for (const std::string& t : orba_test::texts(*r.app)) EXPECT_EQ(t.find("--play-demo"), std::string::npos) << t;

    r.run(AppAction::GoBack{});
    ASSERT_EQ(r.app->model().route, Route(Route::Watch{demo}));
    r.loop.request_frame();
    // A frame after Back, so the demo's clip can be loaded again before the checks.
    r.loop.run_frame();
    EXPECT_EQ(r.app->playback().loaded_stream(), demo);
    EXPECT_EQ(orba_test::find_widget(*r.app, kPlayerNoteId), nullptr);
    {
      const auto player = r.app->playback().player()->borrow();
      ASSERT_TRUE(player->engine());
      EXPECT_EQ(player->engine()->kind(), vesk::media::EngineKind::Synthesized);
      EXPECT_TRUE(player->is_playing());
    }
    EXPECT_FALSE(orba_test::has_text(*r.app, sponsor_notice)) << "the earlier playback's notice is back";
    // The marks use the catalogue's 600 s length for the demo, not a length from the earlier
    // playback.
    EXPECT_EQ(r.app->model().stream_duration, 600.0) << "marks placed by the catalogue's length";
    // Play and pause act on the clip.
    r.run(AppAction::TogglePlayback{});
    // The first toggle pauses the clip and the second plays it again, so both act on the demo's
    // player.
    EXPECT_FALSE(r.app->playback().player()->borrow()->is_playing());
    r.run(AppAction::TogglePlayback{});
    EXPECT_TRUE(r.app->playback().player()->borrow()->is_playing());
  }
}

// The two requests an offline application still submits (a search, the enrichment of an opened
// video) reach a worker that answers nothing: the real one would announce itself with a status
// event and then ask the live site and the enrichment services.
TEST(LaunchFactory, OpeningAVideoOrSearchingAsksNobody) {
  OrbaApp app = launched({"--route", "home"});
  const std::string first = app.model().videos.front().id;
  // Opening a video submits its enrichment, and the search below is the second request.
  app.open_video(first);
  app.search_text()->publish("mars");
  app.submit_request(FetchRequest::Search{"mars"});
  ASSERT_TRUE(app.has_fetch_worker());
  FetchChannel* channel = app.fetch_channel();
  ASSERT_TRUE(channel->thread.has_value());
  // Closing the request queue is what lets the worker return; join_for waits at most 5 seconds.
  channel->requests.reset();  // the worker drains the queue, sees it closed and returns
  ASSERT_TRUE(channel->thread->join_for(std::chrono::seconds(5)));
  // Not even a status event was sent, and the app stays offline with the sample label.
  EXPECT_FALSE(channel->events.try_recv().has_value());
  EXPECT_FALSE(app.live());
  EXPECT_EQ(app.model().status.label, "offline — sample data");
  // The search page still finds the catalogue's own matches.
  EXPECT_FALSE(search_result_videos(app.model(), "mars").empty());
}

// The call must put a new player in the cell, as the differing pointer shows, on the watch page
// for the id given.
TEST(DemoPlayers, PausedDemoPlayerReplacesTheCell) {
  OrbaApp app = OrbaApp::create();
  const auto before = app.playback().player();
  app = with_paused_demo_player(std::move(app), "vid_x");
  EXPECT_NE(app.playback().player(), before);
  EXPECT_EQ(app.navigation().current, Route::Watch{"vid_x"});
  EXPECT_EQ(app.playback().loaded_stream(), "vid_x");
  const auto player = app.playback().player()->borrow();
  EXPECT_FALSE(player->is_playing());
  // The paused player sits 30 s in, with a picture already decoded to show.
  EXPECT_EQ(player->position_ms(), 30'000u);
  EXPECT_EQ(player->playback_status(), vesk::media::PlaybackStatus::Paused);
  EXPECT_NE(player->engine()->current_picture(), nullptr);
}

}  // namespace
}  // namespace orba
