// A history that is still loading when the application starts: frames run without it, the list
// fills when the load ends (the loop woken, no input), whatever needs the document meanwhile
// waits for the load and lands after it, in order and saved, and a load that ends in recovery
// shows its text and writes nothing. Real files, real threads, a real frame loop; the test
// holds each load open with a gate of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/automerge/document.h"
#include "src/app/app.h"
#include "src/history/document.h"
#include "src/history/store.h"
#include "tests/src/sync/snapshot_texts.h"
#include "tests/src/app/app_fixture.h"
#include "tests/support/paths.h"
#include "vesk/ui/frame_loop.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::World;
using Visible = std::map<std::string, std::uint64_t>;

constexpr int kEntries = 60;  // more than the list shows

// v0..v59 watched at 1000..1059, saved in the owner's file under `data`.
void write_history(const std::filesystem::path& data, const std::string& owner) {
  OwnerHistoryStore store = open_owner_history(owner, data);
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_TRUE(apply_history_action_to_doc(
        store.document,
        {OwnerHistoryAction::SetEntry{"v" + std::to_string(i), 1000u + i, true, "m" + std::to_string(i)}}));
  }
  store.document.commit();
  ASSERT_TRUE(persist_owner_history(store));
}

Visible written_history() {
  Visible v;
  for (int i = 0; i < kEntries; ++i) v["v" + std::to_string(i)] = 1000u + i;
  return v;
}

// The newest `n` of v0..v59, newest first.
std::vector<std::string> newest(int n) {
  std::vector<std::string> ids;
  for (int i = kEntries - 1; i >= kEntries - n; --i) ids.push_back("v" + std::to_string(i));
  return ids;
}

// A load the test ends: the store is opened from the file at once (as the loading thread
// would), and handed over only when the gate opens.
class HeldLoad {
 public:
  HeldLoad(std::string owner, std::filesystem::path data)
      : load_(std::make_shared<OwnerHistoryLoad>(owner)),
        thread_([this, owner = std::move(owner), data = std::move(data), opened = gate_.get_future()] {
          OwnerHistoryStore store = open_owner_history(owner, data);
          opened.wait();
          load_->finish(std::move(store));
        }) {}
  ~HeldLoad() { finish(); }
  void open() {
    if (!opened_.exchange(true)) gate_.set_value();
  }
  // Opens the gate and waits for the loading thread to have handed the store over.
  void finish() {
    open();
    if (thread_.joinable()) thread_.join();
  }
  const std::shared_ptr<OwnerHistoryLoad>& load() const { return load_; }

 private:
  std::shared_ptr<OwnerHistoryLoad> load_;
  std::promise<void> gate_;
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

// A profile whose history file is written and whose load is held, with a sync link wired in.
struct HeldProfile {
  orba_test::TempDir data;
  World world;
  bool written = (write_history(data.path(), world.owner), true);
  HeldLoad held{world.owner, data.path()};
  orba_test::SyncLink link;
  HeldProfile() {
    world.start_sync = [this] { return orba_test::linked_sync_handle(link); };
  }
};

AppServices loading_services(World& world, const std::shared_ptr<OwnerHistoryLoad>& load) {
  AppServices services = world.services();
  services.open_history = [load](std::string_view) -> HistoryOpening { return load; };
  return services;
}

// The shared document of older versions holding this owner's watch of "w" at 42.
void put_legacy_watch(automerge::AutoCommit& doc, const std::string& owner) {
  auto orba_map = doc.put_object(automerge::ROOT, "orba", automerge::ObjType::Map);
  auto legacy = doc.put_object(*orba_map, "private_history", automerge::ObjType::Map);
  auto entries_of = doc.put_object(*legacy, owner, automerge::ObjType::Map);
  auto entries = doc.put_object(*entries_of, "entries", automerge::ObjType::Map);
  ASSERT_TRUE(doc.put(*entries, "w", automerge::ScalarValue::str(encode_history_entry({true, 42, "legacy-m"}))));
}

TEST(HistoryLoad, AChangeMadeWhileLoadingLandsAfterTheLoadedHistoryAndIsSaved) {
  struct Case {
    const char* name;
    // Makes the change while the load is held; true when the application took it.
    std::function<bool(OrbaApp&, automerge::AutoCommit&, orba_test::SyncLink&)> change;
    std::function<void(Visible&, std::uint64_t now)> expected;  // applied to the loaded history
    std::vector<std::string> list_front;
  };
  const Case cases[] = {
      {"a watch",
       [](OrbaApp& app, automerge::AutoCommit&, orba_test::SyncLink&) { return app.record_watched("w"); },
       [](Visible& v, std::uint64_t now) { v["w"] = now; }, {"w", "v59", "v58"}},
      {"a removal",
       [](OrbaApp& app, automerge::AutoCommit&, orba_test::SyncLink&) { return app.remove_watched("v59"); },
       [](Visible& v, std::uint64_t) { v.erase("v59"); }, {"v58", "v57"}},
      {"a clear",
       [](OrbaApp& app, automerge::AutoCommit&, orba_test::SyncLink&) { return app.clear_watch_history(); },
       [](Visible& v, std::uint64_t) { v.clear(); }, {}},
      {"a pulled history",
       [](OrbaApp& app, automerge::AutoCommit& doc, orba_test::SyncLink& link) {
         SyncSnapshot pulled;
         pulled.history = orba_test::watched({"x", "v3"});  // v3 is in the history already: not taken again
         if (!link.events->try_send(SyncEvent::Pulled{std::move(pulled)})) return false;
         return orba_test::frame(app, &doc);
       },
       [](Visible& v, std::uint64_t now) { v["x"] = now; }, {"x", "v59", "v58"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldProfile p;
    OrbaApp app = launch_live_app(OrbaApp::create(loading_services(p.world, p.held.load())));
    automerge::AutoCommit doc;
    put_legacy_watch(doc, p.world.owner);

    orba_test::frame(app, &doc);
    ASSERT_TRUE(app.history_loading());
    EXPECT_TRUE(app.model().history.empty()) << "the list stays as it was while the history loads";

    auto changed = std::async(std::launch::async, [&] { return c.change(app, doc, p.link); });
    // The load is held, so the change cannot have been made yet: it waits for the load.
    EXPECT_NE(changed.wait_for(0s), std::future_status::ready);
    p.held.open();
    EXPECT_TRUE(changed.get());
    EXPECT_FALSE(app.history_loading());
    orba_test::frame(app, &doc);

    // The legacy migration ran first, as on a first frame: the watch of "w" now is not
    // replaced by the legacy one at 42.
    Visible expected = written_history();
    expected["w"] = 42;
    c.expected(expected, p.world.now_ms);
    EXPECT_TRUE(read_migration_marker(app.history_store().document));
    EXPECT_EQ(owner_visible_history(app.history_store().document), expected);
    const std::vector<std::string>& list = app.model().history;
    ASSERT_GE(list.size(), c.list_front.size());
    EXPECT_TRUE(std::equal(c.list_front.begin(), c.list_front.end(), list.begin()));
    EXPECT_EQ(list.size(), expected.empty() ? 0u : kHistoryLimit);
    EXPECT_FALSE(app.model().history_problem);

    // Saved: the file holds the loaded history and the change.
    OwnerHistoryStore reopened = open_owner_history(p.world.owner, p.data.path());
    EXPECT_FALSE(reopened.recovery_required);
    EXPECT_EQ(owner_visible_history(reopened.document), expected);
  }
}

TEST(HistoryLoad, TheListFillsWhenTheLoadEndsWithTheLoopWokenAndNoInput) {
  HeldProfile p;
  std::atomic<int> wakes{0};
  auto* app = new OrbaApp(launch_live_app(OrbaApp::create(loading_services(p.world, p.held.load()))));
  vesk_ui::FrameLoop loop(std::unique_ptr<vesk_ui::Widget>(app), p.world.clock, [&] { ++wakes; });
  loop.set_viewport(1280, 800, 1.0);

  loop.run_frame();  // the first frame: drawn without the history
  EXPECT_TRUE(app->history_loading());
  EXPECT_TRUE(app->model().history.empty());
  // The state handed to device sync carries the history list: it waits for the load.
  EXPECT_FALSE(p.link.commands->try_recv());
  // The load is let go only after the first frame, at the next sync (an idle tick).
  EXPECT_TRUE(p.held.load()->waiting_to_begin());
  EXPECT_TRUE(app->needs_idle_sync());
  p.world.clock.advance(vesk_ui::FrameLoop::kIdleSyncInterval);
  EXPECT_FALSE(loop.step()) << "nothing to draw while the history loads";
  EXPECT_FALSE(p.held.load()->waiting_to_begin());

  p.held.finish();
  EXPECT_EQ(wakes.load(), 1) << "the end of the load wakes the loop";
  const auto frames = loop.stats().frames;
  EXPECT_TRUE(loop.step()) << "a frame without input or time passing";
  EXPECT_EQ(loop.stats().frames, frames + 1);
  EXPECT_FALSE(app->history_loading());
  EXPECT_EQ(app->model().history, newest(static_cast<int>(kHistoryLimit)));

  auto command = p.link.commands->try_recv();
  ASSERT_TRUE(command);
  const auto* sent = std::get_if<SyncCommand::Sync>(&command->value);
  ASSERT_TRUE(sent);
  EXPECT_EQ(orba_test::ids_of(sent->snapshot.history), newest(static_cast<int>(kHistoryLimit)));
  loop.shutdown();
}

TEST(HistoryLoad, ALoadEndingInRecoveryShowsItsTextAndNothingIsWritten) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& file)> damage;
  } cases[] = {
      {"not a document", [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << "not a document"; }},
      {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orba_test::TempDir data;
    World world;
    const auto file = owner_history_path(data.path(), world.owner);
    std::filesystem::create_directories(file.parent_path());
    c.damage(file);
    const auto before = std::filesystem::is_regular_file(file) ? orba_test::read_file(file) : "";
    HeldLoad held(world.owner, data.path());
    OrbaApp app = launch_live_app(OrbaApp::create(loading_services(world, held.load())));
    automerge::AutoCommit doc;

    orba_test::frame(app, &doc);
    EXPECT_FALSE(app.model().history_problem) << "not known before the load ends";
    held.finish();
    EXPECT_TRUE(orba_test::frame(app, &doc));
    EXPECT_EQ(app.model().history_problem, std::string(kHistoryRecoveryProblem));

    EXPECT_FALSE(app.record_watched("w"));
    EXPECT_EQ(app.model().history_problem, std::string(kHistoryRecoveryProblem));
    if (std::filesystem::is_regular_file(file)) {
      EXPECT_EQ(orba_test::read_file(file), before);
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(file));
    }
  }
}

TEST(HistoryLoad, APresetsModelDropsTheLoad) {
  orba_test::TempDir data;
  World world;
  write_history(data.path(), world.owner);
  HeldLoad held(world.owner, data.path());
  OrbaApp app = with_model(OrbaApp::create(loading_services(world, held.load())), orba_test::small_model());
  EXPECT_FALSE(app.history_loading());
  // Nothing waits for the held load: the fixture's history is in memory only.
  EXPECT_TRUE(app.record_watched("v1"));
  EXPECT_FALSE(app.history_store().path);
  EXPECT_EQ(app.model().history.front(), "v1");
}

}  // namespace
}  // namespace orba
