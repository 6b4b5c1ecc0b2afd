// The watch history on a disk that refuses to be written, in the root of a real frame loop: a
// watch stays in the History the person sees, is saved once the disk takes it without any input
// (the loop wakes for the retry), or at the latest when the application ends, together with the
// owner file, so that the next start finds it under the same owner id; and each notice says
// what is so at that moment.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <expected>
#include <filesystem>
#include <string>

#include "src/app/app.h"
#include "src/history/problems.h"
#include "src/history/store.h"
#include "src/model/lookup.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/screens/tree_inspector.h"

namespace orba_test {
namespace {

namespace fs = std::filesystem;
using orba::AppAction;
using orba::OrbaApp;
using orba::Route;

constexpr char kWatched[] = "vid_coast_path";  // a sample video its own history lacks

// A data folder on a disk that refuses, while told to, the owner file and the history files.
struct RefusingDisk {
  TempDir data;
  bool refuse_owner = true;
  bool refuse_history = true;
  int refusals = 0;

  fs::path owner_file() const { return data.path() / "vesk" / "orba" / "history-owner"; }
  fs::path history_file(std::string_view owner) const { return orba::owner_history_path(data.path(), owner); }

  orba::OwnerIdSources sources() {
    orba::OwnerIdSources s;
    s.load_identity = [] {
      return std::expected<vesk::UnixIdentity, vesk::IdentityError>(std::unexpected(vesk::IdentityError{"none"}));
    };
    s.env = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME") return data.path().string();
      if (name == "USER") return "a";
      if (name == "HOSTNAME") return "b";
      return std::nullopt;
    };
    s.write = [this](const fs::path& path, std::string_view bytes, mode_t mode) -> std::expected<void, vesk::IoError> {
      const bool refused = path == owner_file() ? refuse_owner : refuse_history;
      if (refused) ++refusals;
      if (refused) return std::unexpected(vesk::IoError{ENOSPC, "write " + path.string()});
      return vesk::write_creating_parent_with_mode(path, bytes, mode);
    };
    return s;
  }

  // The offline application whose owner id and history live on this disk.
  OrbaApp start(World& world) {
    orba::AppServices services = world.services();
    const orba::AppServices owner = orba::default_app_services(nullptr, sources());
    services.owner_id = owner.owner_id;
    services.open_history = owner.open_history;
    services.keep_owner_id = owner.keep_owner_id;
    return OrbaApp::create(std::move(services));
  }
};

bool page_shows(Rooted& r, std::string_view text) { return r.app->screen() && has_text(*r.app->screen(), text); }

// The loop's clock runs from one of its wakes to the next, with no input, until `done` holds
// (false when the loop waits for input only, or after two minutes of its time).
bool wakes_until(World& world, Rooted& r, const std::function<bool()>& done) {
  const auto give_up = world.clock.now() + std::chrono::minutes(2);
  while (world.clock.now() < give_up) {
    const auto at = r.loop.next_wake();
    if (!at) return false;
    if (*at > world.clock.now()) world.clock.advance(*at - world.clock.now());
    r.loop.step();
    if (done()) return true;
  }
  return false;
}

TEST(HistoryOnARefusingDisk, AWatchIsShownMeanwhileSavedWithoutInputAndFoundByTheNextStart) {
  RefusingDisk disk;
  World world;
  std::string owner;
  {
    Rooted r(world, disk.start(world));
    owner = r.app->model().owner_id;
    EXPECT_EQ(owner, "user:e6ac991904e00a72") << "the user-and-host id";
    EXPECT_EQ(r.app->model().history_problem, std::string(orba::kHistoryOwnerUnsaved));

    r.run(AppAction::OpenVideo{kWatched});
    r.run(AppAction::Navigate{Route::History{}});
    const orba::Video* video = orba::find_video(r.app->model(), kWatched);
    ASSERT_NE(video, nullptr);
    const std::string title = video->title;
    EXPECT_TRUE(page_shows(r, title)) << "the watch is in the History the person sees";
    EXPECT_FALSE(page_shows(r, "Nothing watched yet"));
    EXPECT_EQ(r.app->model().history_problem, std::string(orba::kHistoryUnsaved));
    EXPECT_TRUE(page_shows(r, orba::kHistoryUnsaved));
    EXPECT_TRUE(page_shows(r, orba::kHistoryNotSavedYetTitle));
    EXPECT_FALSE(fs::exists(disk.history_file(owner)));
    EXPECT_FALSE(fs::exists(disk.owner_file()));

    // Still full: the loop wakes for the retry, which is refused and said as before.
    const int refused = disk.refusals;
    ASSERT_TRUE(wakes_until(world, r, [&] { return disk.refusals > refused; }));
    EXPECT_FALSE(fs::exists(disk.history_file(owner)));
    EXPECT_TRUE(page_shows(r, orba::kHistoryUnsaved));

    // The history file can be written, the owner file not yet: the history is saved without
    // input, and the notice says what is left.
    disk.refuse_history = false;
    ASSERT_TRUE(wakes_until(world, r, [&] { return fs::exists(disk.history_file(owner)); }));
    EXPECT_TRUE(fs::exists(disk.history_file(owner)));
    EXPECT_EQ(r.app->model().history_problem, std::string(orba::kHistoryOwnerUnsaved));
    EXPECT_TRUE(page_shows(r, orba::kHistoryOwnerUnsavedTitle));

    // Then the owner file: written at the next retry, and every notice has gone.
    disk.refuse_owner = false;
    ASSERT_TRUE(wakes_until(world, r, [&] { return fs::exists(disk.owner_file()); }));
    EXPECT_EQ(read_file(disk.owner_file()), owner);
    EXPECT_FALSE(r.app->model().history_problem);
    EXPECT_FALSE(page_shows(r, orba::kHistoryOwnerUnsaved));
    EXPECT_TRUE(page_shows(r, title));
    EXPECT_FALSE(r.app->history_store().unsaved);
  }

  Rooted again(world, disk.start(world));
  EXPECT_EQ(again.app->model().owner_id, owner);
  EXPECT_FALSE(again.app->model().history_problem);
  ASSERT_FALSE(again.app->model().history.empty());
  EXPECT_EQ(again.app->model().history.front(), kWatched);
}

// A loop with nothing else to wait for (no fetch worker, no picture on its way) still wakes for
// the retry, and goes back to waiting for input once all is saved.
TEST(HistoryOnARefusingDisk, TheRetryWakesALoopThatWaitsForNothingElse) {
  RefusingDisk disk;
  disk.refuse_owner = false;
  World world;
  Rooted r(world, disk.start(world));
  ASSERT_TRUE(r.app->record_watched(kWatched));
  r.loop.run_frame();
  ASSERT_FALSE(r.app->needs_idle_sync());
  ASSERT_FALSE(r.app->has_fetch_worker());
  EXPECT_EQ(r.app->model().history_problem, std::string(orba::kHistoryUnsaved));
  ASSERT_TRUE(r.loop.next_wake()) << "the loop wakes for the retry";
  EXPECT_EQ(*r.loop.next_wake(), world.clock.now() + std::chrono::seconds(1));

  disk.refuse_history = false;
  ASSERT_TRUE(wakes_until(world, r, [&] { return fs::exists(disk.history_file(r.app->model().owner_id)); }));
  EXPECT_FALSE(r.app->model().history_problem);
  EXPECT_FALSE(r.loop.next_wake()) << "nothing left to wait for";
}

// The disk takes the files again just before the application ends, before the retry is due:
// the end saves them. When it still refuses them, the watch is lost, as the notice said it
// would be, and the next start begins anew.
TEST(HistoryOnARefusingDisk, TheEndTriesOnceMore) {
  for (const bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "freed before the end" : "still full at the end");
    RefusingDisk disk;
    World world;
    std::string owner;
    {
      Rooted r(world, disk.start(world));
      owner = r.app->model().owner_id;
      r.run(AppAction::OpenVideo{kWatched});
      EXPECT_EQ(r.app->model().history_problem, std::string(orba::kHistoryUnsaved));
      disk.refuse_owner = disk.refuse_history = !freed;
    }
    EXPECT_EQ(fs::exists(disk.history_file(owner)), freed);
    EXPECT_EQ(fs::exists(disk.owner_file()), freed);

    disk.refuse_owner = disk.refuse_history = false;
    Rooted again(world, disk.start(world));
    if (freed) {
      EXPECT_EQ(again.app->model().owner_id, owner);
      ASSERT_FALSE(again.app->model().history.empty());
      EXPECT_EQ(again.app->model().history.front(), kWatched);
    } else {
      EXPECT_TRUE(std::ranges::find(again.app->model().history, kWatched) == again.app->model().history.end());
    }
  }
}

}  // namespace
}  // namespace orba_test
