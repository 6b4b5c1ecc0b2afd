// The application with the real "orba-fetch" worker: a fake yt-dlp first on PATH and every
// origin on a loopback server. A search's rows arrive over some frames; dropping the
// application ends the worker within the bound, also when the worker is blocked on a full
// event queue or waiting for a yt-dlp that hangs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/automerge/document.h"
#include "src/app/app.h"
#include "src/fetch/worker.h"
#include "src/backend/ytdlp.h"
#include "src/model/lookup.h"
#include "tests/src/app/app_fixture.h"
#include "tests/src/app/real_worker.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/loopback_server.h"
#include "vesk/core/exit_flag.h"

namespace orba {
namespace {

using namespace std::chrono_literals;

constexpr char kSearchReply[] = R"({"entries": [
  {"id": "aaaaaaaaaaa", "title": "First cat", "channel": "Cats", "channel_id": "UCcats", "duration": 61},
  {"id": "bbbbbbbbbbb", "title": "Second cat", "channel": "Cats", "channel_id": "UCcats", "duration": 62}
]})";

using orba_test::RealWorker;

// Runs frames until `done` answers true (or ten seconds pass).
template <class Done>
bool frames_until(OrbaApp& app, automerge::AutoCommit& doc, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    orba_test::frame(app, &doc);
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(RealFetchWorker, ASearchsRowsArriveAfterSomeFrames) {
  RealWorker w;
  w.ytdlp.set_reply({.out = kSearchReply});
  automerge::AutoCommit doc;
  OrbaApp app = OrbaApp::create(w.services());
  app.model_mut().search_query = "cats";
  app.navigate(Route::Search{"cats"});
  app.submit_request(FetchRequest::Search{"cats"});
  ASSERT_TRUE(frames_until(app, doc, [&] { return app.model().results_query == "cats"; }));
  EXPECT_EQ(app.model().result_video_ids, (std::vector<std::string>{"aaaaaaaaaaa", "bbbbbbbbbbb"}));
  EXPECT_EQ(find_video(app.model(), "aaaaaaaaaaa")->title, "First cat");
  EXPECT_TRUE(find_channel(app.model(), "UCcats"));
  EXPECT_FALSE(app.model().search_error);
}

// What the user waits for goes first: the stream of a video opened from Home is looked up
// before the other runs of its page (the channel's uploads, the video's details) and after
// none of them. Every run of yt-dlp is held here, so only one run of the page can start; the
// lookup is that one. (Home's trending run, held too, ends as the user leaves Home.)
TEST(RealFetchWorker, AnOpenedVideosStreamIsLookedUpFirst) {
  RealWorker w;
  w.ytdlp.set_reply({.held = true});
  automerge::AutoCommit doc;
  OrbaApp app = launch_live_app(OrbaApp::create(w.services()));
  app.model_mut().videos.push_back(orba_test::make_video("vvvvvvvvvvv", "UCnotyetknown"));
  ASSERT_TRUE(frames_until(app, doc, [&] { return w.ytdlp.calls().size() == 2; })) << "--version, then Home's trending";

  app.open_video("vvvvvvvvvvv");
  // A run is logged as it starts, its arguments written one by one: the page's first run has
  // been logged once its last argument, the address it is asked for, is.
  const auto page_ran = [&] {
    const auto calls = w.ytdlp.calls();
    return calls.size() == 3 && !calls.back().empty() && calls.back().back().starts_with("http");
  };
  ASSERT_TRUE(frames_until(app, doc, page_ran)) << "nothing of the page ran";
  const std::vector<std::string> first = w.ytdlp.calls().back();
  EXPECT_NE(std::ranges::find(first, std::string(kYtDlpFormatSelector)), first.end())
      << "the page's first run is not the stream's lookup but the one for " << first.back();
}

TEST(RealFetchWorker, DroppingTheAppEndsAWorkerBlockedOnAFullEventQueue) {
  RealWorker w;
  OrbaApp app = OrbaApp::create(w.services());
  // Every enrichment request answers three events (the 404s become an empty segment list and
  // two notes); nobody drains them, so the worker blocks once 128 are waiting.
  auto waiting_reaches = [&](std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (app.fetch_channel()->events.len() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    return app.fetch_channel()->events.len() >= n;
  };
  for (int wave = 0; wave < 3; ++wave) {
    for (int i = 0; i < 20; ++i) app.submit_request(FetchRequest::Enrich{"v" + std::to_string(wave * 20 + i)});
    ASSERT_TRUE(waiting_reaches(std::min<std::size_t>(kWorkerEventCapacity, 60 * (wave + 1))));
  }
  EXPECT_TRUE(app.model().notices.empty()) << "no request was refused";
  const auto start = std::chrono::steady_clock::now();
  { OrbaApp dropped = std::move(app); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kFetchJoinBound);
  EXPECT_FALSE(vesk::detached_thread_exists());
}

TEST(RealFetchWorker, DroppingTheAppEndsAWorkerWaitingForAHangingYtDlp) {
  RealWorker w;
  w.ytdlp.set_reply({.sleep_seconds = 60});
  OrbaApp app = OrbaApp::create(w.services());
  app.submit_request(FetchRequest::Search{"cats"});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (w.ytdlp.calls().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(w.ytdlp.calls().size(), 2u) << "--version, then the search";
  const auto start = std::chrono::steady_clock::now();
  { OrbaApp dropped = std::move(app); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kFetchJoinBound);
  EXPECT_FALSE(vesk::detached_thread_exists());
}

}  // namespace
}  // namespace orba
