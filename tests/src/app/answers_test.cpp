// What a page waiting for an answer shows, in a real frame loop around the live root whose
// worker the test plays: "Try again" shows the loading state at once and the new outcome
// replaces it (home, search, a channel's uploads, a video's stream); a search page shows "No results" only for a
// search that was answered with nothing, and asks again for an answer it no longer holds; the
// player says when it is looking for a stream and when there is none.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/backend/sample.h"
#include "src/fetch/worker.h"
#include "src/model/display.h"
#include "src/modes/presets.h"
#include "src/screens/channel.h"
#include "src/screens/feeds.h"
#include "src/screens/kit.h"
#include "src/screens/search.h"
#include "src/screens/watch.h"
#include "src/widgets/cards.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/screens/still_writer.h"
#include "tests/support/screens/tree_inspector.h"
#include "vesk/ui/tree_walk.h"

namespace orba_test {
namespace {

using namespace orba;
using Failed = WorkerEvent::Failed;

const BackendError kRefused{"HTTP status 403", BackendFailure::CatalogueError};

// The loading grid: the video grid with skeleton cards, which show no text.
bool shows_loading(vesk_ui::Widget& root) {
  orba::Flex* grid = find_flex(root, "video_grid");
  return grid && texts(*grid).empty();
}

std::vector<std::string> note_texts(vesk_ui::Widget& root) {
  vesk_ui::Widget* note = find_widget(root, kPlayerNoteId);
  return note ? texts(*note) : std::vector<std::string>{};
}

// Presses the page's "Try again" chip as the pointer does; `before_release` runs between the
// press and the release (which runs the action).
void press_try_again(Rooted& r, const std::function<void()>& before_release = [] {}) {
  vesk_ui::Widget* chip = find_widget(*r.app, kTryAgainId);
  ASSERT_NE(chip, nullptr) << "no Try again";
  const vesk_ui::Point p = chip->bounds().center();
  r.send(move_to(p.x, p.y));
  r.send(press_at(p.x, p.y));
  before_release();
  r.send(release_at(p.x, p.y));
}

template <class T>
std::vector<T> requests_of(World& world) {
  std::vector<T> out;
  for (FetchRequest& request : world.probe.take_requests()) {
    if (auto* r = std::get_if<T>(&request.value)) out.push_back(std::move(*r));
  }
  return out;
}

// Each page that failed: pressing "Try again" asks again and shows the loading state in the
// frame of the press, also when the worker fails again at once; the loading state stays a
// moment, then the new outcome (failure or answer) replaces it.
TEST(Answers, TryAgainShowsTheLoadingStateAtOnce) {
  struct Case {
    std::string name;
    Route route;
    WorkerEvent failure;
    std::function<bool(Rooted&)> failed_shown;
    std::function<bool(Rooted&)> loading_shown;
    WorkerEvent answer;
    std::function<bool(Rooted&)> answer_shown;
  };
  const std::vector<Case> cases = {
      {"home", Route::Home{}, Failed{Failed::Request::HomeFeed, {}, kRefused},
       [](Rooted& r) { return has_text(*r.app, kHomeErrorTitle); }, [](Rooted& r) { return shows_loading(*r.app); },
       WorkerEvent::HomeFeed{{make_video("v9", "ch_a")}},
       [](Rooted& r) { return find_widget(*r.app, std::string(kVideoCardIdPrefix) + "v9") != nullptr; }},
      {"search", Route::Search{"cats"}, Failed{Failed::Request::Search, "cats", kRefused},
       [](Rooted& r) { return has_text(*r.app, kSearchDelayedTitle); },
       [](Rooted& r) { return shows_loading(*r.app); },
       WorkerEvent::SearchResults{"cats", {make_video("v9", "ch_a")}, {}, {}},
       [](Rooted& r) { return find_widget(*r.app, std::string(kVideoCardIdPrefix) + "v9") != nullptr; }},
      {"stream", Route::Watch{"v1"}, Failed{Failed::Request::Stream, "v1", kRefused},
       [](Rooted& r) { return !note_texts(*r.app).empty() && note_texts(*r.app).front() == kNoStreamTitle; },
       [](Rooted& r) { return note_texts(*r.app) == std::vector<std::string>{std::string(kFindingStream)}; },
       WorkerEvent::Stream{"v1", "http://127.0.0.1:9/v1.mp4", "720p", true},
       [](Rooted& r) { return find_widget(*r.app, kPlayerNoteId) == nullptr && r.app->playback().player()->borrow()->is_playing(); }},
      {"channel", Route::Channel{"ch_a"}, Failed{Failed::Request::Channel, "ch_a", kRefused},
       [](Rooted& r) { return has_text(*r.app, kChannelVideosDelayedTitle) && has_text(*r.app, failure_text(kRefused)); },
       [](Rooted& r) { return shows_loading(*r.app); },
       WorkerEvent::Channel{{make_video("v9", "ch_a")}, small_model().channels.front()},
       [](Rooted& r) { return find_widget(*r.app, std::string(kVideoCardIdPrefix) + "v9") != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // The live feed has not come: Home has nothing to show, the watch page only its video.
    AppModel model = small_model();
    model.videos.clear();
    if (c.route.get_if<Route::Watch>()) model.videos.push_back(make_video("v1", "ch_a"));
    model.home_loading = true;
    Rooted r(world, with_model(world.live(), std::move(model)));
    if (c.route.get_if<Route::Search>()) {
      r.app->search_text()->publish("cats");
      r.run(AppAction::Search{});
    } else if (c.route.get_if<Route::Watch>()) {
      r.run(AppAction::OpenVideo{"v1"});
    } else if (const auto* channel = c.route.get_if<Route::Channel>()) {
      r.run(AppAction::OpenChannel{channel->channel_id});
      EXPECT_TRUE(c.loading_shown(r)) << "nothing says the channel's uploads are on their way";
    }
    ASSERT_EQ(r.app->model().route, c.route);
    world.probe.take_requests();
    ASSERT_TRUE(world.probe.send(c.failure));
    r.loop.run_frame();
    ASSERT_TRUE(c.failed_shown(r));

    // The worker fails again at once: its answer is waiting when the action has run.
    press_try_again(r, [&] { ASSERT_TRUE(world.probe.send(c.failure)); });
    EXPECT_FALSE(world.probe.take_requests().empty()) << "nothing was asked again";
    EXPECT_TRUE(c.loading_shown(r)) << "the failure card is drawn again as if nothing was tried";
    EXPECT_FALSE(c.failed_shown(r));
    r.loop.request_frame();
    r.loop.run_frame();
    EXPECT_TRUE(c.loading_shown(r));
    // The loop is woken for the held answer, without input.
    ASSERT_TRUE(r.app->next_wake_deadline().has_value());
    world.clock.advance(kTryAgainShownFor);
    r.loop.request_frame();
    r.loop.run_frame();
    EXPECT_TRUE(c.failed_shown(r)) << "the new outcome does not replace the loading state";
    EXPECT_FALSE(c.loading_shown(r));

    // Again, and this time the answer comes.
    press_try_again(r);
    EXPECT_TRUE(c.loading_shown(r));
    ASSERT_TRUE(world.probe.send(c.answer));
    world.clock.advance(kTryAgainShownFor);
    r.loop.request_frame();
    r.loop.run_frame();
    EXPECT_TRUE(c.answer_shown(r));
    EXPECT_FALSE(c.loading_shown(r));
  }
}

// The home feed's failure (with its offline source label) is not the search's: the search goes
// on loading until its own answer comes.
TEST(Answers, AHomeFeedFailureLeavesASearchLoading) {
  World world;
  Rooted r(world, world.live());
  r.app->search_text()->publish("cats");
  r.run(AppAction::Search{});
  ASSERT_EQ(requests_of<FetchRequest::Search>(world).size(), 1u);
  ASSERT_TRUE(world.probe.send(Failed{Failed::Request::HomeFeed, {}, BackendError{"no network", BackendFailure::Network}}));
  ASSERT_TRUE(world.probe.send(WorkerEvent::Status{std::string(kNoLiveDataLabel), false}));
  r.loop.run_frame();
  EXPECT_TRUE(r.app->model().search_loading);
  EXPECT_TRUE(requests_of<FetchRequest::Search>(world).empty()) << "the search was asked for twice";
  EXPECT_TRUE(shows_loading(*r.app));
  EXPECT_FALSE(has_text(*r.app, kNoResultsTitle)) << "a search nobody answered reads as answered with nothing";

  ASSERT_TRUE(world.probe.send(WorkerEvent::SearchResults{"cats", {}, {}, {}}));
  r.loop.run_frame();
  EXPECT_TRUE(has_text(*r.app, kNoResultsTitle));
}

// A search page whose answer is no longer held (a home feed that came later replaced the
// results; going back to an earlier search) asks for it again instead of reading "No results".
TEST(Answers, ASearchPageWithoutItsAnswerAsksAgain) {
  World world;
  Rooted r(world, world.live());
  r.app->search_text()->publish("cats");
  r.run(AppAction::Search{});
  ASSERT_EQ(requests_of<FetchRequest::Search>(world).size(), 1u);
  ASSERT_TRUE(world.probe.send(WorkerEvent::SearchResults{"cats", {make_video("c1", "ch_a")}, {}, {}}));
  r.loop.run_frame();
  ASSERT_NE(find_widget(*r.app, std::string(kVideoCardIdPrefix) + "c1"), nullptr);

  // The home feed, late: its videos replace the model's, the search's rows with them.
  ASSERT_TRUE(world.probe.send(WorkerEvent::HomeFeed{{make_video("h1", "ch_b")}}));
  r.loop.run_frame();
  EXPECT_FALSE(has_text(*r.app, kNoResultsTitle));
  EXPECT_TRUE(shows_loading(*r.app));
  EXPECT_EQ(requests_of<FetchRequest::Search>(world), (std::vector<FetchRequest::Search>{{"cats"}}));
  ASSERT_TRUE(world.probe.send(WorkerEvent::SearchResults{"cats", {make_video("c1", "ch_a")}, {}, {}}));
  r.loop.run_frame();
  EXPECT_NE(find_widget(*r.app, std::string(kVideoCardIdPrefix) + "c1"), nullptr);

  // Another page, another search, then back to this one.
  r.run(AppAction::Navigate{Route::Trending{}});
  r.app->search_text()->publish("dogs");
  r.run(AppAction::Search{});
  ASSERT_TRUE(world.probe.send(WorkerEvent::SearchResults{"dogs", {}, {}, {}}));
  r.loop.run_frame();
  requests_of<FetchRequest::Search>(world);
  r.run(AppAction::GoBack{});
  r.run(AppAction::GoBack{});
  ASSERT_EQ(r.app->model().route, Route(Route::Search{"cats"}));
  EXPECT_FALSE(has_text(*r.app, kNoResultsTitle));
  EXPECT_TRUE(shows_loading(*r.app));
  EXPECT_EQ(requests_of<FetchRequest::Search>(world), (std::vector<FetchRequest::Search>{{"cats"}}));

  // An answer of nothing is "No results", and asks for nothing more.
  ASSERT_TRUE(world.probe.send(WorkerEvent::SearchResults{"cats", {}, {}, {}}));
  r.loop.run_frame();
  r.loop.run_frame();
  EXPECT_TRUE(has_text(*r.app, kNoResultsTitle));
  EXPECT_TRUE(requests_of<FetchRequest::Search>(world).empty());
}

// The player says that it looks for the stream, then why there is none; a failure of a stream
// the page no longer asks for is not shown on the page of another video.
TEST(Answers, ThePlayerSaysWhenThereIsNoStream) {
  World world;
  Rooted r(world, with_model(world.live(), small_model()));
  r.run(AppAction::OpenVideo{"v1"});
  EXPECT_EQ(note_texts(*r.app), std::vector<std::string>{std::string(kFindingStream)});
  EXPECT_EQ(find_widget(*r.app, kTryAgainId), nullptr);

  r.run(AppAction::OpenVideo{"v2"});
  ASSERT_TRUE(world.probe.send(Failed{Failed::Request::Stream, "v1", kRefused}));
  r.loop.run_frame();
  EXPECT_EQ(note_texts(*r.app), std::vector<std::string>{std::string(kFindingStream)}) << "v1's failure on v2";

  const BackendError why{"no Invidious instance could be reached (Could not connect); yt-dlp failed: ERROR: offline",
                         BackendFailure::Network};
  ASSERT_TRUE(world.probe.send(Failed{Failed::Request::Stream, "v2", why}));
  r.loop.run_frame();
  EXPECT_EQ(note_texts(*r.app),
            (std::vector<std::string>{std::string(kNoStreamTitle), stream_failure_text(why), "Try again"}));
  EXPECT_TRUE(stream_failure_text(why).starts_with(kStreamNetworkFailureText));
  EXPECT_FALSE(r.app->playback().player()->borrow()->is_playing());
}

// A channel page without videos says why. Its own uploads' failure shows, with their cause, and
// a channel the model does not know yet waits and fails the same way; the failed details of
// another channel (an avatar asked for a results page) leave the wait as it is; a channel that
// answers with no uploads says it has none, and so does one of the offline sample.
TEST(Answers, AChannelPageWithoutVideosSaysWhy) {
  const auto line_shown = [](Rooted& r) { return has_text(*r.app, kNoUploads); };
  const auto failure_shown = [](Rooted& r) { return has_text(*r.app, kChannelVideosDelayedTitle); };
  const auto not_found_shown = [](Rooted& r) { return has_text(*r.app, kChannelNotFound); };
  orba::Channel other = small_model().channels.back();
  other.id = "ch_other";
  const struct Case {
    std::string name;
    bool live;
    std::string channel_id;
    std::vector<WorkerEvent> answers;
    bool loading, failure, line, not_found;
  } cases[] = {
      {"asked for", true, "ch_a", {}, true, false, false, false},
      {"failed", true, "ch_a", {Failed{Failed::Request::Channel, "ch_a", kRefused}}, false, true, false, false},
      {"another channel failed", true, "ch_a", {Failed{Failed::Request::Channel, "ch_b", kRefused}}, true, false,
       false, false},
      {"answered with no uploads", true, "ch_a", {WorkerEvent::Channel{{}, small_model().channels.front()}}, false,
       false, true, false},
      {"unknown, asked for", true, "ch_new", {}, true, false, false, false},
      {"unknown, failed", true, "ch_new", {Failed{Failed::Request::Channel, "ch_new", kRefused}}, false, true, false,
       false},
      {"unknown, answered", true, "ch_other", {WorkerEvent::Channel{{}, other}}, false, false, true, false},
      {"offline, none of its videos held", false, "ch_a", {}, false, false, true, false},
      {"offline, unknown", false, "ch_new", {}, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AppModel model = small_model();
    model.videos.clear();
    Rooted r(world, c.live ? with_model(world.live(), std::move(model)) : world.offline_with(std::move(model)));
    r.run(AppAction::OpenChannel{c.channel_id});
    EXPECT_EQ(requests_of<FetchRequest::ChannelDetails>(world).size(), c.live ? 1u : 0u);
    for (const WorkerEvent& answer : c.answers) ASSERT_TRUE(world.probe.send(answer));
    r.loop.request_frame();
    r.loop.run_frame();
    EXPECT_EQ(shows_loading(*r.app), c.loading);
    EXPECT_EQ(failure_shown(r), c.failure);
    if (c.failure) {
      EXPECT_TRUE(has_text(*r.app, failure_text(kRefused)));
    }
    EXPECT_EQ(line_shown(r), c.line);
    EXPECT_EQ(not_found_shown(r), c.not_found);
  }
}

// Stills of the waiting and failed states, for looking at (ORBA_STILLS_DIR keeps them): the
// watch page looking for a stream and without one, the search page loading and failed, the
// sample's watch page beside the demo clip.
TEST(Answers, Stills) {
  TempDir dir;
  const BackendError why{"the Invidious instances refused it (HTTP 403 Forbidden); yt-dlp failed: ERROR: [youtube] "
                         "v1: Sign in to confirm your age. This video may be inappropriate for some users.",
                         BackendFailure::YtDlp};
  const BackendError timed_out{
      "no Invidious instance could be reached (could not connect); yt-dlp timed out after 45 s",
      BackendFailure::YtDlpTimeLimit};
  const struct Still {
    std::string file;
    std::function<void(Rooted&, World&)> reach;
    std::uint32_t width = 1280;
  } stills[] = {
      {"answers-watch-finding-stream.png", [](Rooted& r, World&) { r.run(AppAction::OpenVideo{"v1"}); }},
      {"answers-watch-no-stream.png",
       [&](Rooted& r, World& world) {
         r.run(AppAction::OpenVideo{"v1"});
         ASSERT_TRUE(world.probe.send(Failed{Failed::Request::Stream, "v1", why}));
         r.loop.run_frame();
       }},
      {"answers-watch-ytdlp-time-limit-480.png",
       [&](Rooted& r, World& world) {
         r.run(AppAction::OpenVideo{"v1"});
         ASSERT_TRUE(world.probe.send(Failed{Failed::Request::Stream, "v1", timed_out}));
         r.loop.run_frame();
       },
       480},
      {"answers-search-loading.png",
       [](Rooted& r, World&) {
         r.app->search_text()->publish("cats");
         r.run(AppAction::Search{});
       }},
      {"answers-channel-failed.png",
       [](Rooted& r, World& world) {
         std::erase_if(r.app->model_mut().videos, [](const Video& v) { return v.channel_id == "ch_b"; });
         r.run(AppAction::OpenChannel{"ch_b"});
         ASSERT_TRUE(world.probe.send(Failed{Failed::Request::Channel, "ch_b", kRefused}));
         r.loop.run_frame();
       }},
      {"answers-search-failed.png",
       [](Rooted& r, World& world) {
         r.app->search_text()->publish("cats");
         r.run(AppAction::Search{});
         ASSERT_TRUE(world.probe.send(
             Failed{Failed::Request::Search, "cats", BackendError{"could not connect", BackendFailure::Network}}));
         r.loop.run_frame();
       }},
  };
  for (const Still& still : stills) {
    SCOPED_TRACE(still.file);
    World world;
    Rooted r(world, with_model(world.live(), small_model()), still.width, 860);
    still.reach(r, world);
    r.loop.request_frame();
    r.loop.run_frame();
    const vesk_ui::RgbaImage image = write_still(r.loop.scene(), still.width, 860, dir.path(), still.file);
    EXPECT_FALSE(is_one_colour(image));
  }
  // The offline sample beside the demo clip: another video's player names the one that plays it.
  World world;
  Rooted r(world, apply_play_demo_preset(world.offline_with(sample_catalogue())), 1280, 860);
  r.run(AppAction::OpenVideo{"vid_sourdough"});
  EXPECT_FALSE(is_one_colour(write_still(r.loop.scene(), 1280, 860, dir.path(), "answers-watch-beside-demo.png")));
}

}  // namespace
}  // namespace orba_test
