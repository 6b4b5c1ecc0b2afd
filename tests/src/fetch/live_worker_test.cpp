// The fetch worker on the real live backend, yt-dlp missing, against a loopback server: what one
// page asks of the site, and a site that accepts and never answers.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/backend/live.h"
#include "src/fetch/worker.h"
#include "tests/quarnet/client/client_fixture.h"
#include "tests/src/backend/replies.h"
#include "tests/support/manual_sleeper.h"
#include "tests/support/worker_events.h"

namespace {

using namespace std::chrono_literals;
using orba::FetchRequest;
using orba::WorkerEvent;
using orba_test::ScriptedReply;
using Ev = WorkerEvent;

// One line per event, with what tells it apart: ids rather than whole records.
std::string line(const WorkerEvent& e) { return orba_test::describe(e, orba_test::Records::Ids); }

// A worker on the real live backend at the fixture's server, yt-dlp missing, no stream probe.
struct LiveWorker {
  quarnet_test::ClientFixture client;  // the loopback server and an in-memory client cache
  int live_builds = 0;
  std::shared_ptr<orba_test::ManualSleeper> clock = std::make_shared<orba_test::ManualSleeper>();

  LiveWorker() { client.serve_basics(); }

  orba::FetchWorkerDeps deps() {
    orba::FetchWorkerDeps d;
    d.origins = orba::Origins::all_at(client.server.origin());
    d.make_ytdlp = [](const orba::Origins&, std::stop_token) -> orba::BackendResult<std::unique_ptr<orba::Backend>> {
      return std::unexpected(orba::BackendError{"not installed"});
    };
    d.make_live = [this, stop = stop_.get_token()](const orba::Origins& origins)
        -> orba::BackendResult<std::unique_ptr<orba::LiveCatalogue>> {
      ++live_builds;
      static const orba::NullBotguard null_provider;
      auto built = orba::live_backend_new(null_provider, origins, client.storage, stop);
      if (!built) return std::unexpected(built.error());
      return std::unique_ptr<orba::LiveCatalogue>(std::move(*built));
    };
    d.probe = [](std::string_view) -> orba::ProbeResult { return std::unexpected(orba::ProbeMiss{}); };
    d.deadline_clock = clock;
    d.stop = stop_.get_token();
    return d;
  }

  // Runs the worker to its end on this thread over `requests`; its events, one line each.
  std::vector<std::string> run(std::vector<FetchRequest> requests) {
    auto [req_tx, req_rx] = vesk::bounded<FetchRequest>(orba::kFetchRequestCapacity);
    auto [ev_tx, ev_rx] = vesk::bounded<WorkerEvent>(orba::kWorkerEventCapacity);
    for (auto& r : requests) EXPECT_TRUE(req_tx.try_send(std::move(r)));
    { auto closing = std::move(req_tx); }
    orba::run_fetch_worker(std::move(ev_tx), std::move(req_rx), deps());
    std::vector<std::string> out;
    while (auto e = ev_rx.try_recv()) out.push_back(line(*e));
    return out;
  }

  std::stop_source stop_;
};

const std::vector<std::string> kStartLines = {
    "Note yt-dlp unavailable (not installed); falling back to quarnet",
    "Note live backend ready (fallback): no_botguard (metadata only)",
    "Status connecting…",
};

std::vector<std::string> after_start(std::vector<std::string> lines) {
  lines.insert(lines.begin(), kStartLines.begin(), kStartLines.end());
  return lines;
}

// Without yt-dlp the live backend answers both the primary query of a page and its extras: a
// typed search sends one search request, an opened video one request for its page (and one
// for its comments), and one live backend does it all, with the events of two.
TEST(LiveWorker, OnePageAsksEachThingOnce) {
  LiveWorker w;
  w.client.server.route("/youtubei/v1/search", ScriptedReply::json(live_replies::search_reply()));
  w.client.server.route_sequence("/youtubei/v1/next", {ScriptedReply::json(live_replies::watch_reply(true)),
                                                       ScriptedReply::json(live_replies::comments_reply(2))});
  const auto got = w.run({FetchRequest::Search{"cats"}, FetchRequest::VideoPage{"v1"}});
  EXPECT_EQ(got, after_start({
                     "Status live (quarnet) live",
                     "SearchResults cats [\"v1\", \"v2\"] [\"PL1\"] [\"UC2\"]",
                     "Status live (quarnet) live",
                     "VideoPage v1 [\"r1\"]",
                     "Comments v1 2",
                 }));
  EXPECT_EQ(w.client.server.requests_to("/youtubei/v1/search").size(), 1u);
  const auto next = w.client.server.requests_to("/youtubei/v1/next");
  ASSERT_EQ(next.size(), 2u);
  EXPECT_NE(next[0].body.find(R"("video_id":"v1")"), std::string::npos) << next[0].body;
  EXPECT_NE(next[1].body.find(R"("continuation":"CTOKEN")"), std::string::npos) << next[1].body;
  EXPECT_EQ(w.live_builds, 1);
}

// Each page asks anew: the same search typed twice is sent twice.
TEST(LiveWorker, AnswersAreKeptForOnePageOnly) {
  LiveWorker w;
  w.client.server.route("/youtubei/v1/search", ScriptedReply::json(live_replies::search_reply()));
  const auto got = w.run({FetchRequest::Search{"cats"}, FetchRequest::Search{"cats"}});
  EXPECT_EQ(got.size(), kStartLines.size() + 4);
  EXPECT_EQ(w.client.server.requests_to("/youtubei/v1/search").size(), 2u);
}

// A site that accepts and never answers: each page fails once its time limit (long: the
// default, on a clock the test moves) has passed, with its own failure, and the pages queued
// behind it each fail the same way; a video page's end lets the stream request behind it run,
// which, with no stream to be had, ends in the stream's own failure. Nothing is asked again
// after the limit.
TEST(LiveWorker, ASilentSiteFailsEachPageAtItsTimeLimit) {
  LiveWorker w;
  ScriptedReply stall;
  stall.stall = true;
  for (const char* path : {"/youtubei/v1/browse", "/youtubei/v1/search", "/youtubei/v1/next"})
    w.client.server.route(path, stall);
  auto deps = w.deps();
  ASSERT_EQ(deps.catalogue_limit, orba::kCatalogueLimit);
  auto [req_tx, req_rx] = vesk::bounded<FetchRequest>(orba::kFetchRequestCapacity);
  auto [ev_tx, ev_rx] = vesk::bounded<WorkerEvent>(orba::kWorkerEventCapacity);
  for (FetchRequest r : {FetchRequest{FetchRequest::HomeFeed{}}, FetchRequest{FetchRequest::Search{"cats"}},
                         FetchRequest{FetchRequest::VideoPage{"v1"}}, FetchRequest{FetchRequest::Stream{"v1"}}})
    ASSERT_TRUE(req_tx.try_send(std::move(r)));
  std::thread worker([tx = std::move(ev_tx), rx = std::move(req_rx), d = std::move(deps)]() mutable {
    orba::run_fetch_worker(std::move(tx), std::move(rx), std::move(d));
  });
  std::vector<std::string> got;
  // Events until `last` has come (at most a bound far above what the worker needs).
  const auto until = [&](const std::string& last) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
      if (auto e = ev_rx.recv_timeout(100ms)) {
        got.push_back(line(*e));
        if (got.back() == last) return true;
      }
    }
    return false;
  };
  // Each page: its request reaches the server and stalls there while its limit is pending;
  // then the clock passes the limit.
  const auto stalled_then_limit = [&](const char* path) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (w.client.server.requests_to(path).empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(w.client.server.requests_to(path).size(), 1u) << path;
    ASSERT_TRUE(w.clock->waiting(1, 20s));
    w.clock->advance(orba::kCatalogueLimit);
  };

  const std::string late = std::string(orba::kNoAnswerInTime);
  stalled_then_limit("/youtubei/v1/browse");
  EXPECT_TRUE(until("Status offline — no live data"));
  stalled_then_limit("/youtubei/v1/search");
  EXPECT_TRUE(until("Failed search cats: search: " + late + " (network)"));
  stalled_then_limit("/youtubei/v1/next");
  EXPECT_TRUE(until("Note could not resolve a playable stream (no Invidious instance served bytes, and no direct "
                    "URL was available)"));
  { auto closing = std::move(req_tx); }
  worker.join();
  while (auto e = ev_rx.try_recv()) got.push_back(line(*e));

  std::vector<std::string> want = {"Note live Trending: trending: " + late};
  for (std::string_view topic : orba::popular_topics())
    want.push_back("Note popular seed \"" + std::string(topic) + "\": popular_search \"" + std::string(topic) +
                   "\": " + late);
  const std::vector<std::string> rest = {
      "Failed home feed: trending: " + late + " (network)",
      "Status offline — no live data",
      "Note live Search(\"cats\"): search: " + late,
      "Note search enrich: search_items: " + late,
      "Failed search cats: search: " + late + " (network)",
      "Note live Related(\"v1\"): related: " + late,
      "Note live Video(\"v1\"): video: " + late,
      "Note comments: comments details v1: " + late,
      "Note could not resolve a playable stream (no Invidious instance served bytes, and no direct URL was available)",
      "Failed stream v1: no Invidious instance was tried; not installed (other)",
  };
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, after_start(want));
  // One request of each page reached the server; none after its limit.
  EXPECT_EQ(w.client.server.requests_to("/youtubei/v1/browse").size(), 1u);
  EXPECT_EQ(w.client.server.requests_to("/youtubei/v1/search").size(), 1u);
  EXPECT_EQ(w.client.server.requests_to("/youtubei/v1/next").size(), 1u);
}

}  // namespace
