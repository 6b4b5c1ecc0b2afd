// The per-frame sync on real documents, a synthesized engine and manual clocks: the first
// frame, pulled device-sync data, the history list, the stream following the route, the
// player's resolution menu, segment skips and markers, and autoplay.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "src/app/app.h"
#include "src/app/pulled.h"
#include "src/app/texts.h"
#include "src/history/document.h"
#include "src/history/store.h"
#include "src/library/read.h"
#include "src/actions/typed_dispatch.h"
#include "src/model/lookup.h"
#include "tests/src/sync/snapshot_texts.h"
#include "tests/src/app/app_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/place_fixed.h"
#include "vesk/layout/tree.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::World;

void put_action(automerge::AutoCommit& doc, const OrbaAction& action) {
  vesk_actions::ActionHost host;
  ASSERT_TRUE(dispatch_typed_entry(host, doc, kOrbaActionKind, action));
}

// An application on the small model with a device-sync link the test plays.
struct Synced {
  World world;
  orba_test::SyncLink link;
  automerge::AutoCommit doc;
  OrbaApp app;

  Synced() : app(world.offline_with(orba_test::small_model())) {
    app.set_device_sync(orba_test::linked_sync_handle(link));
    frame();  // the first frame (its snapshot is read by tests that care)
  }
  bool frame() { return orba_test::frame(app, &doc); }
  void pull(SyncSnapshot s) { ASSERT_TRUE(link.events->try_send(SyncEvent::Pulled{std::move(s)})); }
  std::map<std::string, std::uint64_t> visible() {
    auto v = owner_visible_history(app.history_store_mut());
    return v ? *v : std::map<std::string, std::uint64_t>{};
  }
};

TEST(Frame, TheFirstFrameOfAnOfflineAppSendsNothing) {
  World world;
  OrbaApp app = world.offline();
  automerge::AutoCommit doc;
  orba_test::frame(app, &doc);
  EXPECT_TRUE(app.first_frame_done());
  EXPECT_FALSE(app.home_requested());
  EXPECT_FALSE(app.has_fetch_worker());
  EXPECT_FALSE(app.needs_idle_sync());
}

TEST(Frame, TheFirstLiveFrameSendsTheSnapshotAndAsksForTheHomeFeedOnce) {
  World world;
  orba_test::SyncLink link;
  world.start_sync = [&] { return orba_test::linked_sync_handle(link); };
  OrbaApp app = world.live();
  EXPECT_TRUE(app.model().home_loading);
  EXPECT_EQ(app.model().owner_id, world.owner);
  app.model_mut().history = {"h1", "h2"};
  automerge::AutoCommit doc;
  orba_test::frame(app, &doc);
  orba_test::frame(app, &doc);
  EXPECT_EQ(world.probe.take_requests(), std::vector<FetchRequest>{FetchRequest::HomeFeed{}});
  auto command = link.commands->try_recv();
  ASSERT_TRUE(command);
  const auto* sent = std::get_if<SyncCommand::Sync>(&command->value);
  ASSERT_TRUE(sent);
  EXPECT_EQ(orba_test::ids_of(sent->snapshot.history), (std::vector<std::string>{"h1", "h2"}));
  EXPECT_FALSE(link.commands->try_recv()) << "one snapshot, on the first frame only";
}

TEST(Frame, AStatusChangeMarksTheFrameDirty) {
  Synced s;
  EXPECT_FALSE(s.frame());
  SyncStatus status{"Syncing…", {}, std::nullopt, SyncStatusKind::Syncing};
  ASSERT_TRUE(s.link.events->try_send(SyncEvent::Status{status}));
  EXPECT_TRUE(s.frame());
  ASSERT_TRUE(s.link.events->try_send(SyncEvent::Status{status}));
  EXPECT_FALSE(s.frame()) << "the same status again";
}

// The shared library's save state comes with each frame: a failed save is shown until a retry
// succeeds, and a library file that could not be used says that changes are not saved.
TEST(Frame, TheLibrarySaveStateIsShownAndClearsWhenASaveSucceeds) {
  using vesk_ui::DocumentSaveState;
  World world;
  OrbaApp app = world.offline();
  automerge::AutoCommit doc;
  const auto frame_with = [&](DocumentSaveState state) {
    vesk_ui::State ui;
    vesk_ui::SyncCtx ctx{{}, 0, &doc, nullptr};
    ctx.document_state = state;
    app.sync(ui, ctx);
    return app.take_structure_dirty();
  };
  frame_with(DocumentSaveState::Saved);
  EXPECT_FALSE(app.model().library_problem);
  const struct {
    DocumentSaveState state;
    std::optional<std::string_view> shown;
    bool redraw;
  } steps[] = {
      {DocumentSaveState::Retrying, kLibrarySaveRetrying, true},
      {DocumentSaveState::Retrying, kLibrarySaveRetrying, false},
      {DocumentSaveState::Saved, std::nullopt, true},
      {DocumentSaveState::NotSaved, kLibraryNotSaved, true},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(frame_with(step.state), step.redraw);
    EXPECT_EQ(app.model().library_problem, step.shown);
  }
}

TEST(PulledHistory, TextsBecomeEntriesInPulledOrder) {
  Synced s;
  s.app.model_mut().history = {"known"};
  const std::uint64_t now = s.world.now_ms;
  SyncSnapshot pulled;
  pulled.history = orba_test::watched({
      " a ",                          // 0: trimmed
      "",                             // 1: empty
      "b\x01",                        // 2: control character
      "c\xC2\x85" "c",                // 3: control character U+0085
      std::string(257, 'x'),          // 4: too long
      std::string(256, 'y'),          // 5: exactly the limit
      "known",                        // 6: in the history list
      "a",                            // 7: a repeat of 0
      "\xFF",                         // 8: not UTF-8
      "d",                            // 9
  });
  s.pull(pulled);
  EXPECT_TRUE(s.frame());
  // The list the model showed before the document held any history goes in with the first
  // entries, just before them, so it stays shown.
  const std::map<std::string, std::uint64_t> expected{
      {"a", now}, {std::string(256, 'y'), now - 5}, {"d", now - 9}, {"known", now - 10}};
  EXPECT_EQ(s.visible(), expected);
  EXPECT_EQ(s.app.model().history, (std::vector<std::string>{"a", std::string(256, 'y'), "d", "known"}));
  EXPECT_FALSE(s.app.model().history_problem);
}

TEST(PulledHistory, FiveNewVideosGetTheirPositionsAsRecency) {
  Synced s;
  const std::uint64_t now = s.world.now_ms;
  SyncSnapshot pulled;
  pulled.history = orba_test::watched({"p0", "p1", "p2", "p3", "p4"});
  s.pull(pulled);
  s.frame();
  EXPECT_EQ(s.visible(), (std::map<std::string, std::uint64_t>{
                             {"p0", now}, {"p1", now - 1}, {"p2", now - 2}, {"p3", now - 3}, {"p4", now - 4}}));
  EXPECT_EQ(s.app.model().history, (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4"}));
}

TEST(PulledHistory, WatchTimesNeverGoBelowZero) {
  Synced s;
  s.world.now_ms = 3;
  SyncSnapshot pulled;
  pulled.history = orba_test::watched({"p0", "p1", "p2", "p3", "p4"});
  s.pull(pulled);
  s.frame();
  automerge::AutoCommit& doc = s.app.history_store_mut().document;
  const auto entries = map_under(doc, *map_under(doc, automerge::ROOT, kOwnerHistoryKey), kEntriesKey);
  ASSERT_TRUE(entries);
  for (const auto& [id, at] : {std::pair{"p2", 1u}, {"p3", 0u}, {"p4", 0u}}) {
    const auto record = resolve_entry_conflicts(doc, *entries, id);
    ASSERT_TRUE(record) << id;
    EXPECT_EQ(record->watched_at_ms, at) << id;
    EXPECT_EQ(record->mutation_id, fmt::format("user:test-owner:device-sync:{}:{}", id, at));
  }
}

// A device's watch keeps its time, never later than now; a video it gave no time for takes its
// position as recency.
TEST(PulledHistory, TheDevicesWatchTimesAreKept) {
  Synced s;
  const std::uint64_t now = s.world.now_ms;
  SyncSnapshot pulled;
  pulled.history = {{"aaaaaaaaaaa", 1'600'000'100, "a"},
                    {"bbbbbbbbbbb", 0, "b"},
                    {"ccccccccccc", static_cast<std::int64_t>(now / 1000 + 3600), "c"}};
  s.pull(pulled);
  s.frame();
  EXPECT_EQ(s.visible(), (std::map<std::string, std::uint64_t>{
                             {"aaaaaaaaaaa", 1'600'000'100'000}, {"bbbbbbbbbbb", now - 1}, {"ccccccccccc", now}}));
}

TEST(PulledHistory, TheSamePullTwiceImportsNothingTheSecondTime) {
  Synced s;
  SyncSnapshot pulled;
  for (int i = 0; i < 150; ++i) pulled.history.push_back({"e" + std::to_string(i), 0, "e" + std::to_string(i)});
  s.pull(pulled);
  s.frame();
  EXPECT_EQ(s.visible().size(), 100u) << "at most 100 per snapshot";
  EXPECT_EQ(s.app.model().history.size(), kHistoryLimit);
  const auto heads = s.app.history_store_mut().document.get_heads();
  const auto times = s.visible();
  s.world.now_ms += 300'000;
  s.pull(pulled);
  EXPECT_FALSE(s.frame());
  EXPECT_EQ(s.app.history_store_mut().document.get_heads(), heads);
  EXPECT_EQ(s.visible(), times);
}

TEST(PulledHistory, AStoreInRecoveryShowsItsText) {
  World world;
  AppServices services = world.services();
  services.open_history = [](std::string_view) {
    OwnerHistoryStore store = new_history_doc();
    store.recovery_required = true;
    return store;
  };
  OrbaApp app = OrbaApp::create(std::move(services));
  EXPECT_EQ(app.model().history_problem, std::string(kHistoryRecoveryProblem));
  app.model_mut().history_problem.reset();
  orba_test::SyncLink link;
  app.set_device_sync(orba_test::linked_sync_handle(link));
  SyncSnapshot pulled;
  pulled.history = orba_test::watched({"x"});
  ASSERT_TRUE(link.events->try_send(SyncEvent::Pulled{pulled}));
  automerge::AutoCommit doc;
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_EQ(app.model().history_problem, std::string(kHistoryRecoveryProblem));

  // Opening a video is refused the same way and does not reach the list.
  app.model_mut().history_problem.reset();
  const auto before = app.model().history;
  app.open_video("vid_sourdough");
  EXPECT_EQ(app.model().history_problem, std::string(kHistoryRecoveryProblem));
  EXPECT_EQ(app.model().history, before);
  EXPECT_EQ(app.model().route, Route(Route::Watch{"vid_sourdough"}));
}

// The devices' lists a pass pulled become theirs once what it pulled is applied: the worker
// hears of it only then, so a history that could not be saved is pulled again.
TEST(PulledHistory, TheWorkerIsToldWhatWasApplied) {
  const std::vector<PulledHistoryMemory> remember = {{"PEER=", {"0123456789abcdef"}}};
  const struct {
    const char* name;
    bool recovery;
    std::vector<std::string> history;
    bool told;
  } cases[] = {
      {"imported", false, {"x"}, true},
      {"known already", false, {}, true},
      {"the history cannot be saved", true, {"x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    AppServices services = world.services();
    if (c.recovery) {
      services.open_history = [](std::string_view) {
        OwnerHistoryStore store = new_history_doc();
        store.recovery_required = true;
        return store;
      };
    }
    OrbaApp app = OrbaApp::create(std::move(services));
    orba_test::SyncLink link;
    app.set_device_sync(orba_test::linked_sync_handle(link));
    automerge::AutoCommit doc;
    orba_test::frame(app, &doc);
    ASSERT_TRUE(link.commands->try_recv()) << "the first frame's snapshot";
    SyncSnapshot pulled;
    pulled.history = orba_test::watched(c.history);
    pulled.subscriptions = orba_test::subscribed({"https://youtube.com/@someone"});
    ASSERT_TRUE(link.events->try_send(SyncEvent::Pulled{pulled, remember}));
    orba_test::frame(app, &doc);
    auto command = link.commands->try_recv();
    if (!c.told) {
      EXPECT_FALSE(command);
      continue;
    }
    ASSERT_TRUE(command);
    const auto* told = std::get_if<SyncCommand::Remember>(&command->value);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->devices, remember);
  }
}

TEST(PulledSubscriptions, ImportedUnlessAlreadySubscribedUnderAnyName) {
  Synced s;
  AppModel& m = s.app.model_mut();
  Channel c;
  c.id = "ch_c";
  c.handle = "/@gamma";
  m.channels.push_back(c);
  put_action(s.doc, OrbaAction::SetSubscription{"ch_a", true});
  put_action(s.doc, OrbaAction::SetSubscription{"ch_c", true});
  put_action(s.doc, OrbaAction::SetSubscription{"https://youtube.com/@zeta", true});
  put_action(s.doc, OrbaAction::SetSubscription{"UCfar", true});  // a channel the model does not hold
  s.frame();
  ASSERT_EQ(s.app.model().subscriptions.size(), 4u);
  const auto changes = s.doc.change_count();

  SyncSnapshot pulled;
  pulled.subscriptions = orba_test::subscribed({
      "https://www.youtube.com/@alpha",  // ch_a by its handle: subscribed
      "https://youtube.com/@gamma",      // ch_c, handle written with a slash: subscribed
      "https://m.youtube.com/@zeta",     // already in the list
      "https://www.youtube.com/channel/ch_a",  // ch_a by the link of its id: subscribed
      "https://youtube.com/channel/ch_c/",     // the same with a trailing slash
      "https://youtube.com/channel/UCfar",     // subscribed by its id, not loaded
      "not a link",
      "https://youtube.com/",  // no path
      "https://youtube.com/@beta",  // ch_b: not subscribed
      " https://youtube.com/@beta ",  // the same again
      "https://youtube.com/@newcomer",
  });
  s.pull(pulled);
  EXPECT_TRUE(s.frame());
  EXPECT_EQ(s.doc.change_count(), changes + 2);
  auto subs = s.app.model().subscriptions;
  std::ranges::sort(subs);
  EXPECT_EQ(subs, (std::vector<std::string>{"UCfar", "ch_a", "ch_c", "https://youtube.com/@beta",
                                            "https://youtube.com/@newcomer", "https://youtube.com/@zeta"}));
  EXPECT_TRUE(is_subscribed(s.app.model(), "ch_b"));
}

TEST(PulledSubscriptions, OnlyTheFirstHundredAreLookedAt) {
  Synced s;
  SyncSnapshot pulled;
  for (int i = 0; i < 120; ++i) pulled.subscriptions.push_back(orba_test::subscribed({"https://youtube.com/@c" + std::to_string(i)}).front());
  s.pull(pulled);
  s.frame();
  EXPECT_EQ(s.app.model().subscriptions.size(), 100u);
}

// A device's subscriptions and removals meet this device's by the time of each change: a
// removal later than a subscription here ends it, under every entry the channel is kept; a
// channel unsubscribed here at or after the device subscribed it is not brought back; what is
// imported keeps the device's time. A device's time in the future counts as now.
TEST(PulledSubscriptions, RemovalsAndTimesDecideWhatStays) {
  Synced s;
  const auto now = static_cast<std::int64_t>(s.world.now_ms / 1000);
  const auto now_time = static_cast<std::uint64_t>(now);
  Channel handled;
  handled.id = "UChandled";
  handled.handle = "@handled";
  s.app.model_mut().channels.push_back(handled);
  put_action(s.doc, OrbaAction::SetSubscription{"UCold", true});  // from before times were kept
  put_action(s.doc, OrbaAction::SetSubscription{"https://youtube.com/channel/UCold", true});
  put_action(s.doc, OrbaAction::SetSubscription{"UCkept", true, 900});
  put_action(s.doc, OrbaAction::SetSubscription{"UCleft", false, 700});
  put_action(s.doc, OrbaAction::SetSubscription{"UCback", false, 700});
  put_action(s.doc, OrbaAction::SetSubscription{"UChandled", true, 10});
  put_action(s.doc, OrbaAction::SetSubscription{"UCahead", true, 10});
  put_action(s.doc, OrbaAction::SetSubscription{"UCsoon", true, now_time});
  put_action(s.doc, OrbaAction::SetSubscription{"UCgone", false, now_time});
  s.frame();

  SyncSnapshot pulled;
  const auto at = [](std::string url, std::int64_t when) { return orba_test::subscribed({std::move(url)}, when).front(); };
  pulled.subscriptions = {at("https://www.youtube.com/channel/UCleft", 100), at("https://www.youtube.com/channel/UCback", 800),
                          at("https://www.youtube.com/channel/UCfresh", 50),
                          at("https://www.youtube.com/channel/UCfuture", now + 3600),
                          at("https://www.youtube.com/channel/UCgone", now + 3600),
                          at("https://www.youtube.com/channel/UCother", 60)};
  // Known here by its handle: no second entry.
  pulled.subscriptions.back().channel.url_alternatives = {"https://www.youtube.com/@handled"};
  pulled.subscription_removals = {{"https://www.youtube.com/channel/UCold", 500},
                                  {"https://www.youtube.com/channel/UCkept", 600},
                                  {"https://www.youtube.com/@handled", 11},
                                  {"https://www.youtube.com/channel/UCahead", now + 3600},
                                  {"https://www.youtube.com/channel/UCsoon", now + 3600}};
  s.pull(pulled);
  EXPECT_TRUE(s.frame());
  auto subs = s.app.model().subscriptions;
  std::ranges::sort(subs);
  EXPECT_EQ(subs, (std::vector<std::string>{"UCkept", "UCsoon", "https://youtube.com/channel/UCback",
                                            "https://youtube.com/channel/UCfresh",
                                            "https://youtube.com/channel/UCfuture"}));
  EXPECT_EQ(s.app.model().subscription_times,
            (std::map<std::string, std::int64_t>{{"UCahead", now},
                                                 {"UCback", 700},
                                                 {"UCgone", now},
                                                 {"UChandled", 11},
                                                 {"UCkept", 900},
                                                 {"UCleft", 700},
                                                 {"UCold", 500},
                                                 {"UCsoon", now},
                                                 {"https://youtube.com/channel/UCback", 800},
                                                 {"https://youtube.com/channel/UCfresh", 50},
                                                 {"https://youtube.com/channel/UCfuture", now},
                                                 {"https://youtube.com/channel/UCold", 500}}));
  // The library keeps its map of subscriptions as other readers know it.
  const auto section = shared_section(s.doc, kSubscriptionsKey);
  ASSERT_TRUE(section);
  EXPECT_EQ(bool_under(s.doc, *section, "UCold"), false);
  EXPECT_EQ(bool_under(s.doc, *section, "https://youtube.com/channel/UCfresh"), true);
}

TEST(PulledSettings, DifferencesAreImportedInOrder) {
  Synced s;
  SyncSnapshot pulled;
  AppSettings theirs = default_settings();
  theirs.autoplay = false;
  theirs.dearrow = false;
  theirs.preferred_quality = "720p";
  theirs.sponsor_categories["intro"] = SegmentAction::Show;
  theirs.sponsor_categories.erase("outro");  // not in the block: left alone
  pulled.settings = theirs;
  s.pull(pulled);
  const auto changes = s.doc.change_count();
  EXPECT_TRUE(s.frame());
  EXPECT_EQ(s.doc.change_count(), changes + 4);
  const AppSettings& ours = s.app.model().settings;
  EXPECT_FALSE(ours.autoplay);
  EXPECT_FALSE(ours.dearrow);
  EXPECT_EQ(ours.preferred_quality, "720p");
  EXPECT_EQ(ours.sponsor_categories.at("intro"), SegmentAction::Show);
  ASSERT_TRUE(s.app.document_host().last_action());
  EXPECT_EQ(s.app.document_host().last_action()->json,
            OrbaAction(OrbaAction::SetSponsorCategory{SegmentCategory::Intro, SegmentAction::Show}).to_json())
      << "categories come last";

  // The same block again changes nothing; an unknown quality is never imported.
  theirs.preferred_quality = "4k";
  pulled.settings = theirs;
  s.pull(pulled);
  EXPECT_FALSE(s.frame());
  EXPECT_EQ(s.doc.change_count(), changes + 4);
  EXPECT_EQ(s.app.model().settings.preferred_quality, "720p");
}

TEST(PulledData, WithoutADocumentOnlyHistoryIsImported) {
  Synced s;
  SyncSnapshot pulled;
  pulled.subscriptions = orba_test::subscribed({"https://youtube.com/@beta"});
  pulled.history = orba_test::watched({"h"});
  AppSettings theirs = default_settings();
  theirs.autoplay = false;
  pulled.settings = theirs;
  s.pull(pulled);
  EXPECT_TRUE(orba_test::frame(s.app, nullptr));
  EXPECT_EQ(s.app.model().history, std::vector<std::string>{"h"});
  EXPECT_TRUE(s.app.model().settings.autoplay);
  EXPECT_FALSE(is_subscribed(s.app.model(), "ch_b"));
}

TEST(DeviceSyncImport, ARefusedActionIsLoggedAndDropped) {
  orba_test::LogCapture log("orba::app");
  automerge::AutoCommit doc;
  vesk_actions::ActionHost host;
  bool changed = false;
  import_pulled_sync_action(host, doc, changed, OrbaAction::ToggleSubscription{"c"});  // a legacy toggle
  EXPECT_FALSE(changed);
  EXPECT_EQ(log.count(spdlog::level::warn, "refused a pulled Orba device-sync action error="), 1u);
  import_pulled_sync_action(host, doc, changed, OrbaAction::SetSubscription{"c", true});
  EXPECT_TRUE(changed);
  ASSERT_TRUE(host.last_action());
  EXPECT_EQ(host.last_action()->kind, kOrbaActionKind);
}

TEST(Frame, TheLegacyHistoryMovesOnce) {
  World world;
  automerge::AutoCommit doc;
  auto orba_map = doc.put_object(automerge::ROOT, "orba", automerge::ObjType::Map);
  auto legacy = doc.put_object(*orba_map, "private_history", automerge::ObjType::Map);
  auto owner = doc.put_object(*legacy, world.owner, automerge::ObjType::Map);
  auto entries = doc.put_object(*owner, "entries", automerge::ObjType::Map);
  ASSERT_TRUE(doc.put(*entries, "old_video", automerge::ScalarValue::str(encode_history_entry({true, 42, "m"}))));
  OrbaApp app = world.offline();
  app.model_mut().history.clear();
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_EQ(app.model().history, std::vector<std::string>{"old_video"});
  EXPECT_TRUE(read_migration_marker(app.history_store().document));
}

TEST(Frame, TheDocumentIsReadOverAModelThatDriftedFromIt) {
  World world;
  OrbaApp app = world.offline_with(orba_test::small_model());
  automerge::AutoCommit doc;
  put_action(doc, OrbaAction::SetVideoLiked{"v1", true});
  put_action(doc, OrbaAction::SetVideoLiked{"v9", true});
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_EQ(app.model().liked_videos, std::vector<std::string>{"v1"});
  EXPECT_FALSE(orba_test::frame(app, &doc));
  // An optimistic change that the document never took is undone by the next frame.
  app.model_mut().liked_videos.clear();
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_EQ(app.model().liked_videos, std::vector<std::string>{"v1"});
  // So is a model swapped in whole.
  app = with_model(std::move(app), orba_test::small_model());
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_EQ(app.model().liked_videos, std::vector<std::string>{"v1"});
  // A like is shown once its video arrives.
  app.model_mut().videos.push_back(orba_test::make_video("v9", "ch_a"));
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_EQ(app.model().liked_videos, (std::vector<std::string>{"v1", "v9"}));
  // A change with its transaction still open is read too.
  const auto likes = map_under(doc, *map_under(doc, automerge::ROOT, "orba"), "likes");
  ASSERT_TRUE(likes);
  ASSERT_TRUE(doc.put(*likes, "v2", automerge::ScalarValue::boolean(true)));
  ASSERT_GT(doc.pending_ops(), 0u);
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_EQ(app.model().liked_videos.size(), 3u);
}

TEST(Frame, ThePaletteQueryFollowsItsField) {
  World world;
  OrbaApp app = world.offline();
  automerge::AutoCommit doc;
  orba_test::frame(app, &doc);
  app.palette_text()->publish("abc");
  EXPECT_FALSE(orba_test::frame(app, &doc)) << "the palette is closed";
  app.model_mut().palette_open = true;
  EXPECT_TRUE(orba_test::frame(app, &doc));
  EXPECT_EQ(app.model().palette_query, "abc");
  EXPECT_FALSE(orba_test::frame(app, &doc));
}

// ---- The stream and playback ------------------------------------------------------------------

TEST(Frame, TheStreamFollowsTheWatchRoute) {
  World world;
  OrbaApp app = orba::launch_live_app(world.offline());
  app.model_mut() = orba_test::small_model();
  automerge::AutoCommit doc;
  orba_test::frame(app, &doc);
  (void)world.probe.take_requests();
  app.navigate(Route::Watch{"v1"});
  orba_test::frame(app, &doc);
  orba_test::frame(app, &doc);
  EXPECT_EQ(world.probe.take_requests(), std::vector<FetchRequest>{FetchRequest::Stream{"v1"}});
  EXPECT_EQ(app.playback().requested_stream(), "v1");
  ASSERT_TRUE(world.probe.send(WorkerEvent::Stream{"v1", "http://127.0.0.1:9/v1", "720p", true}));
  orba_test::frame(app, &doc);
  EXPECT_TRUE(app.playback().player()->borrow()->is_playing());

  app.navigate(Route::Home{});
  orba_test::frame(app, &doc);
  EXPECT_FALSE(app.playback().player()->borrow()->is_playing());
  EXPECT_FALSE(app.playback().requested_stream());
  EXPECT_FALSE(app.playback().loaded_stream());
  app.navigate(Route::Watch{"v1"});
  orba_test::frame(app, &doc);
  EXPECT_EQ(world.probe.take_requests(), std::vector<FetchRequest>{FetchRequest::Stream{"v1"}})
      << "returning asks again";
}

// The live application: v1's stream is loaded and the user goes Home (the player pauses and
// keeps it); opening v2 then drops it, so v1's picture never shows under v2's title while v2's
// stream is asked for.
TEST(Frame, AnotherVideosStreamIsDroppedBeforeTheNewOneIsAskedFor) {
  World world;
  OrbaApp app = orba::launch_live_app(world.offline());
  app.model_mut() = orba_test::small_model();
  automerge::AutoCommit doc;
  orba_test::frame(app, &doc);
  app.navigate(Route::Watch{"v1"});
  orba_test::frame(app, &doc);
  ASSERT_TRUE(world.probe.send(WorkerEvent::Stream{"v1", "http://127.0.0.1:9/v1", "720p", true}));
  orba_test::frame(app, &doc);
  ASSERT_EQ(app.playback().held_stream(), "v1");
  app.navigate(Route::Home{});
  orba_test::frame(app, &doc);
  EXPECT_EQ(app.playback().held_stream(), "v1") << "leaving the page keeps the paused stream";
  (void)world.probe.take_requests();

  app.open_video("v2");
  orba_test::frame(app, &doc);
  EXPECT_EQ(app.playback().held_stream(), std::nullopt);
  const auto player = app.playback().player()->borrow();
  EXPECT_FALSE(player->engine()->is_open()) << "v1's stream is still held";
  EXPECT_EQ(player->engine()->current_picture(), nullptr);
  const std::vector<FetchRequest> asked = world.probe.take_requests();
  EXPECT_NE(std::ranges::find(asked, FetchRequest(FetchRequest::Stream{"v2"})), asked.end());
}

// An offline application showing v1 with its stream loaded (the synthesized engine, 600 s).
struct Watching {
  World world;
  automerge::AutoCommit doc;
  OrbaApp app;
  explicit Watching(std::vector<Segment> segments = {}, std::uint32_t duration = 600)
      : app(world.offline_with(orba_test::small_model())) {
    Video& v = *find_video(app.model_mut(), "v1");
    v.sponsor = std::move(segments);
    v.duration = duration;
    app.navigate(Route::Watch{"v1"});
    app.submit_request(FetchRequest::Enrich{"v1"});
    EXPECT_TRUE(world.probe.send(WorkerEvent::Stream{"v1", "http://127.0.0.1:9/v1", "720p", true}));
    frame();
    EXPECT_EQ(app.playback().loaded_stream(), "v1");
    app.model_mut().notices.clear();
    app.model_mut().video_notices.clear();
  }
  bool frame() { return orba_test::frame(app, &doc); }
  void seek(std::uint64_t ms) { app.playback().player()->borrow_mut()->seek_to_ms(ms); }
};

TEST(Playback, ASkipSegmentIsSkippedWithANotice) {
  Watching w({Segment{SegmentCategory::Sponsor, 30.0, 45.5, 0}});
  w.seek(31'200);
  EXPECT_TRUE(w.frame());
  EXPECT_EQ(w.app.playback().player()->borrow()->position_ms(), 45'500u);
  EXPECT_DOUBLE_EQ(w.app.model().playback_position, 45.5);
  EXPECT_EQ(w.app.model().video_notices, std::vector<std::string>{"Skipped Sponsor (0:30\u20130:45)"});
  EXPECT_EQ(w.app.model().video_notices_for, "v1") << "the notice is about the video it was made in";
  EXPECT_TRUE(w.app.model().notices.empty());
  EXPECT_FALSE(w.frame());
  EXPECT_EQ(w.app.model().video_notices.size(), 1u);
}

TEST(Playback, SegmentHandlingDecidesSkipAndMarker) {
  struct Case {
    const char* name;
    bool sponsorblock;
    std::optional<SegmentAction> stored;
    bool skips;
    bool marker;
  };
  const Case cases[] = {
      {"skip by default", true, std::nullopt, true, false},
      {"show", true, SegmentAction::Show, false, true},
      {"disabled", true, SegmentAction::Disabled, false, false},
      {"sponsorblock off", false, SegmentAction::Skip, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watching w({Segment{SegmentCategory::Intro, 10.0, 20.0, 0}});
    AppSettings& s = w.app.model_mut().settings;
    s.sponsorblock = c.sponsorblock;
    s.sponsor_categories.erase("intro");
    if (c.stored) s.sponsor_categories["intro"] = *c.stored;
    w.seek(12'000);
    w.frame();
    EXPECT_EQ(w.app.playback().player()->borrow()->position_ms() == 20'000, c.skips);
    EXPECT_EQ(w.app.playback().segment_marker(), (c.marker ? SegmentMarker{true, 20.0} : SegmentMarker{}));
  }
}

TEST(Playback, ASegmentPastTheEndIsSkippedOnce) {
  Watching w({Segment{SegmentCategory::Outro, 590.0, 700.0, 0}});
  w.app.model_mut().settings.autoplay = false;
  w.seek(595'000);
  w.frame();
  EXPECT_EQ(w.app.playback().player()->borrow()->position_ms(), 600'000u);
  EXPECT_EQ(w.app.model().video_notices.size(), 1u);
  for (int i = 0; i < 10; ++i) {
    w.world.clock.advance(40ms);
    w.frame();
  }
  EXPECT_EQ(w.app.model().video_notices.size(), 1u);
}

TEST(Playback, AutoplayOpensTheFirstRelatedVideoAtTheEnd) {
  struct Case {
    const char* name;
    bool autoplay;
    std::uint32_t video_duration;
    std::uint64_t position_ms;
    std::vector<std::string> related;  // stored related list of v1; empty: by category
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"at the end", true, 600, 600'000, {}, "v2"},
      {"autoplay off", false, 600, 600'000, {}, std::nullopt},
      {"just before the end", true, 600, 599'750, {}, std::nullopt},
      {"the stream is longer than the video", true, 599, 599'750, {}, "v2"},
      // The catalogue rounds its length up past the stream's end: the stream's own end counts.
      {"the stream ends before the catalogue's length", true, 601, 600'000, {}, "v2"},
      {"not near the stream's end", true, 100, 300'000, {}, std::nullopt},
      {"the stored related list", true, 600, 600'000, {"v4", "v2"}, "v4"},
      {"the first related video is this one", true, 600, 600'000, {"v1", "v2"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watching w({}, c.video_duration);
    w.app.model_mut().settings.autoplay = c.autoplay;
    if (!c.related.empty()) {
      w.app.model_mut().related_for = "v1";
      w.app.model_mut().related_ids = c.related;
    }
    w.seek(c.position_ms);
    w.frame();
    const Route expected = c.opened ? Route(Route::Watch{*c.opened}) : Route(Route::Watch{"v1"});
    EXPECT_EQ(w.app.model().route, expected);
    if (c.opened) {
      EXPECT_EQ(w.app.model().history.front(), *c.opened);
      EXPECT_EQ(w.app.navigation().back.back(), Route(Route::Watch{"v1"}));
    }
  }
}

TEST(Playback, AResolutionChoiceSurvivesTheNextDocumentRead) {
  Watching w;
  put_action(w.doc, OrbaAction::SetPreferredQuality{"1080p"});
  w.frame();
  ASSERT_EQ(w.app.model().settings.preferred_quality, "1080p");

  {
    // The user picks "720p" in the player's menu (one exclusive borrow for the clicks).
    auto borrowed = w.app.playback().player()->borrow_mut();
    vesk::media::VideoPlayer& player = *borrowed;
    player.pause();  // the controls stay shown
    player.set_setting({std::string(kResolutionSetting), "Resolution", {"1080p", "720p", "480p", "auto"}, 0, 1, 9});
    layout::Tree tree;
    orba_test::place_fixed(player, tree, 640, 360);
    auto click = [&](vesk_ui::Point p) {
      vesk_ui::Event down{vesk_ui::ev::PointerDown{p.x, p.y}, {}, false};
      player.handle_event(down, vesk_ui::EventCtx{});
    };
    click(player.geometry().settings_button.center());
    const auto rows = player.geometry().menu_rows;
    const auto row = std::ranges::find_if(rows, [](const auto& r) { return r.choice == 1u; });
    ASSERT_NE(row, rows.end());
    click(row->rect.center());
  }

  EXPECT_TRUE(w.frame());
  EXPECT_EQ(w.app.model().settings.preferred_quality, "720p");
  w.frame();
  w.frame();
  EXPECT_EQ(w.app.model().settings.preferred_quality, "720p");
}

}  // namespace
}  // namespace orba
