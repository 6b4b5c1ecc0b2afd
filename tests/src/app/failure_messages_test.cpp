// A request that failed reads as a failure on the page that asked, with a way to try again:
// the live application in a frame loop, its real "orba-fetch" worker, a fake yt-dlp first on
// PATH and every origin on a loopback server. Each way of failing gives its own words; an
// empty answer alone reads "No results", and "offline" only an unreachable network.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "src/model/display.h"
#include "src/screens/feeds.h"
#include "src/screens/kit.h"
#include "src/screens/search.h"
#include "src/screens/top_bar.h"
#include "tests/src/app/real_worker.h"
#include "tests/src/app_root/root_fixture.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/loopback_server.h"
#include "tests/support/screens/tree_inspector.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::FakeReply;
using orba_test::ScriptedReply;

struct Catalogue : orba_test::RealWorker {
  // Without a working yt-dlp the live catalogue is the only one.
  void no_ytdlp() { ytdlp.set_version(FakeReply{.err = "broken\n", .status = 1}); }
  // Every catalogue request of the live client answers this.
  void site_answers(const ScriptedReply& reply) {
    for (const char* p : {"/youtubei/v1/search", "/youtubei/v1/browse", "/youtubei/v1/next", "/"})
      server.route(p, reply);
  }
};

// Frames until `done` (or twenty seconds, which a loaded machine needs at most for a few
// loopback requests and subprocesses).
bool frames_until(orba_test::Rooted& r, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    r.loop.request_frame();
    r.loop.run_frame();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool starts_with(const std::optional<std::string>& text, std::string_view head) {
  return text && text->starts_with(head);
}

TEST(FailedRequests, EachFailureReadsAsItself) {
  const struct Case {
    std::string name;
    std::function<void(Catalogue&)> setup;
    std::optional<std::string_view> failure;  // the words of the failure; none: an empty answer
    std::string_view detail;                  // in the failure's text
  } cases[] = {
      {"no network",
       [](Catalogue& c) {
         c.no_ytdlp();
         c.server.stop();
       },
       kNetworkFailureText, "HTTP request failed"},
      {"the catalogue answered with an error",
       [](Catalogue& c) {
         c.no_ytdlp();
         c.site_answers(ScriptedReply::json(R"({"error":{"message":"forbidden"}})", 403));
       },
       kCatalogueErrorText, "403"},
      {"an answer that does not decode",
       [](Catalogue& c) {
         c.no_ytdlp();
         c.site_answers(ScriptedReply::text("<html>surprise</html>"));
       },
       kUnreadableAnswerText, ""},
      {"yt-dlp failed",
       [](Catalogue& c) {
         c.ytdlp.set_reply(FakeReply{.err = "ERROR: Unable to download webpage: HTTP Error 429\n", .status = 1});
       },
       kYtDlpFailureText, "HTTP Error 429"},
      {"an empty answer", [](Catalogue& c) { c.ytdlp.set_reply(FakeReply{.out = R"({"entries": []})"}); },
       std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    c.setup(cat);
    orba_test::Rooted r(cat.world, launch_live_app(OrbaApp::create(cat.services())));
    const AppModel& m = r.app->model();

    // Home, asked for on the first frame, and Trending, which shows the same feed.
    ASSERT_TRUE(frames_until(r, [&] { return !m.home_loading; }));
    for (Route route : {Route{Route::Home{}}, Route{Route::Trending{}}}) {
      r.run(AppAction::Navigate{route});
      if (c.failure) {
        EXPECT_TRUE(starts_with(m.home_error, *c.failure)) << m.home_error.value_or("no error");
        EXPECT_NE(m.home_error->find(c.detail), std::string::npos) << *m.home_error;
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
      ASSERT_TRUE(frames_until(r, [&] { return !m.search_loading; }));
      if (c.failure) {
        EXPECT_TRUE(starts_with(m.search_error, *c.failure)) << m.search_error.value_or("no error");
        EXPECT_TRUE(orba_test::has_text(*r.app, kSearchDelayedTitle));
        EXPECT_FALSE(orba_test::has_text(*r.app, kNoResultsTitle));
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

}  // namespace
}  // namespace orba
