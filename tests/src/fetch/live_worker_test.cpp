// The fetch worker on the real live backend, yt-dlp missing unless a case says otherwise,
// against a loopback server: what one page asks of the site, a site that accepts and never
// answers, and a page the user leaves while its request waits; and the pages of the live
// backend itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/backend/live.h"
#include "src/backend/ytdlp.h"
#include "src/fetch/worker.h"
#include "tests/quarnet/client/client_fixture.h"
#include "tests/src/backend/replies.h"
#include "tests/support/fake_ytdlp.h"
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

// A worker on the real live backend at the fixture's server, yt-dlp missing (or the fake one
// at `ytdlp`), no stream probe.
struct LiveWorker {
  quarnet_test::ClientFixture client;  // the loopback server and an in-memory client cache
  int live_builds = 0;
  std::shared_ptr<orba_test::ManualSleeper> clock = std::make_shared<orba_test::ManualSleeper>();
  // The waits between the catalogue client's attempts; real sleeping when none.
  std::shared_ptr<orba_test::ManualSleeper> retries;
  std::optional<std::string> ytdlp;  // the program of a working yt-dlp

  LiveWorker() { client.serve_basics(); }

  orba::FetchWorkerDeps deps() {
    orba::FetchWorkerDeps d;
    d.origins = orba::Origins::all_at(client.server.origin());
    d.make_ytdlp = [this](const orba::Origins& origins,
                          std::stop_token stop) -> orba::BackendResult<std::unique_ptr<orba::Backend>> {
      if (!ytdlp) return std::unexpected(orba::BackendError{"not installed"});
      orba::YtDlpOptions options;
      options.program = *ytdlp;
      options.origins = origins;
      options.stop = std::move(stop);
      auto built = orba::YtDlpBackend::create(std::move(options));
      if (!built) return std::unexpected(built.error());
      return std::unique_ptr<orba::Backend>(std::move(*built));
    };
    d.make_live = [this, stop = stop_.get_token()](const orba::Origins& origins)
        -> orba::BackendResult<std::unique_ptr<orba::LiveCatalogue>> {
      ++live_builds;
      static const orba::NullBotguard null_provider;
      auto built = orba::live_backend_new(null_provider, origins, client.storage, stop, retries);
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
  EXPECT_TRUE(until("Note comments: comments details v1: " + late));
  { auto closing = std::move(req_tx); }
  worker.join();
  while (auto e = ev_rx.try_recv()) got.push_back(line(*e));

  // The stream, asked last, goes first. The home feed's trending found no answer in time: the
  // popular feed is not composed from a network that did not answer.
  const std::vector<std::string> want = {
      "Note could not resolve a playable stream (no Invidious instance served bytes, and no direct URL was available)",
      "Failed stream v1: no Invidious instance was tried; not installed (other)",
      "Note live Trending: trending: " + late,
      "Failed home feed: trending: " + late + " (network)",
      "Status offline — no live data",
      "Note live Search(\"cats\"): search: " + late,
      "Note search enrich: search_items: " + late,
      "Failed search cats: search: " + late + " (network)",
      "Status network unreachable",
      "Note live Related(\"v1\"): related: " + late,
      "Note live Video(\"v1\"): video: " + late,
      "Note comments: comments details v1: " + late,
  };
  EXPECT_EQ(got, after_start(want));
  // One request of each page reached the server; none after its limit.
  EXPECT_EQ(w.client.server.requests_to("/youtubei/v1/browse").size(), 1u);
  EXPECT_EQ(w.client.server.requests_to("/youtubei/v1/search").size(), 1u);
  EXPECT_EQ(w.client.server.requests_to("/youtubei/v1/next").size(), 1u);
}

// With yt-dlp the live backend is built on first need, in the middle of a request: it joins
// that request's page, so its query ends at the request's time limit like the others.
TEST(LiveWorker, ALiveBackendBuiltDuringARequestJoinsItsPage) {
  orba_test::FakeYtDlp fake;
  fake.set_reply(orba_test::FakeReply{.out = R"({"entries": [{"id": "y1", "title": "From yt-dlp"}]})"});
  LiveWorker w;
  w.ytdlp = fake.program();
  ScriptedReply stall;
  stall.stall = true;
  w.client.server.route("/youtubei/v1/search", stall);
  auto [req_tx, req_rx] = vesk::bounded<FetchRequest>(orba::kFetchRequestCapacity);
  auto [ev_tx, ev_rx] = vesk::bounded<WorkerEvent>(orba::kWorkerEventCapacity);
  ASSERT_TRUE(req_tx.try_send(FetchRequest::Search{"cats"}));
  { auto closing = std::move(req_tx); }
  std::thread worker([tx = std::move(ev_tx), rx = std::move(req_rx), d = w.deps()]() mutable {
    orba::run_fetch_worker(std::move(tx), std::move(rx), std::move(d));
  });

  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (w.client.server.count("/youtubei/v1/search") == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(w.clock->waiting(1, 20s));
  w.clock->advance(orba::kCatalogueLimit);
  std::vector<std::string> got;
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto e = ev_rx.recv_timeout(100ms)) {
      got.push_back(line(*e));
      if (got.back().starts_with("SearchResults")) break;
    }
  }
  w.stop_.request_stop();  // a query still waiting ends now
  worker.join();
  EXPECT_EQ(w.live_builds, 1);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "SearchResults cats [\"y1\"] [] []") << testing::PrintToString(got);
  EXPECT_NE(std::ranges::find(got, "Note search enrich: search_items: " + std::string(orba::kNoAnswerInTime)), got.end())
      << testing::PrintToString(got);
}

// A request whose page the user has left: it ends at its next wait, whatever that wait is, and
// one left before its turn is skipped; each is answered `Stopped` and with nothing that would
// read as its page's answer (no failure, no results), and the request asked after them runs at
// once. The time limit never passes.
TEST(LiveWorker, ARequestWhosePageWasLeftEndsAtItsNextWait) {
  const std::string search = "/youtubei/v1/search";
  // The site answers every search but the one for "cats", which gets `reply`.
  const auto cats_get = [search](LiveWorker& w, const ScriptedReply& reply) {
    w.client.server.route_handler(search, [reply](const orba_test::RecordedRequest& r) {
      return r.body.find("cats") != std::string::npos ? reply : ScriptedReply::json(live_replies::search_reply());
    });
  };
  const struct Case {
    std::string name;
    std::function<void(LiveWorker&, orba_test::FakeYtDlp&)> setup;
    std::function<bool(LiveWorker&, orba_test::FakeYtDlp&)> waiting;  // the search for "cats" waits
  } cases[] = {
      {"a transfer the site never answers",
       [&](LiveWorker& w, orba_test::FakeYtDlp&) {
         ScriptedReply stall;
         stall.stall = true;
         cats_get(w, stall);
       },
       [&](LiveWorker& w, orba_test::FakeYtDlp&) { return w.client.server.count(search) == 1; }},
      {"the wait between the attempts of a refusing site",
       [&](LiveWorker& w, orba_test::FakeYtDlp&) {
         w.retries = std::make_shared<orba_test::ManualSleeper>();
         cats_get(w, ScriptedReply::text("busy", 503));
       },
       [](LiveWorker& w, orba_test::FakeYtDlp&) { return w.retries->waiting(1, 0ms); }},
      {"a yt-dlp run",
       [&](LiveWorker& w, orba_test::FakeYtDlp& fake) {
         w.ytdlp = fake.program();
         fake.set_reply_for_run(1, orba_test::FakeReply{.held = true});
         fake.set_reply(orba_test::FakeReply{.out = R"({"entries": [{"id": "y1", "title": "From yt-dlp"}]})"});
         w.client.server.route(search, ScriptedReply::json(live_replies::search_reply()));
       },
       [](LiveWorker&, orba_test::FakeYtDlp& fake) { return fake.replied_runs() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orba_test::FakeYtDlp fake;
    LiveWorker w;
    c.setup(w, fake);
    std::stop_source cats_left;
    std::stop_source birds_left;
    birds_left.request_stop();
    FetchRequest cats = FetchRequest::Search{"cats"};
    cats.left = cats_left.get_token();
    FetchRequest birds = FetchRequest::Search{"birds"};
    birds.left = birds_left.get_token();
    auto [req_tx, req_rx] = vesk::bounded<FetchRequest>(orba::kFetchRequestCapacity);
    auto [ev_tx, ev_rx] = vesk::bounded<WorkerEvent>(orba::kWorkerEventCapacity);
    for (FetchRequest& r : std::vector<FetchRequest>{cats, birds, FetchRequest::Search{"dogs"}})
      ASSERT_TRUE(req_tx.try_send(std::move(r)));
    { auto closing = std::move(req_tx); }
    std::thread worker([tx = std::move(ev_tx), rx = std::move(req_rx), d = w.deps()]() mutable {
      orba::run_fetch_worker(std::move(tx), std::move(rx), std::move(d));
    });

    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!c.waiting(w, fake) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(c.waiting(w, fake));
    cats_left.request_stop();
    // What the pages are told (notes aside), until the search asked next has its answer.
    std::vector<std::string> told;
    while (std::chrono::steady_clock::now() < give_up) {
      auto e = ev_rx.recv_timeout(100ms);
      if (!e) continue;
      const std::string got = line(*e);
      if (got.starts_with("Note ") || got.starts_with("Status ")) continue;
      told.push_back(got);
      if (got.starts_with("SearchResults dogs")) break;
    }
    w.stop_.request_stop();  // a worker still held ends now
    worker.join();
    fake.release();
    EXPECT_EQ(told.size(), 3u) << testing::PrintToString(told);
    if (told.size() == 3) {
      EXPECT_EQ(told[0], "Stopped search cats");
      EXPECT_EQ(told[1], "Stopped search birds");
      EXPECT_TRUE(told[2].starts_with("SearchResults dogs [")) << told[2];
    }
    for (const auto& r : w.client.server.requests_to(search))
      EXPECT_EQ(r.body.find("birds"), std::string::npos) << "a request left before its turn was sent";
  }
}

// ---- The pages of the live backend ---------------------------------------------------------

struct LivePages {
  quarnet_test::ClientFixture client;
  std::unique_ptr<orba::LiveBackend> live;

  LivePages() {
    client.serve_basics();
    client.server.route("/youtubei/v1/next", ScriptedReply::json(live_replies::watch_reply(false)));
    static const orba::NullBotguard null_provider;
    auto built = orba::live_backend_new(null_provider, orba::Origins::all_at(client.server.origin()), client.storage);
    EXPECT_TRUE(built) << built.error().message;
    if (built) live = std::move(*built);
  }
  // The id of the video `video` answered with.
  std::string video(std::string_view id) {
    auto answer = live->video(id);
    if (!answer) return "failed: " + answer.error().message;
    return std::get<orba::CatalogueResult::Video>(answer->value).video.id;
  }
  std::size_t asked() const { return client.server.count("/youtubei/v1/next"); }
};

// A page that asks about two videos gets each its own answer; a question asked again within
// the page is answered from the first answer.
TEST(LivePages, APageAskingForTwoVideosGetsEachItsOwn) {
  LivePages p;
  ASSERT_TRUE(p.live);
  p.live->begin_page({});
  EXPECT_EQ(p.video("a1"), "a1");
  EXPECT_EQ(p.video("b2"), "b2");
  EXPECT_EQ(p.asked(), 2u);
  auto related = p.live->related("b2");  // the same details as the video's
  ASSERT_TRUE(related);
  EXPECT_EQ(p.asked(), 2u);
  p.live->end_page();
}

// What a page kept, and its end, go with it: asked again after the page, a question is sent
// anew and answered, even though the page's token has since been set.
TEST(LivePages, NothingOfAPageOutlivesIt) {
  LivePages p;
  ASSERT_TRUE(p.live);
  std::stop_source page_end;
  p.live->begin_page(page_end.get_token());
  EXPECT_EQ(p.video("a1"), "a1");
  p.live->end_page();
  page_end.request_stop();
  EXPECT_EQ(p.video("a1"), "a1");
  EXPECT_EQ(p.asked(), 2u);
}

}  // namespace
