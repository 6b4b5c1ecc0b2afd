// Construction and builders, navigation, the seek conversion, and ending the fetch worker in
// order when the application is dropped.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <expected>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "src/app/app.h"
#include "src/fetch/worker.h"
#include "src/history/document.h"
#include "src/history/store.h"
#include "tests/src/sync/snapshot_texts.h"
#include "tests/src/app/app_fixture.h"
#include "tests/support/paths.h"
#include "vesk/core/exit_flag.h"
#include "vesk/ui/wake_set.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::World;

TEST(SecondsToMs, SaturatesAndRefusesNaN) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // NaN, negative and zero inputs give 0, as does 0.0005 s (half a millisecond). Infinity, 1e300
  // and anything at or past 2^64 ms give the uint64 maximum. The last case shows that a large
  // value just below the limit converts exactly.
  const struct {
    double seconds;
    std::uint64_t ms;
  } cases[] = {
      {std::nan(""), 0},
      {-1.0, 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {0.0, 0},
      {0.0005, 0},
      {45.5, 45'500},
      {1.5, 1'500},
      {std::numeric_limits<double>::infinity(), kMax},
      {1e300, kMax},
      {18446744073709551.616, kMax},  // exactly 2^64 ms
      {18446744073709.0, 18446744073709000},
  };
  for (const auto& c : cases) EXPECT_EQ(seconds_to_ms(c.seconds), c.ms) << c.seconds;
}

// ---- Construction --------------------------------------------------------------------------

TEST(Construction, TheOfflineApplication) {
  // The offline application has no image store, no fetch worker, the not-started sync status and
  // an empty search field, and its player uses the synthesized engine from World::services.
  World world;
  OrbaApp app = world.offline();
  EXPECT_FALSE(app.live());
  EXPECT_EQ(app.model().owner_id, world.owner);
  EXPECT_FALSE(app.model().videos.empty()) << "the sample catalogue";
  EXPECT_EQ(app.navigation().current, Route(Route::Home{}));
  EXPECT_TRUE(app.navigation().back.empty());
  EXPECT_EQ(app.device_sync().status.message, kSyncNotStarted);
  EXPECT_FALSE(app.image_store());
  EXPECT_FALSE(app.has_fetch_worker());
  EXPECT_EQ(app.search_text()->read(), "");
  ASSERT_TRUE(app.playback().player());
  EXPECT_EQ(app.playback().player()->borrow()->engine()->kind(), vesk::media::EngineKind::Synthesized);
  EXPECT_FALSE(app.model().history_problem);
}

TEST(Construction, TheLiveApplicationKeepsTheOwnerAndTheHistoryProblem) {
  World world;
  AppServices services = world.services();
  int asked = 0;
  std::string opened_for;
  // The counter makes each call answer a new id, so asked == 1 shows the owner is asked once and
  // the history is opened for that same id.
  services.owner_id = [&] { return "user:random-" + std::to_string(++asked); };
  services.open_history = [&](std::string_view owner) {
    opened_for = owner;
    OwnerHistoryStore store = new_history_doc();
    // The store's recovery flag must surface as the model's history_problem text.
    store.recovery_required = true;
    return store;
  };
  orba_test::SyncLink link;
  services.start_device_sync = [&] { return orba_test::linked_sync_handle(link); };
  OrbaApp app = launch_live_app(OrbaApp::create(std::move(services)));
  EXPECT_TRUE(app.live());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(app.model().owner_id, "user:random-1");
  EXPECT_EQ(opened_for, "user:random-1");
  EXPECT_EQ(app.model().history_problem, std::string(kHistoryRecoveryProblem));
  // A live launch starts loading the home feed with an empty catalogue, unlike the offline sample.
  EXPECT_TRUE(app.model().home_loading);
  EXPECT_TRUE(app.model().videos.empty()) << "no catalogue data until the home feed";
  EXPECT_TRUE(app.image_store());
  // commands being set shows the live launch took the handle from start_device_sync.
  EXPECT_TRUE(app.device_sync().commands);
}

TEST(Construction, AnUnreadableHistoryFileShowsTheRecoveryText) {
  orba_test::TempDir data;
  World world;
  AppServices services = world.services();
  services.open_history = [&](std::string_view owner) { return open_owner_history(owner, data.path()); };
  const auto file = owner_history_path(data.path(), world.owner);
  std::filesystem::create_directories(file.parent_path());
  // Bytes that are not a document are written where the owner's history goes; the launch must
  // report recovery and leave the file's bytes as they were.
  std::ofstream(file, std::ios::binary) << "this is not a document";
  OrbaApp app = launch_live_app(OrbaApp::create(std::move(services)));
  EXPECT_EQ(app.model().history_problem, std::string(kHistoryRecoveryProblem));
  EXPECT_EQ(orba_test::read_file(file), "this is not a document");
}

TEST(Construction, WithModelKeepsHistoryInMemory) {
  orba_test::TempDir data;
  World world;
  AppServices services = world.services();
  services.open_history = [&](std::string_view owner) { return open_owner_history(owner, data.path()); };
  OrbaApp app = OrbaApp::create(std::move(services));
  // Built over an on-disk store, so the path is set before with_model swaps in an in-memory one.
  ASSERT_TRUE(app.history_store().path);

  AppModel model = orba_test::small_model();
  model.search_query = "preset query";
  model.palette_query = "palette";
  // with_model also copies the model's search and palette queries into their text fields.
  app = with_model(std::move(app), model);
  EXPECT_FALSE(app.history_store().path);
  EXPECT_EQ(app.search_text()->read(), "preset query");
  EXPECT_EQ(app.palette_text()->read(), "palette");
  app.open_video("v1");
  EXPECT_EQ(app.model().history.front(), "v1");
  EXPECT_FALSE(app.model().history_problem);
  // Opening a video recorded history without creating the owner's file.
  EXPECT_FALSE(std::filesystem::exists(owner_history_path(data.path(), world.owner)));
}

// The process's data folders pointed at a temporary folder for one test.
class DataFoldersAt {
 public:
  explicit DataFoldersAt(const std::filesystem::path& root) {
    // Saves each variable's old value, or the fact that it was unset, before pointing it at
    // root/<name>, so the destructor can put things back.
    for (const char* var : kVars) {
      const char* old = std::getenv(var);
      saved_.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(var, (root / var).c_str(), 1);
    }
  }
  // A variable that was unset before is unset again rather than left set.
  ~DataFoldersAt() {
    for (const auto& [var, value] : saved_) {
      if (value) ::setenv(var, value->c_str(), 1);
      else ::unsetenv(var);
    }
  }

 private:
  static constexpr const char* kVars[] = {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(Construction, APreloadedHistoryIsTheOneConstructionWouldOpen) {
  orba_test::TempDir root;
  DataFoldersAt folders(root.path());
  const std::filesystem::path data_home = root.path() / "XDG_DATA_HOME";
  // No owner id yet: nothing to preload, and nothing written (a launch may still fail).
  EXPECT_FALSE(HistoryPreload::start()->take_owner());
  EXPECT_FALSE(std::filesystem::exists(data_home));

  const std::string owner = history_owner_id();
  {
    OwnerHistoryStore store = open_owner_history(owner, data_home);
    // Sixty entries with times 1000 to 1059, so v59 is the newest and the first frame's list must
    // be capped at kHistoryLimit.
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(apply_history_action_to_doc(
          store.document, {OwnerHistoryAction::SetEntry{"v" + std::to_string(i), 1000u + i, true, "m"}}));
    }
    store.document.commit();
    ASSERT_TRUE(persist_owner_history(store));
  }
  World world;
  // Takes only owner_id and open_history from the real default or sample services and keeps the
  // rest of World's; a given owner_asked replaces the owner id.
  const auto build = [&](std::shared_ptr<HistoryPreload> preload, std::optional<std::string> owner_asked,
                         bool sample = false) {
    AppServices services = world.services();
    const AppServices opened =
        sample ? sample_app_services(std::move(preload)) : default_app_services(std::move(preload));
    services.owner_id = owner_asked ? std::function<std::string()>([=] { return *owner_asked; }) : opened.owner_id;
    services.open_history = opened.open_history;
    return OrbaApp::create(std::move(services));
  };
  // plain opens the store itself while preloaded takes the one the preload opened; both must show
  // the same visible history.
  OrbaApp plain = build(nullptr, std::nullopt);
  OrbaApp preloaded = build(HistoryPreload::start(), std::nullopt);
  EXPECT_EQ(preloaded.model().owner_id, owner);
  EXPECT_EQ(preloaded.history_store().path, owner_history_path(data_home, owner));
  EXPECT_FALSE(preloaded.history_store().recovery_required);
  EXPECT_EQ(owner_visible_history(preloaded.history_store().document),
            owner_visible_history(plain.history_store().document));

  // The first frame shows the newest entries, as it would after opening the store itself.
  vesk_ui::State state;
  vesk_ui::SyncCtx ctx;
  plain.sync(state, ctx);
  preloaded.sync(state, ctx);
  // The list is filled by the first sync, not by construction.
  ASSERT_EQ(preloaded.model().history.size(), kHistoryLimit);
  EXPECT_EQ(preloaded.model().history.front(), "v59");
  EXPECT_EQ(preloaded.model().history, plain.model().history);

  // Asked for another owner, the preloaded store is not handed out: that owner's own is opened.
  OrbaApp other = build(HistoryPreload::start(), "user:someone-else");
  EXPECT_EQ(other.history_store().path, owner_history_path(data_home, "user:someone-else"));
  EXPECT_FALSE(owner_visible_history(other.history_store().document));

  // The launch factory's services (the offline sample) have the preload load the owner's
  // history from the sample's own folder, after construction as for the user's own.
  {
    OwnerHistoryStore store = open_owner_history(owner, data_home, kSampleStateFolder);
    ASSERT_TRUE(apply_history_action_to_doc(store.document, {OwnerHistoryAction::SetEntry{"sampled", 5, true, "s"}}));
    store.document.commit();
    ASSERT_TRUE(persist_owner_history(store));
  }
  OrbaApp sample = build(HistoryPreload::start(), std::nullopt, true);
  EXPECT_EQ(sample.model().owner_id, owner);
  EXPECT_TRUE(sample.history_loading()) << "the sample's history was opened during construction";
  // The sample's store keeps the user's file name but lives under the sample folder of the data
  // home.
  EXPECT_EQ(sample.history_store().path, data_home / "vesk" / "orba" / "sample" / "history" /
                                             owner_history_path(data_home, owner).filename());
  const auto sampled = owner_visible_history(sample.history_store().document);
  ASSERT_TRUE(sampled);
  EXPECT_EQ(sampled->size(), 1u);
  EXPECT_TRUE(sampled->contains("sampled"));
}

// The owner file cannot be written at the first start (a full disk) while the history can.
TEST(Construction, AHistoryWatchedWhileTheOwnerFileCouldNotBeWrittenIsThereAtTheNextStart) {
  orba_test::TempDir data;
  const std::filesystem::path owner_file = data.path() / "vesk" / "orba" / "history-owner";
  bool disk_full = true;
  OwnerIdSources sources;
  // The identity source always fails, so the owner id must come from the remaining sources.
  sources.load_identity = [] {
    return std::expected<vesk::UnixIdentity, vesk::IdentityError>(std::unexpected(vesk::IdentityError{"none"}));
  };
  sources.env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return data.path().string();
    if (name == "USER") return "a";
    if (name == "HOSTNAME") return "b";
    return std::nullopt;
  };
  // While disk_full is set, only the owner file's write fails with ENOSPC; every other write, the
  // history's included, goes to disk.
  sources.write = [&](const std::filesystem::path& path, std::string_view bytes,
                      mode_t mode) -> std::expected<void, vesk::IoError> {
    if (disk_full && path == owner_file) return std::unexpected(vesk::IoError{ENOSPC, "write " + path.string()});
    return vesk::write_creating_parent_with_mode(path, bytes, mode);
  };
  World world;
  // Each start builds fresh default services over the same sources, so the second start reads
  // whatever the first wrote to the owner file.
  const auto start = [&] {
    AppServices services = world.services();
    const AppServices owner = default_app_services(nullptr, sources);
    services.owner_id = owner.owner_id;
    services.open_history = owner.open_history;
    services.keep_owner_id = owner.keep_owner_id;
    return OrbaApp::create(std::move(services));
  };

  OrbaApp first = start();
  // The history still opens, and the problem names the unsaved owner file.
  EXPECT_EQ(first.model().history_problem, std::string(kHistoryOwnerUnsaved)) << "the user is told";
  // Watched while the owner file still cannot be written: saved, and still said.
  first.open_video("vid_orbit_math");
  EXPECT_EQ(first.model().history_problem, std::string(kHistoryOwnerUnsaved));
  // Once it can be, the next save writes it and the notice goes.
  disk_full = false;
  first.open_video("vid_coast_path");
  EXPECT_FALSE(first.model().history_problem);
  // The owner file holds exactly the owner id.
  EXPECT_EQ(orba_test::read_file(owner_file), first.model().owner_id);

  OrbaApp second = start();
  EXPECT_EQ(second.model().owner_id, first.model().owner_id);
  EXPECT_FALSE(second.model().history_problem);
  automerge::AutoCommit doc;
  // This frame loads the persisted history. Newest first, both videos are there, including the one
  // watched while the owner file could not be written.
  orba_test::frame(second, &doc);
  ASSERT_GE(second.model().history.size(), 2u);
  EXPECT_EQ(second.model().history[0], "vid_coast_path");
  EXPECT_EQ(second.model().history[1], "vid_orbit_math");
}

// A history save the disk refuses keeps the change in the history and is said on the History
// page until a later save writes it, by either road a change takes (a watched video, a device's
// pulled history); a change the history cannot take at all is said until a later one is taken.
TEST(Construction, AHistorySaveTheDiskRefusedIsKeptAndSaidUntilALaterOneSucceeds) {
  orba_test::TempDir data;
  World world;
  AppServices services = world.services();
  services.open_history = [&](std::string_view owner) { return open_owner_history(owner, data.path()); };
  OrbaApp app = OrbaApp::create(std::move(services));
  orba_test::SyncLink link;
  app.set_device_sync(orba_test::linked_sync_handle(link));
  automerge::AutoCommit doc;
  // One frame before any save is blocked.
  orba_test::frame(app, &doc);
  // A file where the history's folder goes: every save fails while it is there.
  const std::filesystem::path file = owner_history_path(data.path(), world.owner);
  const std::filesystem::path folder = file.parent_path();
  const std::filesystem::path away = folder.string() + ".away";
  // Moves the real folder aside and puts a plain file at its path, so every save into the folder
  // fails; unblock deletes the file and moves the folder back with its contents.
  const auto block = [&] {
    std::filesystem::create_directories(folder);
    std::filesystem::rename(folder, away);
    std::ofstream(folder) << "in the way";
  };
  const auto unblock = [&] {
    std::filesystem::remove(folder);
    std::filesystem::rename(away, folder);
  };
  // Reopens the history from disk on each call, so it shows only what saves actually wrote.
  const auto on_disk = [&] { return owner_visible_history(open_owner_history(world.owner, data.path()).document); };

  block();
  app.open_video("vid_orbit_math");
  EXPECT_EQ(app.model().history.front(), "vid_orbit_math");
  EXPECT_EQ(app.model().history_problem, std::string(kHistoryUnsaved));
  unblock();
  app.open_video("vid_coast_path");
  EXPECT_FALSE(app.model().history_problem);
  ASSERT_TRUE(on_disk());
  // The change the disk refused was kept in memory and written by the next successful save.
  EXPECT_TRUE(on_disk()->contains("vid_orbit_math")) << "saved with the next change";

  block();
  app.open_video("vid_led_matrix");
  EXPECT_EQ(app.model().history_problem, std::string(kHistoryUnsaved));
  unblock();
  // The second road is a snapshot pulled from another device. The frame applies it, and its save
  // must also write the change kept from the refused save.
  SyncSnapshot pulled;
  pulled.history = orba_test::watched({"vid_pixel_diary"});
  ASSERT_TRUE(link.events->try_send(SyncEvent::Pulled{pulled}));
  // Applying the pulled history marks the structure dirty.
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_FALSE(app.model().history_problem);
  EXPECT_TRUE(on_disk()->contains("vid_led_matrix"));
  EXPECT_TRUE(on_disk()->contains("vid_pixel_diary"));

  // An id the document cannot hold (not UTF-8) is refused: not in the history, and said.
  EXPECT_FALSE(app.record_watched("bad\xff"));
  EXPECT_EQ(app.model().history_problem, std::string(kHistorySaveProblem));
  EXPECT_EQ(std::ranges::count(app.model().history, std::string("bad\xff")), 0);
  // The next change the history accepts clears the save problem.
  app.open_video("vid_sourdough");
  EXPECT_FALSE(app.model().history_problem);
}

TEST(Construction, WindowSizeAndNarrowness) {
  const struct {
    double w, h;
    vesk_ui::Rect bounds;
    bool narrow;
  } cases[] = {
      {1280, 800, {0, 0, 1280, 800}, false},
      {760, 500, {0, 0, 760, 500}, false},
      {759.5, 500, {0, 0, 759.5, 500}, true},
      {-5, -7, {0, 0, 0, 0}, true},
      {std::nan(""), 300, {0, 0, 0, 300}, true},
  };
  // Negative sizes clamp to zero and a NaN width becomes zero. Here 760 is still wide and 759.5 is
  // narrow, so a zero width is narrow too.
  for (const auto& c : cases) {
    World world;
    OrbaApp app = with_window_size(world.offline(), c.w, c.h);
    EXPECT_EQ(app.bounds(), c.bounds) << c.w;
    EXPECT_EQ(app.window_form().narrow(), c.narrow) << c.w;
  }
}

TEST(Construction, TheFrameAdoptsTheImageStoreWakeHandleOnce) {
  World world;
  OrbaApp app = world.live();
  int woken = 0;
  // Counts wakes; the set's size shows how many handles the frames adopted.
  vesk_ui::WakeSet wakes([&] { ++woken; });
  automerge::AutoCommit doc;
  vesk_ui::State state;
  vesk_ui::SyncCtx ctx{{}, 0, &doc, &wakes};
  app.sync(state, ctx);
  app.sync(state, ctx);
  // The second sync with the same image store adds no second handle.
  EXPECT_EQ(wakes.size(), 1u);
  auto other = std::make_unique<vesk::ImageStore>(world.services().image_fetch());
  const vesk::WakeHandle other_handle = other->wake_handle();
  // A new store is a new handle, adopted at the next sync, and close_all closes it.
  app = with_image_store(std::move(app), std::move(other));
  app.sync(state, ctx);
  EXPECT_EQ(wakes.size(), 2u);
  wakes.close_all();
  EXPECT_FALSE(other_handle.is_open());
}

// ---- Navigation ------------------------------------------------------------------------------

TEST(Navigation, PushReplaceAndBack) {
  World world;
  OrbaApp app = world.offline();
  // Navigating to the current route pushes nothing: Trending pushes Home, Home pushes Trending,
  // and the second Home changes nothing.
  app.navigate(Route::Trending{});
  app.navigate(Route::Home{});
  app.navigate(Route::Home{});
  EXPECT_EQ(app.navigation().back, (std::vector<Route>{Route::Home{}, Route::Trending{}}));
  EXPECT_EQ(app.model().route, Route(Route::Home{}));

  // Refining a search replaces its entry.
  app.navigate(Route::Search{"a"});
  app.navigate(Route::Search{"ab"});
  app.navigate(Route::Search{"abc"});
  EXPECT_EQ(app.navigation().current, Route(Route::Search{"abc"}));
  Navigation nav = app.navigation();
  // step_back works on a copy, so the application's navigation stays unchanged; the entry under
  // the replaced search is Home.
  EXPECT_EQ(step_back(nav), Route(Route::Home{}));

  // Search "a", Home, Search "a": the last search is a new entry.
  app.navigate(Route::Home{});
  app.navigate(Route::Search{"a"});
  EXPECT_EQ(app.navigation().back.back(), Route(Route::Home{}));
  EXPECT_EQ(app.navigation().back[app.navigation().back.size() - 2], Route(Route::Search{"abc"}));

  // A search after another route is pushed, even over an older search.
  OrbaApp other = world.offline();
  other.navigate(Route::Search{"x"});
  other.navigate(Route::Home{});
  other.navigate(Route::Search{"y"});
  EXPECT_EQ(other.navigation().back, (std::vector<Route>{Route::Home{}, Route::Search{"x"}, Route::Home{}}));

  // With an empty back stack, step_back answers nothing and current stays Home.
  Navigation empty;
  EXPECT_FALSE(step_back(empty));
  EXPECT_EQ(empty.current, Route(Route::Home{}));
}

TEST(Navigation, WithRouteStartsAFreshHistory) {
  World world;
  OrbaApp app = world.offline();
  app.navigate(Route::Trending{});
  // with_route drops the Trending entry and sets the route, the query and the search field
  // together.
  app = with_route(std::move(app), Route::Search{"preset"});
  EXPECT_TRUE(app.navigation().back.empty());
  EXPECT_EQ(app.navigation().current, Route(Route::Search{"preset"}));
  EXPECT_EQ(app.model().route, Route(Route::Search{"preset"}));
  EXPECT_EQ(app.model().search_query, "preset");
  EXPECT_EQ(app.search_text()->read(), "preset");
}

// ---- Opening a video ----------------------------------------------------------------------------

TEST(OpenVideo, RecordsSubmitsAndNavigates) {
  World world;
  // The history entry's time must come from this value through the unix_ms service.
  world.now_ms = 5'000;
  OrbaApp app = orba::launch_live_app(world.offline());
  // The model is replaced after launch, so the app stays live but uses the small catalogue.
  app.model_mut() = orba_test::small_model();
  // A nonzero position shows open_video resets it to 0.
  app.model_mut().playback_position = 12;
  app.open_video("v3");
  const AppModel& m = app.model();
  EXPECT_EQ(m.route, Route(Route::Watch{"v3"}));
  EXPECT_EQ(m.history.front(), "v3");
  EXPECT_EQ(m.playback_position, 0);
  EXPECT_TRUE(m.playing);
  const auto& visible = owner_visible_history(app.history_store_mut());
  ASSERT_TRUE(visible);
  // 5'000 is World::now_ms from above.
  EXPECT_EQ(visible->at("v3"), 5'000u);
  // The stream first: the player waits for it, and an idle worker takes what it is given first.
  EXPECT_EQ(world.probe.take_requests(),
            (std::vector<FetchRequest>{FetchRequest::Stream{"v3"}, FetchRequest::Enrich{"v3"},
                                       FetchRequest::ChannelDetails{"ch_b"}, FetchRequest::VideoPage{"v3"}}));

  // Offline: the history and the enrichment only.
  World offline_world;
  OrbaApp offline = offline_world.offline_with(orba_test::small_model());
  offline.open_video("v1");
  EXPECT_EQ(offline.model().history.front(), "v1");
  // The channel-details, stream and page requests come only from the live application.
  EXPECT_EQ(offline_world.probe.take_requests(), std::vector<FetchRequest>{FetchRequest::Enrich{"v1"}});
  // 600 is make_video's default length for v1.
  EXPECT_EQ(current_video_duration(offline.model()), 600.0);
  offline.navigate(Route::Home{});
  // Off the Watch route there is no current video, so there is no duration.
  EXPECT_FALSE(current_video_duration(offline.model()));
}

// ---- Ending the fetch worker ---------------------------------------------------------------------

TEST(FetchShutdown, DroppingTheAppEndsAWorkerBlockedOnAFullEventQueue) {
  World world;
  std::atomic<bool> returned = false;
  std::atomic<int> sent = 0;
  AppServices services = world.services();
  // The worker never reads its requests or checks the stop token; it only sends.
  services.fetch_worker = [&](vesk::Receiver<FetchRequest>, vesk::Sender<WorkerEvent> events, std::stop_token) {
    // Sends until the queue refuses: the 129th send blocks until the application goes.
    while (events.send(WorkerEvent::Note{"n"})) ++sent;
    returned = true;
  };
  {
    OrbaApp app = OrbaApp::create(std::move(services));
    // After this request, the test waits for the worker's sends to fill the event queue.
    app.submit_request(FetchRequest::Enrich{"v"});
    while (sent.load() < static_cast<int>(kWorkerEventCapacity)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned);
  }
  EXPECT_TRUE(returned) << "joined, not detached";
}

TEST(FetchShutdown, AWorkerThatIgnoresTheStopIsDetachedAndNoted) {
  World world;
  // Shared ownership keeps the flag alive for the detached thread after the test's locals are
  // gone.
  auto release = std::make_shared<std::atomic<bool>>(false);
  AppServices services = world.services();
  // Polls only its own flag and never the stop token, so dropping the application cannot make it
  // return.
  services.fetch_worker = [release](vesk::Receiver<FetchRequest>, vesk::Sender<WorkerEvent>, std::stop_token) {
    while (!release->load()) std::this_thread::sleep_for(1ms);
  };
  const auto started = std::chrono::steady_clock::now();
  {
    OrbaApp app = OrbaApp::create(std::move(services));
    app.submit_request(FetchRequest::Enrich{"v"});
    // With the join bounded to 100 ms, the drop must give up on the worker and detach it instead
    // of waiting.
    app.fetch_channel()->join_bound = 100ms;
  }
  // The drop finished well within two seconds even though the worker is still running.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(vesk::detached_thread_exists());
  release->store(true);  // the detached thread ends on its own
}

}  // namespace
}  // namespace orba
