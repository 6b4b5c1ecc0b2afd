// A site that accepts and never answers, seen through the live application and its real
// "orba-fetch" worker (no yt-dlp; every origin on a loopback server that stalls the catalogue's
// requests): each page says that it failed once its request's time limit has passed. The limit
// is the real one, on a clock the test moves.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "src/backend/live.h"
#include "src/fetch/worker.h"
#include "src/model/display.h"
#include "src/screens/feeds.h"
#include "src/screens/search.h"
#include "tests/quarnet/client/client_fixture.h"
#include "tests/src/app/real_worker.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/manual_sleeper.h"
#include "tests/support/screens/tree_inspector.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::frames_until;
using orba_test::starts_with;

TEST(SilentSite, EachPageShowsItsFailureOnceItsTimeLimitHasPassed) {
  orba_test::RealWorker site;
  site.serve_silent_catalogue({"/youtubei/v1/browse", "/youtubei/v1/search"});

  auto clock = std::make_shared<orba_test::ManualSleeper>();
  AppServices services = site.services();
  services.fetch_worker = [origins = orba::Origins::all_at(site.server.origin()), clock](
                              vesk::Receiver<FetchRequest> requests, vesk::Sender<WorkerEvent> events,
                              std::stop_token stop) {
    FetchWorkerDeps deps;
    deps.origins = origins;
    deps.make_ytdlp = [](const orba::Origins&, std::stop_token) -> BackendResult<std::unique_ptr<Backend>> {
      return std::unexpected(BackendError{"not installed"});
    };
    deps.make_live = [stop](const orba::Origins& o) -> BackendResult<std::unique_ptr<LiveCatalogue>> {
      static const NullBotguard null_provider;
      auto built = live_backend_new(null_provider, o, std::make_shared<quarnet_test::MemoryStorage>(), stop);
      if (!built) return std::unexpected(built.error());
      return std::unique_ptr<LiveCatalogue>(std::move(*built));
    };
    deps.deadline_clock = clock;
    deps.stop = stop;
    run_fetch_worker(std::move(events), std::move(requests), std::move(deps));
  };
  orba_test::Rooted r(site.world, launch_live_app(OrbaApp::create(std::move(services))));
  const AppModel& m = r.app->model();

  // Home, asked for on the first frame, waits on the silent site until its limit has passed.
  ASSERT_TRUE(frames_until(r, [&] { return site.server.count("/youtubei/v1/browse") == 1 && clock->waiting(1, 0ms); }));
  ASSERT_TRUE(m.home_loading);
  clock->advance(kCatalogueLimit);
  ASSERT_TRUE(frames_until(r, [&] { return !m.home_loading; }));
  EXPECT_TRUE(starts_with(m.home_error, kNetworkFailureText)) << m.home_error.value_or("no error");

  // A search then waits on the site in turn and fails the same way at its own limit.
  r.app->search_text()->publish("rust");
  r.run(AppAction::Search{});
  ASSERT_TRUE(frames_until(r, [&] { return site.server.count("/youtubei/v1/search") == 1 && clock->waiting(1, 0ms); }));
  EXPECT_FALSE(m.search_error);
  clock->advance(kCatalogueLimit);
  ASSERT_TRUE(frames_until(r, [&] { return m.search_error.has_value(); }));
  EXPECT_TRUE(starts_with(m.search_error, kNetworkFailureText)) << *m.search_error;
  EXPECT_TRUE(orba_test::has_text(*r.app, kSearchDelayedTitle));

  r.run(AppAction::Navigate{Route{Route::Home{}}});
  EXPECT_TRUE(orba_test::has_text(*r.app, kHomeErrorTitle));
  EXPECT_TRUE(orba_test::has_text(*r.app, *m.home_error));
}

}  // namespace
}  // namespace orba
