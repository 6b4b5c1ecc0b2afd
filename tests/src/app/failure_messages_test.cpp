// A request that failed reads as a failure on the page that asked, with a way to try again:
// the live application in a frame loop, its real "orba-fetch" worker, a fake yt-dlp first on
// PATH and every origin on a loopback server. Each way of failing gives its own words; an
// empty answer alone reads "No results", and "offline" only an unreachable network. A page the
// user has left, still waiting on the site, holds nothing the user asks next, and asks again
// when it is shown again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/backend/live.h"
#include "src/fetch/worker.h"
#include "src/model/display.h"
#include "src/screens/feeds.h"
#include "src/screens/kit.h"
#include "src/screens/search.h"
#include "src/screens/top_bar.h"
#include "src/screens/watch.h"
#include "tests/quarnet/client/client_fixture.h"
#include "tests/src/app/real_worker.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/closed_port.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/loopback_server.h"
#include "tests/support/manual_sleeper.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screens/tree_inspector.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::FakeReply;
using orba_test::ScriptedReply;
using orba_test::starts_with;

struct Catalogue : orba_test::RealWorker {
  // Without a working yt-dlp the live catalogue is the only one.
  void no_ytdlp() { ytdlp.set_version(FakeReply{.err = "broken\n", .status = 1}); }
  // The site's start page and script answer; its catalogue never does. No working yt-dlp.
  void silent_catalogue() {
    no_ytdlp();
    serve_silent_catalogue({"/youtubei/v1/browse", "/youtubei/v1/search", "/youtubei/v1/next"});
  }
  // The services of a live start whose catalogue origins nothing answers (a machine without
  // a network, to the catalogue; yt-dlp answers as the test says).
  orba::AppServices without_a_site() {
    orba::AppServices s = services();
    s.fetch_worker =
        fetch_worker_for(orba::Origins::all_at("http://127.0.0.1:" + std::to_string(orba_test::closed_port())));
    return s;
  }
  // Every catalogue request of the live client answers this.
  void site_answers(const ScriptedReply& reply) {
    for (const char* p : {"/youtubei/v1/search", "/youtubei/v1/browse", "/youtubei/v1/next", "/"})
      server.route(p, reply);
  }
};

// Frames until `done`: the application's clock moves with each frame, so that what it shows for
// a while (the loading state after "Try again") has its time.
bool frames_until(orba_test::Rooted& r, orba_test::World& world, const std::function<bool()>& done) {
  return orba_test::frames_until(r, done, [&world] { world.clock.advance(50ms); });
}

// The words that said where a failure happened, which the detail leaves out.
bool names_an_operation(const std::string& text) {
  for (std::string_view op : {"trending: ", "popular_search ", "search: ", "search_items: ", "video: "})
    if (text.find(op) != std::string::npos) return true;
  return false;
}

TEST(FailedRequests, EachFailureReadsAsItself) {
  const struct Case {
    std::string name;
    std::function<void(Catalogue&)> setup;
    std::optional<std::string_view> failure;  // the words of the failure; none: an empty answer
    std::string_view detail;                  // in the failure's text
    std::string_view chip;                    // what the top bar's chip reads then; empty: no chip
    bool refusing_proxy = false;              // the environment names a proxy that refuses
  } cases[] = {
      {"no network",
       [](Catalogue& c) {
         c.no_ytdlp();
         c.server.stop();
       },
       kNetworkFailureText, "HTTP request failed", kChipOffline},
      {"the catalogue answered with an error",
       [](Catalogue& c) {
         c.no_ytdlp();
         c.site_answers(ScriptedReply::json(R"({"error":{"message":"forbidden"}})", 403));
       },
       kCatalogueErrorText, "403", kChipSiteUnavailable},
      {"an answer that does not decode",
       [](Catalogue& c) {
         c.no_ytdlp();
         c.site_answers(ScriptedReply::text("<html>surprise</html>"));
       },
       kUnreadableAnswerText, "", kChipSiteUnavailable},
      {"yt-dlp failed",
       [](Catalogue& c) {
         c.ytdlp.set_reply(FakeReply{.err = "ERROR: Unable to download webpage: HTTP Error 429\n", .status = 1});
       },
       kYtDlpFailureText, "HTTP Error 429", kChipSiteUnavailable},
      // Every request of the application goes to the proxy, which nothing answers; yt-dlp,
      // behind the same proxy, fails as it would.
      {"behind a proxy that refuses",
       [](Catalogue& c) {
         c.ytdlp.set_reply(FakeReply{.err = "ERROR: Unable to download webpage: <urlopen error [Errno 111] Connection "
                                            "refused> (caused by ProxyError)\n",
                                     .status = 1});
       },
       kProxyRefusedText, "HTTP request failed", kChipSiteUnavailable, true},
      {"an empty answer", [](Catalogue& c) { c.ytdlp.set_reply(FakeReply{.out = R"({"entries": []})"}); },
       std::nullopt, "", ""},
  };
  const std::string refusing_proxy = "http://127.0.0.1:" + std::to_string(orba_test::closed_port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const orba_test::ScopedProxy proxy(c.refusing_proxy ? "http_proxy" : nullptr, refusing_proxy);
    Catalogue cat;
    c.setup(cat);
    orba_test::Rooted r(cat.world, launch_live_app(OrbaApp::create(cat.services())));
    const AppModel& m = r.app->model();
    // The chip reads what the worker met once it has sent its status, which follows the failure.
    const auto chip_reads = [&] {
      if (!c.chip.empty()) {
        EXPECT_TRUE(frames_until(r, cat.world, [&] { return orba_test::has_text(*r.app, c.chip); })) << c.chip;
      }
      for (std::string_view other : {kChipOffline, kChipSiteUnavailable, kChipConnecting}) {
        if (other != c.chip) {
          EXPECT_FALSE(orba_test::has_text(*r.app, other)) << other;
        }
      }
    };

    // Home, asked for on the first frame, and Trending, which shows the same feed.
    ASSERT_TRUE(frames_until(r, cat.world, [&] { return !m.home_loading; }));
    chip_reads();
    for (Route route : {Route{Route::Home{}}, Route{Route::Trending{}}}) {
      r.run(AppAction::Navigate{route});
      if (c.failure) {
        EXPECT_TRUE(starts_with(m.home_error, *c.failure)) << m.home_error.value_or("no error");
        EXPECT_NE(m.home_error->find(c.detail), std::string::npos) << *m.home_error;
        EXPECT_FALSE(names_an_operation(*m.home_error)) << *m.home_error;
        // Named after the page the user is on.
        const bool home = route == Route{Route::Home{}};
        EXPECT_TRUE(orba_test::has_text(*r.app, home ? kHomeErrorTitle : kTrendingErrorTitle));
        EXPECT_FALSE(orba_test::has_text(*r.app, home ? kTrendingErrorTitle : kHomeErrorTitle));
        EXPECT_TRUE(orba_test::has_text(*r.app, *m.home_error));
        EXPECT_NE(orba_test::find_flex(*r.app, kTryAgainId), nullptr);
      } else {
        EXPECT_FALSE(m.home_error);
        EXPECT_TRUE(orba_test::has_text(*r.app, kNothingYetTitle));
      }
      EXPECT_FALSE(orba_test::has_text(*r.app, kOfflineTitle));
    }

    // A search; then trying again fails the same way.
    r.app->search_text()->publish("rust");
    r.run(AppAction::Search{});
    for (int attempt = 0; attempt < 2; ++attempt) {
      ASSERT_TRUE(frames_until(r, cat.world, [&] { return !m.search_loading; }));
      if (c.failure) {
        EXPECT_TRUE(starts_with(m.search_error, *c.failure)) << m.search_error.value_or("no error");
        EXPECT_NE(m.search_error->find(c.detail), std::string::npos) << *m.search_error;
        EXPECT_FALSE(names_an_operation(*m.search_error)) << *m.search_error;
        EXPECT_TRUE(orba_test::has_text(*r.app, kSearchDelayedTitle));
        EXPECT_FALSE(orba_test::has_text(*r.app, kNoResultsTitle));
        chip_reads();
        ASSERT_NE(orba_test::find_flex(*r.app, kTryAgainId), nullptr);
        r.run(AppAction::TryAgain{});
      } else {
        EXPECT_FALSE(m.search_error);
        EXPECT_TRUE(orba_test::has_text(*r.app, kNoResultsTitle));
        EXPECT_EQ(orba_test::find_flex(*r.app, kTryAgainId), nullptr);
        break;
      }
    }
  }
}

// Whether one of yt-dlp's runs so far had an argument holding `text`.
bool ran_with(const orba_test::FakeYtDlp& ytdlp, std::string_view text) {
  for (const auto& args : ytdlp.calls())
    for (const std::string& arg : args)
      if (arg.find(text) != std::string::npos) return true;
  return false;
}

std::size_t search_runs(const orba_test::FakeYtDlp& ytdlp) {
  std::size_t n = 0;
  for (const auto& args : ytdlp.calls()) n += std::ranges::count(args, std::string("--batch-file"));
  return n;
}

// The application opened on a search (a link) asks for the home feed on its first frame too.
// Without a network the home feed fails first (yt-dlp's trending, then the catalogue, which
// nothing answers) while the search asked after it is still on its way (yt-dlp holds it): the
// search page goes on loading, never "No results", then shows its own failure; and the search
// was asked for once.
TEST(FailedRequests, ASearchWaitsForItsOwnAnswerWhenTheHomeFeedFailsFirst) {
  Catalogue cat;
  const FakeReply offline{.err = "ERROR: Unable to download webpage: <urlopen error [Errno 101] Network is "
                                 "unreachable>\n",
                          .status = 1};
  cat.ytdlp.set_reply(offline);
  FakeReply held = offline;
  held.held = true;
  cat.ytdlp.set_reply_for_run(2, held);  // the first run is the home feed's trending
  orba_test::Rooted r(cat.world,
                      with_route(launch_live_app(OrbaApp::create(cat.without_a_site())), Route::Search{"zebra"}));
  const AppModel& m = r.app->model();
  ASSERT_TRUE(m.search_loading);

  ASSERT_TRUE(frames_until(r, cat.world, [&] { return m.home_error.has_value(); }));
  EXPECT_TRUE(starts_with(m.home_error, kNetworkFailureText)) << *m.home_error;
  // The worker sends the status after the failure, separately: it may come frames later.
  ASSERT_TRUE(frames_until(r, cat.world, [&] { return m.status.label == kNoLiveDataLabel; })) << m.status.label;
  EXPECT_TRUE(m.search_loading) << "the home feed's failure ended the search's wait";
  EXPECT_FALSE(orba_test::has_text(*r.app, kNoResultsTitle));
  EXPECT_FALSE(orba_test::has_text(*r.app, kSearchDelayedTitle));

  cat.ytdlp.release();
  ASSERT_TRUE(frames_until(r, cat.world, [&] { return !m.search_loading; }));
  EXPECT_TRUE(starts_with(m.search_error, kNetworkFailureText)) << m.search_error.value_or("no error");
  EXPECT_TRUE(orba_test::has_text(*r.app, kSearchDelayedTitle));
  EXPECT_FALSE(orba_test::has_text(*r.app, kNoResultsTitle));
  // A request asked now runs after every one asked before it: once its yt-dlp has run, so has
  // a search asked a second time.
  r.app->submit_request(FetchRequest::ChannelDetails{"UCafterwards"});
  ASSERT_TRUE(frames_until(r, cat.world, [&] { return ran_with(cat.ytdlp, "UCafterwards"); }));
  EXPECT_EQ(search_runs(cat.ytdlp), 1u) << "the search was asked for twice";
}

std::vector<std::string> player_note(vesk_ui::Widget& root) {
  vesk_ui::Widget* note = orba_test::find_widget(root, kPlayerNoteId);
  return note ? orba_test::texts(*note) : std::vector<std::string>{};
}

// A video without a stream: yt-dlp and every Invidious instance (the loopback server) tried,
// the player says so in plain words with the reason and "Try again", which looks again at
// once; once an instance serves the stream, it plays.
TEST(FailedRequests, AVideoWithoutAStreamSaysWhyAndCanTryAgain) {
  const std::string probe_path = "/latest_version";
  const struct Case {
    std::string name;
    std::function<void(Catalogue&)> setup;
    std::string_view head;
    std::vector<std::string_view> details;  // each in the reason
    bool recovers;                          // whether the server can serve the stream afterwards
  } cases[] = {
      {"no network",
       [](Catalogue& c) {
         c.ytdlp.set_reply(FakeReply{.err = "ERROR: Unable to download webpage: <urlopen error [Errno -3] Temporary "
                                            "failure in name resolution>\n",
                                     .status = 1});
         c.server.stop();
       },
       kStreamNetworkFailureText, {"no Invidious instance could be reached", "name resolution"}, false},
      {"yt-dlp unusable, every instance refuses",
       [&](Catalogue& c) {
         c.no_ytdlp();
         c.server.route(probe_path, ScriptedReply::text("", 403));
       },
       kStreamOtherFailureText, {"HTTP 403 Forbidden", "yt-dlp --version failed"}, true},
      {"yt-dlp fails, every instance refuses",
       [&](Catalogue& c) {
         c.ytdlp.set_reply(FakeReply{.err = "ERROR: [youtube] v1: Sign in to confirm your age\n", .status = 1});
         c.server.route(probe_path, ScriptedReply::text("", 403));
       },
       kStreamYtDlpFailureText, {"HTTP 403 Forbidden", "Sign in to confirm your age"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    c.setup(cat);
    orba_test::Rooted r(cat.world, launch_live_app(OrbaApp::create(cat.services())));
    const AppModel& m = r.app->model();
    r.app->model_mut().videos.push_back(orba_test::make_video("v1", "ch_a"));
    r.run(AppAction::OpenVideo{"v1"});

    ASSERT_TRUE(frames_until(r, cat.world, [&] { return r.app->playback().stream_failure().has_value(); }));
    std::vector<std::string> note = player_note(*r.app);
    ASSERT_EQ(note.size(), 3u);
    EXPECT_EQ(note[0], kNoStreamTitle);
    EXPECT_TRUE(note[1].starts_with(c.head)) << note[1];
    for (std::string_view detail : c.details) EXPECT_NE(note[1].find(detail), std::string::npos) << note[1];
    EXPECT_EQ(note[2], action_title(AppAction::TryAgain{}));
    EXPECT_FALSE(r.app->playback().player()->borrow()->is_playing());
    EXPECT_EQ(m.route, Route(Route::Watch{"v1"}));

    if (c.recovers) cat.server.route(probe_path, ScriptedReply::text(std::string(4096, 'v')));
    r.run(AppAction::TryAgain{});
    EXPECT_EQ(player_note(*r.app), std::vector<std::string>{std::string(kFindingStream)});
    if (c.recovers) {
      ASSERT_TRUE(frames_until(r, cat.world, [&] { return r.app->playback().loaded_stream() == "v1"; }));
      EXPECT_EQ(orba_test::find_widget(*r.app, kPlayerNoteId), nullptr);
      EXPECT_TRUE(r.app->playback().player()->borrow()->is_playing());
    } else {
      ASSERT_TRUE(frames_until(r, cat.world, [&] { return r.app->playback().stream_failure().has_value(); }));
      EXPECT_EQ(player_note(*r.app).at(0), kNoStreamTitle);
    }
  }
}


// A search page opened for another query after a search failed (a link, the palette, Back)
// asks for its own query instead of showing the other one's failure.
TEST(FailedRequests, AnotherSearchPageAsksForItsOwnQueryAfterAFailure) {
  Catalogue cat;
  cat.ytdlp.set_reply(FakeReply{.err = "ERROR: Unable to download webpage: <urlopen error [Errno 101] Network is "
                                       "unreachable>\n",
                                .status = 1});
  orba_test::Rooted r(cat.world, launch_live_app(OrbaApp::create(cat.without_a_site())));
  const AppModel& m = r.app->model();
  r.app->search_text()->publish("zebra");
  r.run(AppAction::Search{});
  ASSERT_TRUE(frames_until(r, cat.world, [&] { return m.search_error.has_value(); }));
  const std::size_t runs = cat.ytdlp.calls().size();

  r.run(AppAction::Navigate{Route{Route::Search{"yak"}}});
  r.loop.request_frame();
  r.loop.run_frame();
  EXPECT_FALSE(m.search_error.has_value()) << "the page for yak shows zebra's failure";
  EXPECT_TRUE(m.search_loading);
  ASSERT_TRUE(frames_until(r, cat.world, [&] { return m.search_error.has_value(); }));
  EXPECT_EQ(m.search_query, "yak");
  EXPECT_EQ(cat.ytdlp.calls().size(), runs + 1) << "yak was not asked for";
}

// The real worker (yt-dlp as the world has it) with the two waits of the catalogue on clocks
// the test moves: each request's time limit, and the waits between the client's attempts.
struct Clocks {
  std::shared_ptr<orba_test::ManualSleeper> limit = std::make_shared<orba_test::ManualSleeper>();
  std::shared_ptr<orba_test::ManualSleeper> retries = std::make_shared<orba_test::ManualSleeper>();

  FetchWorkerBody worker(Origins origins) const {
    return [origins = std::move(origins), limit = limit, retries = retries](
               vesk::Receiver<FetchRequest> requests, vesk::Sender<WorkerEvent> events, std::stop_token stop) {
      FetchWorkerDeps deps;
      deps.origins = origins;
      deps.make_live = [stop, retries](const Origins& o) -> BackendResult<std::unique_ptr<LiveCatalogue>> {
        static const NullBotguard null_provider;
        auto built = live_backend_new(null_provider, o, std::make_shared<quarnet_test::MemoryStorage>(), stop, retries);
        if (!built) return std::unexpected(built.error());
        return std::unique_ptr<LiveCatalogue>(std::move(*built));
      };
      deps.deadline_clock = limit;
      deps.stop = stop;
      run_fetch_worker(std::move(events), std::move(requests), std::move(deps));
    };
  }
  // Lets the catalogue's pending wait pass, when there is one.
  void pass_time_limit() const {
    if (limit->waiting(1, 0ms)) limit->advance(kCatalogueLimit);
  }
  void pass_retry_wait() const {
    if (retries->waiting(1, 0ms)) retries->advance(60s);
  }
};

const std::vector<std::string> kSitePaths = {"/", "/sw.js", "/youtubei/v1/browse", "/youtubei/v1/search",
                                             "/youtubei/v1/next"};

// What the user asks now is not held by the page the user has left. That page still waits on
// the site (which accepts and never answers; or refuses, through a proxy that answers 503, so
// that each query waits between attempts; or yt-dlp still runs Home's trending) when a search
// is typed: the page's requests end at their next wait and the search goes out at once,
// without any time passing, then runs to its own answer or failure, never to the page's. Home,
// shown again, asks again and shows its own outcome; meanwhile it reads as loading, neither
// failed nor empty.
TEST(FailedRequests, ASearchIsNotHeldByThePageTheUserLeft) {
  const FakeReply listing{.out = R"({"entries": [{"id": "y1", "title": "From yt-dlp"}]})"};
  const auto silent_site = [](Catalogue& c) {
    c.no_ytdlp();
    ScriptedReply stall;
    stall.stall = true;
    for (const std::string& path : kSitePaths) c.server.route(path, stall);
  };
  const auto silent_catalogue = [](Catalogue& c) { c.silent_catalogue(); };
  const auto asked_for = [](Catalogue& c, std::string_view path, std::string_view key) {
    std::size_t n = 0;
    for (const auto& request : c.server.requests_to(path)) n += request.body.find(key) != std::string::npos;
    return n;
  };
  const auto pass_time_limit = [](const Clocks& t) { t.pass_time_limit(); };
  const struct Case {
    std::string name;
    std::function<void(Catalogue&)> setup;
    std::function<void(orba_test::Rooted&)> open;        // the page left; Home when none
    std::function<bool(Catalogue&, const Clocks&)> waits;  // that page waits on the site
    bool ytdlp_searches;                                  // the search goes to yt-dlp, else to the site
    std::function<void(const Clocks&)> move_time;  // before each frame once the search is out
    std::optional<std::string_view> failure;       // the words of both failures; none: both answer
  } cases[] = {
      {"Home, on a site that never answers", silent_site, {},
       [](Catalogue& c, const Clocks& t) { return c.server.requests().size() == 1 && t.limit->waiting(1, 0ms); },
       false, pass_time_limit, kNetworkFailureText},
      {"Home, behind a proxy that refuses",
       [](Catalogue& c) {
         c.no_ytdlp();
         for (const std::string& path : kSitePaths) c.server.route(path, ScriptedReply::text("refused", 503));
       },
       {}, [](Catalogue&, const Clocks& t) { return t.retries->waiting(1, 0ms); }, false,
       [](const Clocks& t) { t.pass_retry_wait(); }, kCatalogueErrorText},
      {"Home, yt-dlp still running its trending",
       [&](Catalogue& c) {
         FakeReply held;
         held.held = true;
         c.ytdlp.set_reply_for_run(1, held);
         c.ytdlp.set_reply(listing);  // and the site, unrouted, answers 404 at once
       },
       {}, [](Catalogue& c, const Clocks&) { return c.ytdlp.replied_runs() == 1; }, true, [](const Clocks&) {},
       std::nullopt},
      // The video's page asks for the video's channel too (to show its avatar): that request
      // is the page's as well.
      {"a video's page, on a site whose catalogue never answers", silent_catalogue,
       [](orba_test::Rooted& r) {
         r.app->model_mut().videos.push_back(orba_test::make_video("v1", "ch_a"));
         r.run(AppAction::OpenVideo{"v1"});
       },
       [&](Catalogue& c, const Clocks& t) {
         return asked_for(c, "/youtubei/v1/browse", "ch_a") == 1 && t.limit->waiting(1, 0ms);
       },
       false, pass_time_limit, kNetworkFailureText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    c.setup(cat);
    Clocks clocks;
    AppServices services = cat.services();
    services.fetch_worker = clocks.worker(Origins::all_at(cat.server.origin()));
    orba_test::Rooted r(cat.world, launch_live_app(OrbaApp::create(std::move(services))));
    const AppModel& m = r.app->model();
    if (c.open) c.open(r);
    if (!frames_until(r, cat.world, [&] { return c.waits(cat, clocks); })) {
      ADD_FAILURE() << "the page never waited on the site";
      continue;
    }

    const std::size_t sent = cat.server.requests().size();
    r.app->search_text()->publish("rust");
    r.run(AppAction::Search{});
    const bool out = frames_until(r, cat.world, [&] {
      return c.ytdlp_searches ? cat.ytdlp.replied_runs() == 2 : cat.server.requests().size() > sent;
    });
    if (!out) {
      ADD_FAILURE() << "the search waited for the page the user had left";
      continue;
    }
    const auto move_time = [&] {
      c.move_time(clocks);
      cat.world.clock.advance(50ms);
    };
    if (!orba_test::frames_until(r, [&] { return !m.search_loading; }, move_time)) {
      ADD_FAILURE() << "the search never ended";
      continue;
    }
    EXPECT_FALSE(m.home_error) << "the search waited for the home feed the user had left: " << *m.home_error;
    EXPECT_TRUE(m.home_loading);
    if (c.failure) {
      EXPECT_TRUE(starts_with(m.search_error, *c.failure)) << m.search_error.value_or("no error");
      EXPECT_TRUE(orba_test::has_text(*r.app, kSearchDelayedTitle));
    } else {
      EXPECT_FALSE(m.search_error) << *m.search_error;
      EXPECT_TRUE(orba_test::has_text(*r.app, kSearchResultsTitle));
    }

    r.run(AppAction::Navigate{Route{Route::Home{}}});
    EXPECT_TRUE(m.home_loading);
    EXPECT_FALSE(orba_test::has_text(*r.app, kHomeErrorTitle));
    EXPECT_FALSE(orba_test::has_text(*r.app, kNothingYetTitle));
    if (!orba_test::frames_until(r, [&] { return !m.home_loading; }, move_time)) {
      ADD_FAILURE() << "Home, shown again, never ended";
      continue;
    }
    if (c.failure) {
      EXPECT_TRUE(starts_with(m.home_error, *c.failure)) << m.home_error.value_or("no error");
      // (Videos the application knows are listed instead.)
      EXPECT_EQ(orba_test::has_text(*r.app, kHomeErrorTitle), m.videos.empty());
    } else {
      EXPECT_FALSE(m.home_error) << *m.home_error;
      EXPECT_EQ(m.status.label, kTrendingLabel);
    }
  }
}

// A page the user leaves while its request waits on the site, and comes back to: the page asks
// again (its request was ended when the user left), and meanwhile reads as loading, not as "No
// results"; then it shows its own outcome.
TEST(FailedRequests, APageLeftWhileItWaitsAsksAgainWhenShownAgain) {
  const std::string browse = "/youtubei/v1/browse";
  const std::string search = "/youtubei/v1/search";
  const struct Case {
    std::string name;
    AppAction open;
    std::string path;  // where the page's request goes...
    std::string key;   // ...with this in its body
  } cases[] = {
      {"a search", AppAction::Search{}, search, "rust"},
      {"a channel", AppAction::OpenChannel{"UCchan"}, browse, "UCchan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    cat.silent_catalogue();
    Clocks clocks;
    AppServices services = cat.services();
    services.fetch_worker = clocks.worker(Origins::all_at(cat.server.origin()));
    orba_test::Rooted r(cat.world, launch_live_app(OrbaApp::create(std::move(services))));
    const AppModel& m = r.app->model();
    const auto asked = [&](const std::string& path, const std::string& key) {
      std::size_t n = 0;
      for (const auto& request : cat.server.requests_to(path)) n += request.body.find(key) != std::string::npos;
      return n;
    };
    // Each step waits until the request it names stalls on the site, within its time limit.
    const auto stalls = [&](const std::string& path, const std::string& key, std::size_t n) {
      return frames_until(r, cat.world, [&] { return asked(path, key) == n && clocks.limit->waiting(1, 0ms); });
    };
    ASSERT_TRUE(stalls(browse, "FEtrending", 1));

    r.app->search_text()->publish("rust");
    r.run(c.open);
    ASSERT_TRUE(stalls(c.path, c.key, 1));
    r.run(AppAction::Navigate{Route{Route::Home{}}});
    EXPECT_TRUE(stalls(browse, "FEtrending", 2)) << "Home, shown again, did not ask again";
    r.run(AppAction::GoBack{});
    EXPECT_FALSE(orba_test::has_text(*r.app, kNoResultsTitle));
    EXPECT_EQ(m.search_loading, c.path == search);
    if (!stalls(c.path, c.key, 2)) {
      ADD_FAILURE() << "the page, shown again, did not ask again";
      continue;
    }

    clocks.pass_time_limit();
    if (c.path == search) {
      EXPECT_TRUE(frames_until(r, cat.world, [&] { return m.search_error.has_value(); }));
      EXPECT_TRUE(starts_with(m.search_error, kNetworkFailureText)) << m.search_error.value_or("no error");
      EXPECT_TRUE(orba_test::has_text(*r.app, kSearchDelayedTitle));
    }
  }
}

}  // namespace
}  // namespace orba
