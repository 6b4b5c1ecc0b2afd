// A stream that fails as it plays, in a real frame loop around the live root whose worker the
// test plays, with the real GStreamer engine and every stream on a loopback server: a redirect
// loop, a server that never answers and a closed port each read as their own cause, in the look
// of a failed lookup (title, reason and detail, "Try again"), and nothing offers to play.
// "Try again" looks for the stream anew; the stream found then plays. Stills of the watch page
// with each failure, at the narrowest window and at full width, go to ORBA_STILLS_DIR.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "src/app/playback.h"
#include "src/fetch/worker.h"
#include "src/model/display.h"
#include "src/screens/kit.h"
#include "src/screens/watch.h"
#include "src/widgets/player_host.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/closed_port.h"
#include "tests/support/loopback_server.h"
#include "tests/support/paths.h"
#include "tests/support/screens/still_writer.h"
#include "tests/support/screens/tree_inspector.h"
#include "tests/vesk/media/test_clips.h"
#include "vesk/media/engine.h"

namespace orba_test {
namespace {

using namespace orba;
using namespace std::chrono_literals;

std::vector<std::string> note_texts(vesk_ui::Widget& root) {
  vesk_ui::Widget* note = find_widget(root, kPlayerNoteId);
  return note ? texts(*note) : std::vector<std::string>{};
}

bool note_says(vesk_ui::Widget& root, std::string_view first) {
  const std::vector<std::string> note = note_texts(root);
  return !note.empty() && note.front() == first;
}

// Frames until `done`, the application's clock moving with each (a held answer has its time).
bool frames_until(Rooted& r, World& world, const std::function<bool()>& done) {
  return orba_test::frames_until(r, done, [&world] { world.clock.advance(50ms); });
}

// The live application over this world with the real engine, its server's time limit one second.
OrbaApp live_with_real_engine(World& world) {
  AppServices s = world.services();
  s.media_engine = [] {
    vesk::media::MediaEngine engine;
    engine.set_answer_limit(1s);
    return engine;
  };
  return with_model(launch_live_app(OrbaApp::create(std::move(s))), small_model());
}

// Presses the page's "Try again" chip as the pointer does.
void press_try_again(Rooted& r) {
  vesk_ui::Widget* chip = find_widget(*r.app, kTryAgainId);
  ASSERT_NE(chip, nullptr) << "no Try again";
  const vesk_ui::Point p = chip->bounds().center();
  r.send(move_to(p.x, p.y));
  r.send(press_at(p.x, p.y));
  r.send(release_at(p.x, p.y));
}

class PlaybackFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sound device: the streams play without sound, and the page says so.
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    setenv("ALSA_CONFIG_PATH", "/nonexistent/alsa.conf", 1);
    auto clip = make_clip({ClipKind::WebmVp8, 4, 320, 180, 25, 50});
    ASSERT_TRUE(clip) << clip.error();
    server.route("/clip.webm", ScriptedReply::text(std::string(clip->begin(), clip->end())));
    // Each answer sends the request on to the next address, for ever.
    server.route_handler("/loop", [](const RecordedRequest& request) {
      const auto at = request.target.find('=');
      const int hop = at == std::string::npos ? 0 : std::stoi(request.target.substr(at + 1));
      return ScriptedReply::redirect(302, "/loop?hop=" + std::to_string(hop + 1));
    });
    ScriptedReply silent;
    silent.stall = true;
    server.route("/silent", silent);
  }

  struct Fault {
    std::string name;
    std::string url;
    std::string_view words;
    std::string_view detail;  // in the detail
  };
  std::vector<Fault> faults() const {
    return {
        {"redirect-loop", server.url("/loop"), vesk::media::kTooManyRedirects, ""},
        {"silent-server", server.url("/silent"), vesk::media::kNoAnswerInTime, "no answer within 1 s"},
        {"closed-port", "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1.webm",
         vesk::media::kConnectionRefused, "Connection refused"},
    };
  }

  // The watch page of v1 whose stream, found at `url`, has failed as it played.
  void reach_failure(Rooted& r, World& world, const std::string& url) {
    r.run(AppAction::OpenVideo{"v1"});
    world.probe.take_requests();
    ASSERT_TRUE(world.probe.send(WorkerEvent::Stream{"v1", url, "720p", true}));
    ASSERT_TRUE(frames_until(r, world, [&] { return note_says(*r.app, kNoStreamTitle); }))
        << "no failure shown; the note says: " << (note_texts(*r.app).empty() ? "nothing" : note_texts(*r.app)[0]);
  }

  // v1's lookup fails: the page says so, and neither a control nor a key plays anything.
  static void no_stream_found_offers_nothing(Rooted& r, World& world) {
    const vesk::media::SharedPlayer& player = r.app->playback().player();
    ASSERT_TRUE(world.probe.send(WorkerEvent::Failed{WorkerEvent::Failed::Request::Stream, "v1",
                                                     BackendError{"no stream", BackendFailure::Other}}));
    r.loop.run_frame();
    ASSERT_TRUE(note_says(*r.app, kNoStreamTitle));
    EXPECT_FALSE(player->borrow()->can_play());
    EXPECT_FALSE(r.app->controls().play_pause_control());
    r.run(AppAction::TogglePlayback{});
    EXPECT_FALSE(player->borrow()->is_playing());
  }

  LoopbackServer server;
};

TEST_F(PlaybackFailures, EachReadsAsItsCauseWithTryAgainAndNothingThatPlays) {
  for (const Fault& fault : faults()) {
    SCOPED_TRACE(fault.name);
    World world;
    Rooted r(world, live_with_real_engine(world));
    reach_failure(r, world, fault.url);
    const vesk::media::SharedPlayer& player = r.app->playback().player();

    // The look of a failed lookup: the title, what failed and its detail, "Try again".
    const std::string reason = playback_failure_text(fault.words, player->borrow()->error_detail());
    EXPECT_EQ(note_texts(*r.app), (std::vector<std::string>{std::string(kNoStreamTitle), reason, "Try again"}));
    EXPECT_NE(player->borrow()->error_detail().find(fault.detail), std::string::npos) << reason;
    EXPECT_EQ(reason.find("HTTP"), std::string::npos) << "no HTTP status was received: " << reason;
    EXPECT_EQ(reason.find("decoded"), std::string::npos) << reason;

    // Nothing offers to play: no play-pause control is bound, the action and the keys do nothing.
    EXPECT_FALSE(player->borrow()->can_play());
    EXPECT_FALSE(r.app->controls().play_pause_control());
    for (const auto& binding : r.app->control_action_bindings()) EXPECT_NE(binding.name, "orba.watch.play-pause");
    r.run(AppAction::TogglePlayback{});
    r.send(key(vesk_ui::NamedKey::MediaPlayPause));
    EXPECT_FALSE(player->borrow()->is_playing());
    EXPECT_TRUE(note_says(*r.app, kNoStreamTitle));

    // "Try again" looks for the stream anew, and the one found plays.
    press_try_again(r);
    std::vector<FetchRequest> asked = world.probe.take_requests();
    EXPECT_TRUE(std::ranges::any_of(asked, [](const FetchRequest& q) {
      const auto* stream = std::get_if<FetchRequest::Stream>(&q.value);
      return stream && stream->video_id == "v1";
    })) << "the stream was not looked for again";
    EXPECT_EQ(note_texts(*r.app), std::vector<std::string>{std::string(kFindingStream)});
    ASSERT_TRUE(world.probe.send(WorkerEvent::Stream{"v1", server.url("/clip.webm"), "720p", true}));
    ASSERT_TRUE(frames_until(r, world, [&] { return player->borrow()->engine()->current_picture() != nullptr; }));
    EXPECT_TRUE(note_texts(*r.app).empty());
    EXPECT_TRUE(player->borrow()->can_play());
    EXPECT_TRUE(r.app->controls().play_pause_control());
    EXPECT_TRUE(player->borrow()->is_playing());

    // Without a sound output the page says once that videos play without sound.
    EXPECT_EQ(std::ranges::count(r.app->model().notices, std::string(vesk::media::kNoSoundOutput)), 1);
  }
}

// The detail holds what the stream's server sent (its reason phrase): text that would turn the
// line round is isolated from the words before it, after it is cut.
TEST(PlaybackFailureText, TheServersWordsAreIsolated) {
  const std::string head = "The stream's server refused it. Details: ";
  EXPECT_EQ(playback_failure_text(vesk::media::kStreamRefused, "Forbidden, HTTP 403"), head + "Forbidden, HTTP 403");
  EXPECT_EQ(playback_failure_text(vesk::media::kStreamRefused, "\u202EForbidden, HTTP 403"),
            head + "\u200E\u2068\u202EForbidden, HTTP 403\u202C\u2069");
  const std::string long_detail = "\u202E" + std::string(400, 'x');
  const std::string cut = playback_failure_text(vesk::media::kStreamRefused, long_detail);
  EXPECT_TRUE(cut.ends_with("x\u2026\u202C\u2069")) << cut;
}

// While the stream is looked for, and when none was found, nothing offers to play either.
TEST_F(PlaybackFailures, NoPlayControlWithoutAStream) {
  World world;
  Rooted r(world, live_with_real_engine(world));
  r.run(AppAction::OpenVideo{"v1"});
  ASSERT_EQ(note_texts(*r.app), std::vector<std::string>{std::string(kFindingStream)});
  const vesk::media::SharedPlayer& player = r.app->playback().player();
  EXPECT_FALSE(player->borrow()->can_play());
  EXPECT_FALSE(r.app->controls().play_pause_control());

  no_stream_found_offers_nothing(r, world);
}

// A video played, left and come back to asks for its stream anew: the stream held from before
// is not offered under "Finding a stream…", nor under the failure of the new lookup.
TEST_F(PlaybackFailures, NoOldStreamUnderTheLookupOfAVideoComeBackTo) {
  World world;
  Rooted r(world, live_with_real_engine(world));
  const vesk::media::SharedPlayer& player = r.app->playback().player();
  r.run(AppAction::OpenVideo{"v1"});
  ASSERT_TRUE(world.probe.send(WorkerEvent::Stream{"v1", server.url("/clip.webm"), "720p", true}));
  ASSERT_TRUE(frames_until(r, world, [&] { return player->borrow()->can_play() && note_texts(*r.app).empty(); }));

  r.run(AppAction::Navigate{Route{Route::Home{}}});
  r.run(AppAction::GoBack{});
  ASSERT_EQ(r.app->model().route, Route{Route::Watch{"v1"}});
  ASSERT_EQ(note_texts(*r.app), std::vector<std::string>{std::string(kFindingStream)});
  EXPECT_FALSE(player->borrow()->can_play());
  EXPECT_FALSE(r.app->controls().play_pause_control());

  no_stream_found_offers_nothing(r, world);
}

// The watch page with each failure, a failed lookup among them, at the narrowest window and at
// full width: the note wraps inside the player and "Try again" shows whole.
TEST_F(PlaybackFailures, Stills) {
  TempDir dir;
  auto clip = make_clip({ClipKind::WebmVp8, 4, 320, 180, 25, 50});
  ASSERT_TRUE(clip) << clip.error();
  std::vector<Fault> shown = faults();
  shown.push_back({"no-stream", "", "", ""});
  shown.push_back({"after-a-picture", "", "", ""});
  for (const float width : {480.0f, 1280.0f}) {
    for (const Fault& fault : shown) {
      SCOPED_TRACE(fault.name + " at " + std::to_string(static_cast<int>(width)));
      World world;
      Rooted r(world, live_with_real_engine(world), width, 800);
      if (fault.name == "after-a-picture") {
        // The stream's server goes away after the first pictures; a seek needs more of it.
        LoopbackServer going;
        ScriptedReply cut = ScriptedReply::text(std::string(clip->begin(), clip->end()));
        cut.cut_after = clip->size() / 4;
        going.route("/clip.webm", cut);
        r.run(AppAction::OpenVideo{"v1"});
        ASSERT_TRUE(world.probe.send(WorkerEvent::Stream{"v1", going.url("/clip.webm"), "720p", true}));
        const vesk::media::SharedPlayer& player = r.app->playback().player();
        ASSERT_TRUE(frames_until(r, world, [&] { return player->borrow()->engine()->current_picture() != nullptr; }));
        going.stop();
        r.run(AppAction::Seek{0.9});
        ASSERT_TRUE(frames_until(r, world, [&] { return note_says(*r.app, kNoStreamTitle); }));
      } else if (fault.url.empty()) {
        r.run(AppAction::OpenVideo{"v1"});
        const BackendError why{"the Invidious instances refused it (HTTP 403 Forbidden); yt-dlp failed: ERROR: "
                               "[youtube] v1: Sign in to confirm your age. This video may be inappropriate for some "
                               "users.",
                               BackendFailure::YtDlp};
        ASSERT_TRUE(world.probe.send(WorkerEvent::Failed{WorkerEvent::Failed::Request::Stream, "v1", why}));
        r.loop.run_frame();
      } else {
        reach_failure(r, world, fault.url);
      }
      r.loop.request_frame();
      r.loop.run_frame();
      vesk_ui::Widget* note = find_widget(*r.app, kPlayerNoteId);
      vesk_ui::Widget* chip = find_widget(*r.app, kTryAgainId);
      vesk_ui::Widget* surface = find_widget(*r.app, PlayerHost::kWidgetId);
      ASSERT_TRUE(note && chip && surface);
      // Inside the player, whole.
      EXPECT_GE(note->bounds().x0, surface->bounds().x0);
      EXPECT_LE(note->bounds().x1, surface->bounds().x1);
      EXPECT_LE(note->bounds().y1, surface->bounds().y1);
      EXPECT_GE(chip->bounds().x0, note->bounds().x0);
      EXPECT_LE(chip->bounds().x1, note->bounds().x1);
      const auto w = static_cast<std::uint32_t>(width);
      const std::string file = "playback-failure-" + fault.name + "-" + std::to_string(w) + ".png";
      EXPECT_FALSE(is_one_colour(write_still(r.loop.scene(), w, 800, dir.path(), file)));
    }
  }
}

}  // namespace
}  // namespace orba_test
