// The real worker over the real transport against two Grayjay-style Node peers, with a peer
// store in a temporary folder: pairing, approval, passes both ways, revocation, a restart,
// and peers that drop the connection in the middle of a pass.

#include <gtest/gtest.h>

#include <atomic>

#include "src/sync/records.h"
#include "src/sync/worker.h"
#include "tests/src/sync/snapshot_texts.h"
#include "tests/src/sync/sync_peer.h"
#include "tests/support/paths.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::ExchangePeer;
using orba_test::report_field;

const SyncTimeouts kTimeouts{2s, 2s, 3s, 500ms, 2s};

std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

// The package we push for these subscriptions, as the peer reports its text.
std::string pushed_text(const std::vector<std::string>& subscriptions) {
  return write_subscriptions_package({orba_test::subscribed(subscriptions), {}});
}

struct World {
  orba_test::TempDir dir;
  std::filesystem::path store = dir / "state" / "vesk-orba" / "grayjay-peers.json";
  std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(1000);
  std::string local_key;

  DeviceSyncHandle start() {
    auto keypair = device_keypair_from_secret(std::vector<std::uint8_t>(32, 0x42));
    local_key = public_key_base64(*keypair);
    auto transport = std::make_unique<GrayjayTransport>(std::move(*keypair), "Vesk Orba", kTimeouts);
    return start_sync_worker({std::move(transport), store, local_key, [now = now] { return now->load(); },
                              kSyncInterval, nullptr});
  }
};

// The next status (skipping nothing); pulled snapshots are collected on the way.
struct Events {
  DeviceSyncHandle& handle;
  std::vector<SyncSnapshot> pulled;

  SyncStatus next_status() {
    for (;;) {
      auto e = handle.events.recv_timeout(20s);
      if (!e) return {"<no status>", {}, std::nullopt, SyncStatusKind::Unavailable};
      if (auto* s = std::get_if<SyncEvent::Status>(&e->value)) return s->status;
      pulled.push_back(std::get<SyncEvent::Pulled>(e->value).snapshot);
    }
  }
  // The message of the status that ends the current command.
  std::string finish(std::string_view first_message) {
    SyncStatus s = next_status();
    EXPECT_EQ(s.message, first_message);
    return next_status().message;
  }
};

std::string invite(const ExchangePeer& peer, const std::string& code) {
  return R"({"publicKey":")" + peer.key + R"(","addresses":["127.0.0.1"],"port":)" + std::to_string(peer.port) +
         R"(,"pairingCode":")" + code + "\"}";
}

const std::string kSyncing = "Syncing approved devices\u2026";
const std::string kUpToDate = "Device sync is up to date.";

// The reports of one pass with a peer: its state-exchange connection and its push.
struct PassReports {
  std::string exchange, push;
};
PassReports pass_reports(ExchangePeer& peer) {
  PassReports r;
  for (int i = 0; i < 2; ++i) {
    std::string report = peer.report();
    (report_field(report, "stateExchange") != "<absent>" ? r.exchange : r.push) = report;
  }
  return r;
}

SyncCommand sync_with(const std::vector<std::string>& subscriptions) {
  SyncSnapshot ours;
  ours.subscriptions = orba_test::subscribed(subscriptions);
  ours.history = orba_test::watched({"never sent"});
  ours.settings = AppSettings{};
  return SyncCommand::Sync{std::move(ours)};
}

TEST(SyncEndToEnd, PairApproveSyncRevokeRestart) {
  ORBA_REQUIRE_NODE_PEER();
  const std::string a1 = "https://www.youtube.com/@a1", b1 = "https://www.youtube.com/@b1",
                    shared = "https://www.youtube.com/@shared";
  ExchangePeer peer_a(R"({"connections":[{"answer":[{"sub":202,"subscriptions":[")" + a1 + "\",\"" + shared +
                          R"("]},{"sub":203,"history":{"count":10000,"prefix":"a"}}]}]})",
                      orba_test::kPeerStaticA);
  ExchangePeer peer_b(R"({"connections":[{"answer":[{"sub":203,"history":{"count":3,"prefix":"b"}},{"sub":202,"subscriptions":[")" +
                          b1 + "\",\"" + shared + R"("]}]}]})",
                      orba_test::kPeerStaticB);
  ASSERT_GT(peer_a.port, 0);
  ASSERT_GT(peer_b.port, 0);
  const std::vector<std::string> mine = {"https://youtube.com/@mine", "https://youtube.com/@other"};
  const auto no_connection = [](ExchangePeer& peer) { EXPECT_EQ(peer.report(500ms), "{}") << "a connection was made"; };

  World world;
  {
    DeviceSyncHandle handle = world.start();
    Events events{handle, {}};
    EXPECT_EQ(events.next_status().message, "Paste a Grayjay pairing invite to add your first device.");

    // Pairing with a code: each device becomes a pending record.
    for (ExchangePeer* peer : {&peer_a, &peer_b}) {
      const std::string code = "code-" + std::to_string(peer->port);
      ASSERT_TRUE(request_pairing(handle, secret::Text(invite(*peer, code))));
      EXPECT_EQ(events.finish("Waiting for approval on the other device\u2026"),
                "Device authenticated. Review its fingerprint and approve access.");
      const std::string report = peer->report();
      EXPECT_EQ(report_field(report, "pairingCode"), code) << report;
      EXPECT_EQ(report_field(report, "remoteStatic"), world.local_key);
      EXPECT_EQ(report_field(report, "error"), "<absent>") << report;
    }

    // A device already waiting for approval here is told so before anything is dialled: it
    // receives no pairing code and no authorization.
    ASSERT_TRUE(request_pairing(handle, secret::Text(invite(peer_b, "again"))));
    EXPECT_EQ(events.finish("Waiting for approval on the other device\u2026"),
              "This device is already paired and waits for your approval in Settings.");
    no_connection(peer_b);

    // Pending devices are not synced.
    ASSERT_TRUE(send_sync_command(handle, sync_with(mine)));
    EXPECT_EQ(events.finish(kSyncing), kUpToDate);
    EXPECT_TRUE(events.pulled.empty());
    no_connection(peer_a);
    no_connection(peer_b);

    ASSERT_TRUE(request_approve(handle, peer_a.key));
    EXPECT_EQ(events.next_status().message, "Device approved. Sync is ready.");
    ASSERT_TRUE(request_approve(handle, peer_b.key));
    EXPECT_EQ(events.next_status().message, "Device approved. Sync is ready.");

    ASSERT_TRUE(send_sync_command(handle, sync_with(mine)));
    EXPECT_EQ(events.finish(kSyncing), kUpToDate);
    ASSERT_EQ(events.pulled.size(), 1u);
    EXPECT_EQ(orba_test::urls_of(events.pulled[0].subscriptions), (std::vector<std::string>{a1, shared, b1}));
    std::vector<std::string> history = orba_test::generated_history_ids("a", 10000);
    for (const std::string& h : orba_test::generated_history_ids("b", 3)) history.push_back(h);
    EXPECT_TRUE(orba_test::ids_of(events.pulled[0].history) == history)
        << "10,003 videos whole and in order; got " << events.pulled[0].history.size();
    for (ExchangePeer* peer : {&peer_a, &peer_b}) {
      const PassReports r = pass_reports(*peer);
      EXPECT_EQ(report_field(r.exchange, "stateExchange"),
                R"({"publicKey":")" + world.local_key + R"(","lastHistory":-1,"lastSubscription":-1})");
      EXPECT_EQ(report_field(r.push, "package.text"), pushed_text(mine)) << r.push;
    }
    events.pulled.clear();

    // A revoked device is not reached again, not even by its invite.
    ASSERT_TRUE(request_revoke(handle, peer_a.key));
    EXPECT_EQ(events.next_status().message, "Device revoked. Its key can no longer sync.");
    ASSERT_TRUE(request_pairing(handle, secret::Text(invite(peer_a, "code-again"))));
    EXPECT_EQ(events.finish("Waiting for approval on the other device\u2026"), "peer was revoked on this device");
    no_connection(peer_a);
    world.now->store(2000);
    ASSERT_TRUE(send_sync_command(handle, sync_with(mine)));
    EXPECT_EQ(events.finish(kSyncing), kUpToDate);
    EXPECT_EQ(report_field(pass_reports(peer_b).push, "package.text"), pushed_text(mine));
    no_connection(peer_a);
  }

  // A new worker on the same store restores the approved route, and only that one.
  DeviceSyncHandle handle = world.start();
  Events events{handle, {}};
  const SyncStatus first = events.next_status();
  EXPECT_EQ(first.message, "Approved devices are ready to sync.");
  ASSERT_EQ(first.peers.size(), 2u);
  EXPECT_EQ(first.peers[0].id, peer_a.key);
  EXPECT_EQ(first.peers[0].revoked_at, 1000u);
  EXPECT_EQ(first.peers[1].last_sync_at, 2000u);
  EXPECT_EQ(first.local_key, world.local_key);
  world.now->store(3000);
  ASSERT_TRUE(send_sync_command(handle, sync_with({})));
  EXPECT_EQ(events.finish(kSyncing), kUpToDate);
  EXPECT_EQ(report_field(pass_reports(peer_b).push, "package.text"), pushed_text({}));
  no_connection(peer_a);
}

// A store holding one approved device at the peer's port.
void store_one(const World& world, const ExchangePeer& peer, std::optional<std::uint64_t> last_sync) {
  ASSERT_TRUE(save_peer_store(world.store, std::vector<PeerRecord>{{peer.key, "Grayjay test", {peer.key, {"127.0.0.1"}, peer.port}, 5,
                                                                    false, std::nullopt, last_sync, std::nullopt}}));
}

TEST(SyncEndToEnd, PeersThatDisconnectMidPass) {
  ORBA_REQUIRE_NODE_PEER();
  const std::string whole = R"({"answer":[{"sub":202,"subscriptions":["s1","s2"]},{"sub":203,"history":{"count":2000,"prefix":"w"},"encoding":"raw"}]})";
  struct Case {
    const char* name;
    std::string first_connections;  // the scripts of the first pass's two connections
    std::string pulled;             // what the first pass pulls ("" for no Pulled event)
    std::string outcome;            // the first pass's last status
    bool push_fails;
  };
  const Case cases[] = {
      {"cut inside the 203 stream",
       R"({"answer":[{"sub":202,"subscriptions":["s1"]},{"sub":203,"history":{"count":2000,"prefix":"w"},"encoding":"raw","cutAfterFirstSegment":true}]},{})",
       "subs=[s1] history=0", kUpToDate, false},
      {"cut inside the 202", R"({"answer":[{"sub":202,"subscriptions":["s1"],"cutAfterBytes":30}]},{})", "", kUpToDate,
       false},
      {"cut while reading our push", whole + R"(,{"cutPush":40})", "subs=[s1,s2] history=2000",
       "1 device operation(s) failed.", true},
  };
  const std::vector<std::string> mine = {"https://youtube.com/@mine"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExchangePeer peer("{\"connections\":[" + c.first_connections + "," + whole + "]}");
    ASSERT_GT(peer.port, 0);
    World world;
    store_one(world, peer, 500);
    DeviceSyncHandle handle = world.start();
    Events events{handle, {}};
    EXPECT_EQ(events.next_status().message, "Approved devices are ready to sync.");

    ASSERT_TRUE(send_sync_command(handle, sync_with(mine)));
    const std::string outcome = events.finish(kSyncing);
    EXPECT_EQ(outcome, c.outcome);
    std::string pulled;
    for (const SyncSnapshot& p : events.pulled)
      pulled += "subs=[" + join(orba_test::urls_of(p.subscriptions)) + "] history=" + std::to_string(p.history.size());
    EXPECT_EQ(pulled, c.pulled) << "never a prefix of a list";
    pass_reports(peer);

    // The store still reads, with its record; a failed push keeps the last sync time.
    auto stored = load_peer_store(world.store);
    ASSERT_TRUE(stored) << stored.error().text();
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].last_sync_at, c.push_fails ? 500u : 1000u);
    EXPECT_EQ((*stored)[0].last_error.has_value(), c.push_fails);
    if (c.push_fails) {
      // Read without assuming the expectation above held, so a missing error fails this row
      // and leaves the others to run.
      const std::string error = (*stored)[0].last_error.value_or("(no error)");
      EXPECT_TRUE(error.starts_with("transport error: io: ")) << error;
    }

    // The next pass against a whole peer delivers everything both ways.
    events.pulled.clear();
    world.now->store(2000);
    ASSERT_TRUE(send_sync_command(handle, sync_with(mine)));
    EXPECT_EQ(events.finish(kSyncing), kUpToDate);
    ASSERT_EQ(events.pulled.size(), 1u);
    EXPECT_EQ(orba_test::urls_of(events.pulled[0].subscriptions), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_TRUE(orba_test::ids_of(events.pulled[0].history) == orba_test::generated_history_ids("w", 2000));
    EXPECT_EQ(report_field(pass_reports(peer).push, "package.text"), pushed_text(mine));
    stored = load_peer_store(world.store);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[0].last_sync_at, 2000u);
    EXPECT_FALSE((*stored)[0].last_error);
  }
}

}  // namespace
}  // namespace orba
