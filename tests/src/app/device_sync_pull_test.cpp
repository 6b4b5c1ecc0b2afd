// History pulled from a paired device, through the live application and the real
// "orba-grayjay-sync" worker with its peer store on disk; the transport at the network's edge
// answers a scripted snapshot. A history the user cleared stays cleared when the device lists
// the same videos again (also after a restart, and also when pushing to the device failed), and
// a video the device lists anew arrives.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "lib/automerge/document.h"
#include "src/app/app.h"
#include "src/sync/worker.h"
#include "tests/src/app/app_fixture.h"
#include "tests/src/sync/snapshot_texts.h"
#include "tests/support/paths.h"

namespace orba {
namespace {

using namespace std::chrono_literals;

const std::string kPeer = "PEERabcdefghij=";

// One approved device whose state is the scripted snapshot; counts the state exchanges.
struct Device {
  std::mutex mutex;
  SyncSnapshot state;
  std::atomic<std::uint64_t> exchanges{0};
  std::atomic<bool> refuses_pushes{false};

  void lists(const std::vector<std::string>& history) {
    std::lock_guard lock(mutex);
    state.history = orba_test::watched(history);
  }
};

class ScriptedDevice final : public SyncTransport {
 public:
  explicit ScriptedDevice(std::shared_ptr<Device> d) : d_(std::move(d)) {}
  std::string_view transport_name() const override { return "scripted"; }
  bool is_available() const override { return true; }
  std::expected<std::string, SyncError> invite_key(std::string_view) const override {
    return std::unexpected(SyncError::peer_store("no pairing here"));
  }
  std::expected<std::string, SyncError> accept_pairing_invite(std::string_view, std::stop_token) override {
    return std::unexpected(SyncError::peer_store("no pairing here"));
  }
  std::expected<void, SyncError> push_subscriptions(std::string_view, const SyncSnapshot&) override {
    if (d_->refuses_pushes) return std::unexpected(SyncError::transport(refused_push(d_->exchanges)));
    return {};
  }
  // Says at which pass the push was refused, so that a test can wait for that pass's status.
  static std::string refused_push(std::uint64_t pass) { return "push refused at pass " + std::to_string(pass); }
  std::expected<SyncSnapshot, SyncError> exchange_state(std::string_view) override {
    std::lock_guard lock(d_->mutex);
    ++d_->exchanges;
    return d_->state;
  }
  std::expected<void, SyncError> load_peer_connection(const PeerDescriptor&) override { return {}; }
  void forget_peer(std::string_view) override {}
  std::optional<PeerDescriptor> peer_route(std::string_view) const override { return std::nullopt; }

 private:
  std::shared_ptr<Device> d_;
};

struct Pulls {
  orba_test::TempDir dir;
  std::filesystem::path store = dir / "vesk-orba" / "grayjay-peers.json";
  std::shared_ptr<Device> device = std::make_shared<Device>();
  orba_test::World world;
  automerge::AutoCommit doc;

  Pulls() {
    PeerRecord peer{kPeer, "Grayjay PEERabcd", {kPeer, {"127.0.0.1"}, 12315}, 5, false, {}, {}, {}, {}};
    EXPECT_TRUE(save_peer_store(store, std::vector{peer}));
    // A pass's last status carries the device's last sync time: the number of that pass.
    world.start_sync = [this] {
      return start_sync_worker({std::make_unique<ScriptedDevice>(device), store, "LOCAL",
                                [d = device] { return d->exchanges.load(); }, kSyncInterval, nullptr});
    };
  }

  // Frames until the application has taken in the pass that exchanged state for the n-th time
  // (its final status, which follows what the pass pulled); false after thirty seconds.
  bool frames_until_pass(OrbaApp& app, std::uint64_t n) {
    return frames_until(app, [n](const SyncStatus& s) {
      return s.message == kSyncUpToDate && !s.peers.empty() && s.peers.front().last_sync_at == n;
    });
  }
  // The same for a pass whose push the device refused.
  bool frames_until_refused_pass(OrbaApp& app, std::uint64_t n) {
    const std::string error = SyncError::transport(ScriptedDevice::refused_push(n)).text();
    return frames_until(app, [&error](const SyncStatus& s) {
      return s.kind == SyncStatusKind::NeedsAttention && !s.peers.empty() && s.peers.front().last_error == error;
    });
  }
  bool frames_until(OrbaApp& app, const std::function<bool(const SyncStatus&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      orba_test::frame(app, &doc);
      if (done(app.device_sync().status)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Asks for a sync pass, as "Sync now" does, a second later.
  void sync_now(OrbaApp& app) {
    world.now_ms += 1000;
    ASSERT_TRUE(send_sync_command(app.device_sync_mut(), SyncCommand::Sync{sync_snapshot_from_state(app.model())}));
  }
};

using Ids = std::vector<std::string>;

TEST(PulledHistory, ClearedStaysClearedAndNewArrives) {
  Pulls p;
  p.device->lists({"v1", "v2"});
  OrbaApp app = p.world.live();
  ASSERT_TRUE(p.frames_until_pass(app, 1));  // the first frame's pass
  EXPECT_EQ(app.model().history, (Ids{"v1", "v2"}));

  p.world.now_ms += 1000;
  ASSERT_TRUE(app.clear_watch_history());
  p.sync_now(app);
  ASSERT_TRUE(p.frames_until_pass(app, 2));
  EXPECT_EQ(app.model().history, Ids{}) << "the same list again brings nothing back";

  // A restart: the same owner history, a new worker on the same peer store.
  OwnerHistoryStore history = std::move(app.history_store_mut());
  { OrbaApp ended = std::move(app); }
  OrbaApp restarted = p.world.live();
  restarted.history_store_mut() = std::move(history);
  ASSERT_TRUE(p.frames_until_pass(restarted, 3));
  EXPECT_EQ(restarted.model().history, Ids{});

  // Watched on the device since: that one arrives, and only that one.
  p.device->lists({"v3", "v1", "v2"});
  p.sync_now(restarted);
  ASSERT_TRUE(p.frames_until_pass(restarted, 4));
  EXPECT_EQ(restarted.model().history, Ids{"v3"});

  // Removed here, still listed there: stays removed.
  p.world.now_ms += 1000;
  ASSERT_TRUE(restarted.remove_watched("v3"));
  p.sync_now(restarted);
  ASSERT_TRUE(p.frames_until_pass(restarted, 5));
  EXPECT_EQ(restarted.model().history, Ids{});
}

// What a pass imported is the device's once it is applied, whatever the push to the device
// did: a push that fails does not bring the same list back over a history cleared since.
TEST(PulledHistory, ClearedStaysClearedWhenThePushFails) {
  Pulls p;
  p.device->lists({"v1", "v2"});
  p.device->refuses_pushes = true;
  OrbaApp app = p.world.live();
  ASSERT_TRUE(p.frames_until_refused_pass(app, 1));
  EXPECT_EQ(app.model().history, (Ids{"v1", "v2"}));

  p.world.now_ms += 1000;
  ASSERT_TRUE(app.clear_watch_history());
  p.sync_now(app);
  ASSERT_TRUE(p.frames_until_refused_pass(app, 2));
  EXPECT_EQ(app.model().history, Ids{}) << "the same list, pulled again after a failed push";
}

}  // namespace
}  // namespace orba
