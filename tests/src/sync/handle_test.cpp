// The device-sync handle on the interface thread: queueing, draining, the invite buffer,
// the handles without a worker and the snapshot built from the model.

#include <gtest/gtest.h>

#include "src/model/model.h"
#include "src/sync/handle.h"
#include "tests/src/sync/snapshot_texts.h"

namespace orba {
namespace {

// A handle with a command queue the test reads, as a worker would.
struct QueuedHandle {
  // The worker's end of the event channel: the test sends SyncEvents here and drain_sync_events
  // reads them through the handle.
  vesk::Sender<SyncEvent> events;
  // Optional so Requests can reset it, which drops the receiving end the way a departed worker
  // would; sends through the handle then return false.
  std::optional<vesk::Receiver<SyncCommand>> commands;
  DeviceSyncHandle handle;

  static QueuedHandle make() {
    // The command queue is bounded; in Requests, three requests plus five syncs fill it and a
    // ninth send is refused, so each test that fills it relies on this capacity.
    auto [command_tx, command_rx] = vesk::bounded<SyncCommand>(kSyncCommandCapacity);
    auto [event_tx, event_rx] = vesk::unbounded<SyncEvent>();
    return QueuedHandle{std::move(event_tx), std::move(command_rx),
                        DeviceSyncHandle(std::move(event_rx), std::move(command_tx), {})};
  }
};

// Builds a peer with approved_at 1, no last sync, no error and no remembered history; pending and
// revoked are the two inputs that decide whether has_active_peer counts it.
PeerRecord record(std::string id, bool pending = false, std::optional<std::uint64_t> revoked = std::nullopt) {
  return {id, "Grayjay " + id, {"k", {"127.0.0.1"}, 12315}, 1, pending, revoked, std::nullopt, std::nullopt};
}

// The Pairing and Syncing labels end in the single ellipsis character U+2026, not three dots, so a
// comparison against "..." fails.
TEST(SyncHandle, Labels) {
  EXPECT_EQ(sync_status_label(SyncStatusKind::Unavailable), "Unavailable");
  EXPECT_EQ(sync_status_label(SyncStatusKind::Ready), "Ready");
  EXPECT_EQ(sync_status_label(SyncStatusKind::Pairing), "Pairing\u2026");
  EXPECT_EQ(sync_status_label(SyncStatusKind::Syncing), "Syncing\u2026");
  EXPECT_EQ(sync_status_label(SyncStatusKind::NeedsAttention), "Needs attention");
}

// With no command sender every request returns false whatever its argument, and with no event
// sender draining reports nothing changed and nothing pulled.
TEST(SyncHandle, WithoutAWorker) {
  DeviceSyncHandle handle = unavailable_device_sync();
  EXPECT_EQ(handle.status, (SyncStatus{"Start the live app to initialize device sync.", {}, std::nullopt,
                                       SyncStatusKind::Unavailable}));
  // The invite is not empty here, so the refusal comes from the missing queue and not from the
  // empty-invite check seen in Requests.
  EXPECT_FALSE(request_pairing(handle, secret::Text("invite")));
  EXPECT_FALSE(request_approve(handle, "a"));
  EXPECT_FALSE(request_revoke(handle, "a"));
  EXPECT_FALSE(send_sync_command(handle, SyncCommand::Sync{}));
  auto drained = drain_sync_events(handle);
  EXPECT_FALSE(drained.changed);
  EXPECT_TRUE(drained.pulled.empty());
  EXPECT_TRUE(handle.events.senders_gone());

  // The _with form keeps the Unavailable handle but shows the caller's message, such as a key that
  // failed to load.
  EXPECT_EQ(unavailable_device_sync_with("device key unavailable: x").status.message, "device key unavailable: x");
}

TEST(SyncHandle, Demo) {
  DeviceSyncHandle demo = demo_device_sync_state(1000);
  // The demo has no command queue, so it refuses any request the interface makes, just as the
  // unavailable handle does.
  EXPECT_FALSE(demo.commands);
  EXPECT_TRUE(demo.events.senders_gone());
  EXPECT_EQ(demo.status.message, "Two devices are ready; one awaits your approval.");
  EXPECT_EQ(demo.status.local_key, "Zt5Rb9Lw2Hc6Ym3Xq8Dv");
  EXPECT_EQ(demo.status.kind, SyncStatusKind::Ready);
  EXPECT_TRUE(demo.pairing_invite->read().empty());
  // One active peer that has synced, and one still awaiting approval with approved_at 0 and no
  // sync, which is what the status message counts as two ready and one awaiting.
  const std::vector<PeerRecord> expected = {
      {"6A:1C:92:7E:4B:80", "Pixel phone", {"visual-active-key", {"192.0.2.10"}, 12315}, 1, false, std::nullopt, 820,
       std::nullopt},
      {"B5:73:0D:11:9A:CE", "Living-room tablet", {"visual-pending-key", {"192.0.2.11"}, 12315}, 0, true,
       std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(demo.status.peers, expected);
  EXPECT_EQ(demo_device_sync_state(100).status.peers[0].last_sync_at, 0u) << "never below 0";
}

TEST(SyncHandle, Requests) {
  auto q = QueuedHandle::make();
  // The empty invite is refused before anything is queued, so the queue length stays 0 and no stop
  // source is created for it.
  EXPECT_FALSE(request_pairing(q.handle, secret::Text(""))) << "an empty invite is not sent";
  EXPECT_EQ(q.commands->len(), 0u);
  EXPECT_TRUE(request_pairing(q.handle, secret::Text(" x ")));
  EXPECT_TRUE(request_approve(q.handle, "a"));
  EXPECT_TRUE(request_revoke(q.handle, "b"));
  // Pair, Approve, Revoke and these five Syncs make eight queued commands, which fills the queue.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(send_sync_command(q.handle, SyncCommand::Sync{}));
  // Refused because the queue is full; as the later comment notes, this refused pairing takes no
  // stop source, so the cancel below still reaches the " x " pairing.
  EXPECT_FALSE(request_pairing(q.handle, secret::Text("ninth"))) << "8 commands are waiting";
  EXPECT_FALSE(request_approve(q.handle, "c"));

  // Commands leave the queue in the order they were sent: Pair, then Approve, then Revoke, then
  // the Syncs.
  auto pair = q.commands->try_recv();
  ASSERT_TRUE(pair);
  ASSERT_TRUE(std::holds_alternative<SyncCommand::Pair>(pair->value));
  EXPECT_EQ(std::get<SyncCommand::Pair>(pair->value).invite.view(), " x ");
  // Cancelling stops the wait of the pairing asked for; the one refused above took no stop.
  const std::stop_token cancel = std::get<SyncCommand::Pair>(pair->value).cancel;
  EXPECT_FALSE(cancel.stop_requested());
  // The first cancel fires the stop source of the queued pairing; a second finds nothing left to
  // stop and returns false.
  EXPECT_TRUE(request_cancel_pairing(q.handle));
  EXPECT_TRUE(cancel.stop_requested());
  EXPECT_FALSE(request_cancel_pairing(q.handle)) << "once";
  EXPECT_EQ(std::get<SyncCommand::Approve>(q.commands->try_recv()->value).device_id, "a");
  EXPECT_EQ(std::get<SyncCommand::Revoke>(q.commands->try_recv()->value).device_id, "b");

  // Dropping the receiver disconnects the queue, so a send fails even though the queue had room
  // again after the receives above.
  q.commands.reset();  // the worker is gone
  EXPECT_FALSE(send_sync_command(q.handle, SyncCommand::Sync{}));
}

// A pairing asked for while another is under way (the palette can ask at any time) ends the
// earlier one: Cancel and dropping the handle reach the one left.
TEST(SyncHandle, ASecondPairingEndsTheFirst) {
  auto q = QueuedHandle::make();
  // Both are queued; the second request fires the first one's stop source before sending its own
  // Pair.
  ASSERT_TRUE(request_pairing(q.handle, secret::Text("first")));
  ASSERT_TRUE(request_pairing(q.handle, secret::Text("second")));
  const std::stop_token first = std::get<SyncCommand::Pair>(q.commands->try_recv()->value).cancel;
  const std::stop_token second = std::get<SyncCommand::Pair>(q.commands->try_recv()->value).cancel;
  EXPECT_TRUE(first.stop_requested());
  EXPECT_FALSE(second.stop_requested());
  { DeviceSyncHandle dropped = std::move(q.handle); }
  EXPECT_TRUE(second.stop_requested());
}

TEST(SyncHandle, DroppingAsksTheWorkerToStopAndWipesTheInvite) {
  auto q = QueuedHandle::make();
  // A copy of the shared buffer pointer, so the test can still read the buffer after the handle is
  // destroyed.
  auto invite = q.handle.pairing_invite;  // the settings field's share
  invite->assign("secret invite");
  {
    DeviceSyncHandle dropped = std::move(q.handle);
  }
  EXPECT_EQ(invite->read(), "") << "the buffer is wiped when the handle goes";
  // The destroyed handle left exactly one command: Shutdown.
  auto shutdown = q.commands->try_recv();
  ASSERT_TRUE(shutdown);
  EXPECT_TRUE(std::holds_alternative<SyncCommand::Shutdown>(shutdown->value));
  // Disconnected rather than empty, because the command sender went with the handle.
  EXPECT_EQ(q.commands->try_recv().error(), vesk::TryRecvError::Disconnected);

  // With a full queue the Shutdown finds no room; the queue still disconnects.
  auto full = QueuedHandle::make();
  // The queue is filled to capacity so the Shutdown sent on drop has no room.
  for (std::size_t i = 0; i < kSyncCommandCapacity; ++i) ASSERT_TRUE(send_sync_command(full.handle, SyncCommand::Sync{}));
  // Assignment destroys the old handle, which tries to queue Shutdown and, finding the queue full,
  // simply drops its sender.
  full.handle = unavailable_device_sync();  // replacing drops the old handle the same way
  // Only the Syncs come out, and then the queue reports Disconnected with no Shutdown among them.
  for (std::size_t i = 0; i < kSyncCommandCapacity; ++i) EXPECT_TRUE(full.commands->try_recv());
  EXPECT_EQ(full.commands->try_recv().error(), vesk::TryRecvError::Disconnected);
}

TEST(SyncHandle, TakingTheInvite) {
  DeviceSyncHandle handle = unavailable_device_sync();
  // Leading spaces and a trailing newline, as a pasted invite might carry.
  handle.pairing_invite->assign("  grayjay://sync/abc\n");
  // Taking returns the text with the whitespace at both ends removed and wipes the buffer, so a
  // second take yields an empty text.
  secret::Text taken = take_pairing_invite(handle);
  EXPECT_EQ(taken.view(), "grayjay://sync/abc");
  EXPECT_EQ(handle.pairing_invite->read(), "");
  EXPECT_EQ(take_pairing_invite(handle).view(), "");
}

TEST(SyncHandle, Draining) {
  auto q = QueuedHandle::make();
  const SyncStatus ready{"Device sync is up to date.", {record("a")}, "K", SyncStatusKind::Ready};
  SyncStatus erred = ready;
  erred.peers[0].last_error = "transport error: x";

  // The handle's initial status differs from ready, so this first drain reports a change.
  ASSERT_TRUE(q.events.send(SyncEvent::Status{ready}));
  auto first = drain_sync_events(q.handle);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(q.handle.status, ready);

  ASSERT_TRUE(q.events.send(SyncEvent::Status{ready}));
  // Comparing equal to the held status, the same status again reports no change.
  EXPECT_FALSE(drain_sync_events(q.handle).changed) << "an identical status changes nothing";

  SyncSnapshot subscriptions, history;
  subscriptions.subscriptions = orba_test::subscribed({"s1"});
  history.history = orba_test::watched({"h1"});
  // Status and pulled events are interleaved; the drain keeps the last status and collects every
  // pulled snapshot in arrival order.
  ASSERT_TRUE(q.events.send(SyncEvent::Pulled{subscriptions}));
  ASSERT_TRUE(q.events.send(SyncEvent::Status{erred}));
  ASSERT_TRUE(q.events.send(SyncEvent::Pulled{history, {{"dev", {"d1"}}}}));
  auto second = drain_sync_events(q.handle);
  EXPECT_TRUE(second.changed) << "one record's last error differs";
  EXPECT_EQ(q.handle.status, erred);
  ASSERT_EQ(second.pulled.size(), 2u);
  EXPECT_EQ(second.pulled[0].snapshot, subscriptions);
  EXPECT_EQ(second.pulled[1].snapshot, history);
  // The history memories travel with the snapshot they came in, not as a separate list.
  EXPECT_EQ(second.pulled[1].remember, (std::vector<PulledHistoryMemory>{{"dev", {"d1"}}})) << "kept with its snapshot";

  // Peer comparison covers last_error, and lists of different lengths are unequal, including one
  // against an empty list.
  EXPECT_TRUE(peer_records_eq(ready.peers, ready.peers));
  EXPECT_FALSE(peer_records_eq(ready.peers, erred.peers));
  EXPECT_FALSE(peer_records_eq(ready.peers, {}));
}

TEST(SyncHandle, ActivePeers) {
  EXPECT_FALSE(has_active_peer({}));
  // A pending peer and a peer revoked at 5 both count as inactive; so does an empty list.
  EXPECT_FALSE(has_active_peer(std::vector{record("a", true), record("b", false, 5)}));
  EXPECT_TRUE(has_active_peer(std::vector{record("a", true), record("c")}));
}

// What a pass pushes is what a Grayjay device stores: each channel once under its address, the
// handle's address beside it, its name, the site's plugin, and the time it was subscribed here;
// unsubscribed channels as removals with their times.
TEST(SyncHandle, SnapshotFromTheModel) {
  AppModel model;
  const auto channel = [](std::string id, std::string name, std::string handle) {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.handle = std::move(handle);
    return c;
  };
  // Handles in several forms: bare "@one", "//@two" without a scheme, a full address, one on
  // another host, and one on the site with no handle path; only the first three yield an
  // alternative address.
  model.channels = {channel("UC1", "One", "@one"), channel("UC2", "Two", "//@two"),
                    channel("UC3", "Three", "https://www.youtube.com/@three"), channel("UC4", "", "http://example.org/x"),
                    channel("UC5", "Five", "https://m.youtube.com/")};
  // UCunknown has no channel but is still pushed with its id as name; the channel address of UC9
  // yields the id UC9; the second UC1 entry merges into the first; "@zzz" names no known channel
  // and is held back.
  model.subscriptions = {"UC1", "UC2", "UC3", "UC4", "UC5", "UCunknown", "https://m.youtube.com/channel/UC9",
                         "https://youtube.com/channel/UC1", "@zzz"};
  // For UC1, subscribed under both entries, the push carries 300 of 100 and 300; UC2's time sits
  // under an address that is not among its subscriptions, so UC2 goes out with 0; UC7 is
  // unsubscribed and becomes a removal at 50 of 50 and 40.
  model.subscription_times = {{"UC1", 100}, {"https://youtube.com/channel/UC1", 300}, {"UC7", 50},
                              {"https://youtube.com/channel/UC7", 40}, {"https://youtube.com/@gone", 60},
                              {"https://youtube.com/channel/UC2", 70}};
  // 300 entries, to show the snapshot does not cut the history short.
  for (int i = 0; i < 300; ++i) model.history.push_back("v" + std::to_string(i));
  model.settings.autoplay = false;

  const SyncSnapshot s = sync_snapshot_from_state(model);
  std::vector<std::string> pushed;
  for (const Subscription& sub : s.subscriptions) {
    const SerializedChannel& c = sub.channel;
    // Every pushed channel gets the same platform, plugin id, claim type 0 and claim field type
    // -1; only the value varies.
    EXPECT_EQ(c.id, (PlatformID{"YouTube", c.id.value, "35ae969a-a7db-11ed-afa1-0242ac120002", 0, -1}));
    std::string line = c.url + " " + c.name + " " + std::to_string(sub.creation_time);
    for (const std::string& a : c.url_alternatives) line += " " + a;
    pushed.push_back(line);
  }
  // Channels follow the order of model.subscriptions, and a channel with no usable handle has no
  // alternative address.
  EXPECT_EQ(pushed, (std::vector<std::string>{
                        "https://www.youtube.com/channel/UC1 One 300 https://www.youtube.com/@one",
                        "https://www.youtube.com/channel/UC2 Two 0 https://www.youtube.com/@two",
                        "https://www.youtube.com/channel/UC3 Three 0 https://www.youtube.com/@three",
                        "https://www.youtube.com/channel/UC4 UC4 0",
                        "https://www.youtube.com/channel/UC5 Five 0",
                        "https://www.youtube.com/channel/UCunknown UCunknown 0",
                        "https://www.youtube.com/channel/UC9 UC9 0",
                    }));
  EXPECT_EQ(s.held_back_subscriptions, 1u) << "a handle of a channel not known yet";
  EXPECT_EQ(s.subscription_removals, (SubscriptionRemovals{{"https://www.youtube.com/channel/UC7", 50}}))
      << "a channel still subscribed under another entry, or not known, is not removed";
  EXPECT_EQ(orba_test::ids_of(s.history), model.history) << "the whole history, however long";
  EXPECT_EQ(s.settings, model.settings);
}

}  // namespace
}  // namespace orba
