// Device sync against a peer that behaves as a Grayjay device does (tools/interop/noise/peer.js,
// scenario "grayjay"): pairing with a person at the device, what a device refuses, pulls that end
// once the device has answered, packages nothing here reads, history as the site's videos with
// their times, and pushed subscriptions that the device merges by its own rules. Waits for the
// device run on clocks the tests drive.

#include <gtest/gtest.h>

#include <future>

#include "src/model/model.h"
#include "src/sync/transport.h"
#include "src/sync/worker.h"
#include "tests/src/sync/snapshot_texts.h"
#include "tests/src/sync/sync_peer.h"
#include "tests/support/paths.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::GrayjayPeer;
using orba_test::report_field;

constexpr std::string_view kPluginId = "35ae969a-a7db-11ed-afa1-0242ac120002";

std::string error_text(const auto& r) { return r ? std::string("(succeeded)") : r.error().text(); }

std::string invite(const orba_test::ExchangePeer& peer, const std::string& code) {
  return R"({"publicKey":")" + peer.key + R"(","addresses":["127.0.0.1"],"port":)" + std::to_string(peer.port) +
         R"(,"pairingCode":")" + code + "\"}";
}

// Our side: a transport whose waits for the device run on `clock`.
struct Orba {
  vesk::ManualClock clock;
  GrayjayTransport transport;

  explicit Orba(SyncTimeouts timeouts, std::string name = "Vesk Orba")
      : transport(std::move(*device_keypair_from_secret(std::vector<std::uint8_t>(32, 0x51))), std::move(name),
                  timeouts) {
    transport.set_clock(clock);
  }
  void route_to(const orba_test::ExchangePeer& peer) {
    ASSERT_GT(peer.port, 0);
    ASSERT_TRUE(transport.load_peer_connection({peer.key, {"127.0.0.1"}, peer.port}));
  }
};

// The device asks its user whether to allow a new device; this side waits as long as a person
// needs (2 minutes on its clock, whatever its other time limits), and can stop waiting.
TEST(Grayjay, PairingWaitsForThePersonAtTheDevice) {
  ORBA_REQUIRE_NODE_PEER();
  struct Case {
    const char* name;
    std::chrono::seconds before_answer;
    const char* answer;  // what the person says, if anything
    bool cancel;
    std::string outcome;
  };
  const Case cases[] = {
      {"allowed after 100 s", 100s, "allow", false, "(succeeded)"},
      {"refused", 5s, "deny", false, "pairing failed: peer refused authorization"},
      {"no answer within 2 minutes", 121s, nullptr, false, "transport error: timed out waiting for peer authorization"},
      {"cancelled here", 0s, nullptr, true, "Pairing cancelled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrayjayPeer peer(R"({"pairingCode":"c-1"})");
    ASSERT_GT(peer.port, 0);
    // No exchange deadline at all: the approval wait is its own.
    Orba orba(SyncTimeouts{2s, 2s, 0ms});
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] {
      return orba.transport.accept_pairing_invite(invite(peer, "c-1"), stop.get_token());
    });
    const std::string prompt = peer.report();
    EXPECT_EQ(report_field(prompt, "event") + " " + report_field(prompt, "key"), "prompt " + orba.transport.local_key());
    orba.clock.advance(c.before_answer);
    if (c.answer) {
      ASSERT_TRUE(peer.say(c.answer));
    }
    if (c.cancel) stop.request_stop();
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << "still waiting";
    EXPECT_EQ(error_text(pending.get()), c.outcome);
    if (!c.answer) {
      EXPECT_EQ(report_field(peer.report(), "answered"), "<absent>") << "it went before an answer";
    }
  }
}

TEST(Grayjay, WhatADeviceRefusesIsSaidSo) {
  ORBA_REQUIRE_NODE_PEER();
  struct Case {
    const char* name;
    std::string script;
    std::string local_name;
    std::string outcome;
    std::string refused;  // the peer's reason, if it refused
  };
  const Case cases[] = {
      // It closes without a word right after the handshake.
      {"a wrong pairing code", R"({"pairingCode":"another"})", "Vesk Orba",
       "The device refused the pairing code: pair again with the invite it shows now.", "pairing code"},
      // It refuses a notice whose name is longer than 64 bytes: ours is cut to fit.
      {"a long name", R"({"trusted":true})", std::string(100, 'n'), "(succeeded)", "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrayjayPeer peer(c.script);
    ASSERT_GT(peer.port, 0);
    Orba orba(SyncTimeouts{2s, 2s, 3s}, c.local_name);
    EXPECT_EQ(error_text(orba.transport.accept_pairing_invite(invite(peer, "code"), {})), c.outcome);
    EXPECT_EQ(report_field(peer.report(), "refused"), c.refused);
  }
}

// A device answers a state exchange with 202, 204, 205 (twice from a desktop), 206, then 203
// when it has a history, and never closes: the pull ends at the 203, or a second after the 206.
TEST(Grayjay, APullEndsOnceTheDeviceHasAnswered) {
  ORBA_REQUIRE_NODE_PEER();
  // Deadlines far beyond the test's wait: only the device's answers end a pull.
  SyncTimeouts timeouts{2s, 2s, 60s};
  {
    SCOPED_TRACE("with a history");
    GrayjayPeer peer(R"({"trusted":true,"desktop":true,"subscriptions":[{"id":"UCa"}],"history":{"count":3,"prefix":"g"}})");
    Orba orba(timeouts);
    orba.route_to(peer);
    auto pending = std::async(std::launch::async, [&] { return orba.transport.exchange_state(peer.key); });
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << "the pull waited past the history";
    auto pulled = pending.get();
    ASSERT_TRUE(pulled) << pulled.error().text();
    EXPECT_EQ(orba_test::urls_of(pulled->subscriptions), std::vector<std::string>{"https://www.youtube.com/channel/UCa"});
    EXPECT_EQ(pulled->history, (std::vector<WatchedVideo>{
                                   {"g0000000000", 1700000000, "https://www.youtube.com/watch?v=g0000000000"},
                                   {"g0000000001", 1700000001, "https://www.youtube.com/watch?v=g0000000001"},
                                   {"g0000000002", 1700000002, "https://www.youtube.com/watch?v=g0000000002"}}));
  }
  {
    SCOPED_TRACE("without a history");
    // Its pings every few seconds are left out, so that the one after the 206 is the only one.
    GrayjayPeer peer(R"({"trusted":true,"pingAfter206":true,"pingEvery":600000,"subscriptions":[{"id":"UCa"}]})");
    Orba orba(timeouts);
    orba.route_to(peer);
    auto pending = std::async(std::launch::async, [&] { return orba.transport.exchange_state(peer.key); });
    // Its ping after the 206 is answered: the 206 has been read, and the second counts from it.
    EXPECT_EQ(report_field(peer.report(), "event"), "pong206");
    orba.clock.advance(1s);
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << "the pull waited past the device's last package";
    auto pulled = pending.get();
    ASSERT_TRUE(pulled) << pulled.error().text();
    EXPECT_EQ(orba_test::urls_of(pulled->subscriptions), std::vector<std::string>{"https://www.youtube.com/channel/UCa"});
    EXPECT_TRUE(pulled->history.empty());
    EXPECT_EQ(report_field(peer.report(), "pongs"), "1");
  }
}

// Packages nothing here reads (playlists, groups) may be as large as the device's own bound:
// they are discarded as they come and the history behind them arrives. A package that is read
// and breaks its bound fails the pull by name.
TEST(Grayjay, PackagesNothingReadsNeverCostTheHistory) {
  ORBA_REQUIRE_NODE_PEER();
  struct Case {
    const char* name;
    std::string script;
    std::string outcome;  // "" when the pull succeeds
    std::size_t history;
  };
  const Case cases[] = {
      {"9 MB of playlists, twice", R"({"trusted":true,"desktop":true,"ignored":{"205":9000000},"history":{"count":2,"prefix":"g"}})",
       "", 2},
      {"a history beyond 8 MiB", R"({"trusted":true,"history":{"count":25000,"prefix":"g"}})",
       "transport error: the device's watch history (203) exceeds 8 MiB", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrayjayPeer peer(c.script);
    Orba orba(SyncTimeouts{5s, 5s, 60s});
    orba.route_to(peer);
    auto pulled = orba.transport.exchange_state(peer.key);
    if (c.outcome.empty()) {
      ASSERT_TRUE(pulled) << pulled.error().text();
      EXPECT_EQ(pulled->history.size(), c.history);
    } else {
      EXPECT_EQ(error_text(pulled), c.outcome);
    }
  }
}

// ---- passes of the worker ----

// A worker on a store that holds the peer as an approved device.
struct Worker {
  orba_test::TempDir dir;
  std::filesystem::path store = dir / "vesk-orba" / "grayjay-peers.json";
  DeviceSyncHandle handle = unavailable_device_sync();

  explicit Worker(const orba_test::ExchangePeer& peer) {
    EXPECT_TRUE(save_peer_store(store, std::vector<PeerRecord>{{peer.key, "Grayjay test", {peer.key, {"127.0.0.1"}, peer.port},
                                                                5, false, std::nullopt, std::nullopt, std::nullopt}}));
    auto keypair = device_keypair_from_secret(std::vector<std::uint8_t>(32, 0x52));
    std::string key = public_key_base64(*keypair);
    auto transport = std::make_unique<GrayjayTransport>(std::move(*keypair), "Vesk Orba", SyncTimeouts{5s, 5s, 20s});
    handle = start_sync_worker({std::move(transport), store, std::move(key), [] { return std::uint64_t{1000}; },
                                kSyncInterval, nullptr});
  }

  // Runs one pass pushing `snapshot`: what it pulled, and its last status.
  std::pair<std::optional<SyncSnapshot>, std::string> pass(SyncSnapshot snapshot) {
    EXPECT_TRUE(send_sync_command(handle, SyncCommand::Sync{std::move(snapshot)}));
    std::optional<SyncSnapshot> pulled;
    for (;;) {
      auto e = handle.events.recv_timeout(60s);
      if (!e) return {pulled, "<no status>"};
      if (auto* p = std::get_if<SyncEvent::Pulled>(&e->value)) pulled = std::move(p->snapshot);
      const auto* s = std::get_if<SyncEvent::Status>(&e->value);
      if (s && s->status.kind != SyncStatusKind::Syncing && s->status.message != kApprovedDevicesReady)
        return {pulled, s->status.message};
    }
  }
};

// A device's history holds what it played anywhere: the site's videos arrive by their ids (the
// id value of the site's plugin, else the watch address in any of the site's forms) with the
// device's watch times; the others are left out and counted in the status.
TEST(Grayjay, HistoryArrivesAsTheSitesVideosWithTheirTimes) {
  ORBA_REQUIRE_NODE_PEER();
  const std::string site = R"("pluginId":")" + std::string(kPluginId) + "\"";
  const std::string history =
      R"([{"video":{"id":{"platform":"YouTube","value":"aaaaaaaaaaa",)" + site +
      R"(},"name":"A","url":"https://www.youtube.com/watch?v=aaaaaaaaaaa","author":{"name":"x"},"duration":60},"position":5,"date":1700000100},)"
      R"({"video":{"id":{"platform":"YouTube","value":"?"},"url":"https://youtu.be/bbbbbbbbbbb?t=3"},"date":1700000200},)"
      R"({"video":{"url":"https://m.youtube.com/shorts/ccccccccccc"},"date":1700000300},)"
      R"({"video":{"url":"https://www.youtube.com/watch?feature=share&v=ddddddddddd&list=PL1"}},)"
      R"({"video":{"id":{"platform":"Odysee","value":"@x:1/y","pluginId":"1c05bfc3-08b9-42d0-93d3-6d52e0fd34d8"},"url":"https://odysee.com/@x:1/y"},"date":1700000400},)"
      R"({"video":{"id":{"platform":"PeerTube","value":"abc"},"url":"https://peertube.example/w/abc"},"date":1700000500}])";
  GrayjayPeer peer(R"({"trusted":true,"history":)" + history + "}");
  ASSERT_GT(peer.port, 0);
  Worker worker(peer);
  auto [pulled, status] = worker.pass({});
  EXPECT_EQ(status, "Device sync is up to date. 2 watched videos from other platforms were skipped.");
  ASSERT_TRUE(pulled);
  EXPECT_EQ(pulled->history,
            (std::vector<WatchedVideo>{{"aaaaaaaaaaa", 1700000100, "https://www.youtube.com/watch?v=aaaaaaaaaaa"},
                                       {"bbbbbbbbbbb", 1700000200, "https://youtu.be/bbbbbbbbbbb?t=3"},
                                       {"ccccccccccc", 1700000300, "https://m.youtube.com/shorts/ccccccccccc"},
                                       {"ddddddddddd", 0, "https://www.youtube.com/watch?feature=share&v=ddddddddddd&list=PL1"}}));
}

// What a pass pushes is merged by the device's own rules: a channel it holds is not held twice,
// a channel removed there stays removed, and one unsubscribed here goes there too.
TEST(Grayjay, PushedSubscriptionsKeepTheDevicesListTrue) {
  ORBA_REQUIRE_NODE_PEER();
  GrayjayPeer peer(R"({"trusted":true,)"
                   R"("subscriptions":[{"id":"UCkeep","name":"Keep","handle":"@keep","creationTime":100},)"
                   R"({"id":"UCdrop","name":"Drop","creationTime":100}],)"
                   R"("removals":{"https://www.youtube.com/channel/UCgone":500}})");
  ASSERT_GT(peer.port, 0);
  AppModel model;
  for (auto [id, name, handle] : {std::tuple{"UCkeep", "Keep", "@keep"}, {"UCgone", "Gone", "@gone"}, {"UCnew", "New", "@new"}}) {
    Channel& c = model.channels.emplace_back();
    c.id = id;
    c.name = name;
    c.handle = handle;
  }
  // Subscribed before times were kept (UCkeep by its handle, UCgone), subscribed at 800 (UCnew),
  // unsubscribed at 700 (UCdrop), and by a handle of a channel not known yet.
  model.subscriptions = {"https://youtube.com/@keep", "UCgone", "UCnew", "https://youtube.com/@unknown"};
  model.subscription_times = {{"UCnew", 800}, {"UCdrop", 700}};

  Worker worker(peer);
  auto [pulled, status] = worker.pass(sync_snapshot_from_state(model));
  EXPECT_EQ(status, "Device sync is up to date. 1 subscription waits until its channel is known.");
  std::string push;
  for (int i = 0; i < 2 && push.empty(); ++i) {
    const std::string report = peer.report();
    if (report_field(report, "package") != "<absent>") push = report;
  }
  EXPECT_EQ(report_field(push, "stored"),
            R"([{"url":"https://www.youtube.com/channel/UCkeep","creationTime":100},)"
            R"({"url":"https://www.youtube.com/channel/UCnew","creationTime":800}])")
      << push;
  EXPECT_EQ(report_field(push, "removals"),
            R"({"https://www.youtube.com/channel/UCgone":500,"https://www.youtube.com/channel/UCdrop":700})");
  // What the device held before the push comes back to be applied here (src/app/pulled.h).
  ASSERT_TRUE(pulled);
  EXPECT_EQ(orba_test::urls_of(pulled->subscriptions),
            (std::vector<std::string>{"https://www.youtube.com/channel/UCkeep", "https://www.youtube.com/channel/UCdrop"}));
  EXPECT_EQ(pulled->subscription_removals, (SubscriptionRemovals{{"https://www.youtube.com/channel/UCgone", 500}}));
}

}  // namespace
}  // namespace orba
