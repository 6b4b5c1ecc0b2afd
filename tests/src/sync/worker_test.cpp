// The sync worker on its seam: a scripted transport, a store in a temporary folder, a fixed
// clock. Each case gives the store, the commands and the transport's answers, and checks the
// statuses and pulled snapshots, the transport calls and the store that remain.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "src/sync/worker.h"
#include "tests/src/sync/snapshot_texts.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The fixed time the setup's clock returns; each peer a pass reaches without error is stamped with
// it, which is why expected descriptions read "S1000".
constexpr std::uint64_t kNow = 1000;
const std::string kKey = "KEYabcdefghij=";  // a paired device's key text

// Joins with commas and no trailing separator, so {"x","y"} gives "x,y" and an empty list gives
// ""; expected pulls and pushes are written in this form.
std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

// A device's state: subscriptions of these addresses and history of these ids.
SyncSnapshot state_of(const std::vector<std::string>& subscriptions, const std::vector<std::string>& history) {
  // Settings are left unset; only sync_with fills them.
  SyncSnapshot s;
  s.subscriptions = orba_test::subscribed(subscriptions);
  s.history = orba_test::watched(history);
  return s;
}

// What the transport answers, and what it was asked (in order).
struct Script {
  // Guards only the call log, which the worker's thread appends to while the test's thread takes
  // it.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Returned by both invite_key and accept_pairing_invite, so a refused invite fails at the first
  // call and the accept is never logged.
  std::expected<std::string, SyncError> accept = kKey;
  // When true, a successful accept registers a route under the accepted key so the worker's
  // following peer_route finds it; the "pairing without a route" case turns this off to reach the
  // missing-route refusal.
  bool route_after_accept = true;
  // The transparent comparator lets the transport look up string_view keys without building a
  // string.
  std::map<std::string, PeerDescriptor, std::less<>> routes;
  std::set<std::string, std::less<>> failing_loads;
  std::map<std::string, std::expected<SyncSnapshot, SyncError>, std::less<>> pulls;
  std::map<std::string, SyncError, std::less<>> failing_pushes;
  // How long each exchange sleeps; a nonzero value keeps a pass busy while a dropped handle is
  // checked.
  std::chrono::milliseconds exchange_time{0};

  // Call texts are plain strings such as "push a [mine]", compared whole against each case's list.
  void log(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Returns the calls so far and empties the log, so a later check sees only what came after.
  std::vector<std::string> taken_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};

// Each method logs a short call text first and then answers from the shared Script; the shared
// pointer lets the test keep changing answers after the worker owns the transport.
class ScriptedTransport final : public SyncTransport {
 public:
  explicit ScriptedTransport(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  std::string_view transport_name() const override { return "scripted"; }
  bool is_available() const override { return true; }
  // Only logs "read" and answers; a refusal found from the key alone stops here, which is why
  // those cases list just "read i".
  std::expected<std::string, SyncError> invite_key(std::string_view invite) const override {
    s_->log("read " + std::string(invite));
    return s_->accept;
  }
  // The stop token is checked after logging, so a cancelled pairing still records its "accept"
  // call before it returns the cancelled error.
  std::expected<std::string, SyncError> accept_pairing_invite(std::string_view invite, std::stop_token cancel) override {
    s_->log("accept " + std::string(invite));
    if (cancel.stop_requested()) return std::unexpected(SyncError::explained(kPairingCancelled));
    if (s_->accept && s_->route_after_accept)
      s_->routes.insert_or_assign(*s_->accept, PeerDescriptor{*s_->accept, {"10.0.0.9"}, 4000});
    return s_->accept;
  }
  // The logged text lists our subscription addresses, so a case can check that each peer got our
  // snapshot and not the merged pull.
  std::expected<void, SyncError> push_subscriptions(std::string_view id, const SyncSnapshot& snapshot) override {
    s_->log("push " + std::string(id) + " [" + join(orba_test::urls_of(snapshot.subscriptions)) + "]");
    if (auto f = s_->failing_pushes.find(id); f != s_->failing_pushes.end()) return std::unexpected(f->second);
    return {};
  }
  // Ids with no scripted pull get an empty snapshot, so an unscripted peer succeeds without adding
  // anything to the pulled state.
  std::expected<SyncSnapshot, SyncError> exchange_state(std::string_view id) override {
    s_->log("exchange " + std::string(id));
    std::this_thread::sleep_for(s_->exchange_time);
    if (auto p = s_->pulls.find(id); p != s_->pulls.end()) return p->second;
    return SyncSnapshot{};
  }
  // A failing key is refused before its route is stored, so a later peer_route for it finds
  // nothing.
  std::expected<void, SyncError> load_peer_connection(const PeerDescriptor& d) override {
    s_->log("load " + d.public_key);
    if (s_->failing_loads.contains(d.public_key))
      return std::unexpected(SyncError::peer_store("stored peer connection metadata is invalid"));
    s_->routes.insert_or_assign(d.public_key, d);
    return {};
  }
  void forget_peer(std::string_view key) override {
    s_->log("forget " + std::string(key));
    // Forgetting a key with no route only logs the call.
    if (auto it = s_->routes.find(key); it != s_->routes.end()) s_->routes.erase(it);
  }
  // Logged even though it changes nothing, so the case lists show when the worker asked for a
  // route.
  std::optional<PeerDescriptor> peer_route(std::string_view key) const override {
    s_->log("route " + std::string(key));
    auto it = s_->routes.find(key);
    if (it == s_->routes.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::shared_ptr<Script> s_;
};

// "a", "b P" (pending), "c R" (revoked), "d S1000" (synced), "e E" (with an error).
std::string describe(const std::vector<PeerRecord>& peers) {
  std::string out;
  for (const PeerRecord& p : peers) {
    out += out.empty() ? "" : ", ";
    out += p.id;
    if (p.pending_approval) out += " P";
    if (p.revoked_at) out += " R";
    if (p.last_sync_at) out += " S" + std::to_string(*p.last_sync_at);
    if (p.last_error) out += " E(" + *p.last_error + ")";
  }
  return out;
}

// Renders a status as "Kind: message [peers]", or a pull as its subscription and history lists.
std::string describe(const SyncEvent& e) {
  if (const auto* s = std::get_if<SyncEvent::Status>(&e.value)) {
    // Indexed by the status kind's integer value, so these names must stay in the enum's order.
    static constexpr const char* kKinds[] = {"Unavailable", "Ready", "Pairing", "Syncing", "NeedsAttention"};
    return std::string(kKinds[static_cast<int>(s->status.kind)]) + ": " + s->status.message + " [" +
           describe(s->status.peers) + "]" + (s->status.local_key == "LOCAL" ? "" : " (wrong key)");
  }
  // Any event that is not a status is taken to be a pull; std::get throws bad_variant_access if it
  // holds something else.
  const auto& p = std::get<SyncEvent::Pulled>(e.value).snapshot;
  return "Pulled subs=[" + join(orba_test::urls_of(p.subscriptions)) + "] history=[" +
         join(orba_test::ids_of(p.history)) + "]";
}

// The id serves as both record id and route key; the sync time and error start empty, so describe
// shows only the id and any P or R flag.
PeerRecord peer(std::string id, bool pending = false, std::optional<std::uint64_t> revoked = std::nullopt) {
  PeerRecord r{id, "Grayjay " + id, {id, {"127.0.0.1"}, 12315}, 5, pending, revoked, std::nullopt, std::nullopt};
  return r;
}

// The store, a script, and a worker running on its thread.
struct Fixture {
  // A fresh temporary folder per fixture keeps each case's store apart.
  orba_test::TempDir dir;
  // The parent folders do not exist until a save creates them, so a run that never saves leaves no
  // file.
  fs::path store = dir / "state" / "vesk-orba" / "grayjay-peers.json";
  std::shared_ptr<Script> script = std::make_shared<Script>();

  // ASSERT_TRUE inside a void helper returns only from this helper; the calling case keeps running
  // after a failed save.
  void with_store(const std::vector<PeerRecord>& peers) { ASSERT_TRUE(save_peer_store(store, peers)); }

  // The transport shares this fixture's script, the local key is "LOCAL" and the clock lambda
  // always returns kNow; TimedPasses later swaps in a manual clock.
  SyncWorkerSetup setup(std::chrono::milliseconds interval = kSyncInterval) {
    return {std::make_unique<ScriptedTransport>(script), store, "LOCAL", [] { return kNow; }, interval, nullptr};
  }

  // Runs the commands, then a Shutdown, and returns every event until the worker ended.
  std::vector<std::string> run(std::vector<SyncCommand> commands) {
    DeviceSyncHandle handle = start_sync_worker(setup());
    // The handle's first status is the loading message, set before the worker has read the store.
    EXPECT_EQ(handle.status.message, "Loading approved devices\u2026");
    EXPECT_EQ(handle.status.local_key, "LOCAL");
    // Sends are not checked; a worker that ended early shows up as missing events instead.
    for (SyncCommand& c : commands) (void)handle.commands->send(std::move(c));
    (void)handle.commands->send(SyncCommand::Shutdown{});
    return events_until_end(handle);
  }

  // Collects events until the channel disconnects; a 10-second silence counts as a hung worker and
  // fails the check.
  static std::vector<std::string> events_until_end(DeviceSyncHandle& handle) {
    std::vector<std::string> out;
    for (;;) {
      auto e = handle.events.recv_timeout(10s);
      if (!e) {
        EXPECT_EQ(e.error(), vesk::RecvTimeoutError::Disconnected) << "the worker did not end";
        return out;
      }
      out.push_back(describe(*e));
    }
  }

  // Reads the store back from disk; a failed load yields its error text, which the table compares
  // only against its "no file" marker.
  std::string stored() {
    auto peers = load_peer_store(store);
    return peers ? describe(*peers) : peers.error().text();
  }
};

// The invite is wrapped as a secret::Text before it reaches the worker.
SyncCommand pair_with(std::string invite) { return SyncCommand::Pair{secret::Text(invite)}; }
// A command carries a secret (the invite) and is never copied, so the list is built by moves.
template <class... Commands>
std::vector<SyncCommand> commands(Commands&&... given) {
  // The fold expression pushes the commands in argument order; called with none, it returns an
  // empty list.
  std::vector<SyncCommand> out;
  (out.push_back(std::forward<Commands>(given)), ...);
  return out;
}
// Our history is always "own history" and the settings default, so a push shows only the given
// subscriptions.
SyncCommand sync_with(std::vector<std::string> subscriptions) {
  SyncSnapshot ours = state_of(subscriptions, {"own history"});
  ours.settings = AppSettings{};
  return SyncCommand::Sync{std::move(ours)};
}

// The status when no approved, unrevoked record exists; a store holding only pending or revoked
// records shows it too, with those records listed.
const std::string kPaste = "Ready: Paste a Grayjay pairing invite to add your first device. []";
// The pairing and syncing texts stop before the peer list; each case appends " [...]" itself.
const std::string kWaiting = "Pairing: Waiting for approval on the other device\u2026";
const std::string kSyncing = "Syncing: Syncing approved devices\u2026";

TEST(SyncWorker, Table) {
  // The accepted key as describe prints a pending record.
  const std::string pk = kKey + " P";
  struct Case {
    const char* name;
    std::vector<PeerRecord> store;  // none: no store file
    std::function<void(Script&)> answers;
    std::function<std::vector<SyncCommand>()> commands;
    std::vector<std::string> events;
    std::vector<std::string> calls;
    // The marker "peer store error: " here means the store file must not exist afterwards.
    std::string stored;  // the store after the run
  };
  std::vector<PeerRecord> sixty_four;
  // Every even record is pending and every multiple of three revoked at time 1: p0 is both, p1
  // active, p2 pending, p3 revoked. Sixty-four records reach the approved-device limit, so the new
  // pairing is refused.
  for (int i = 0; i < 64; ++i) sixty_four.push_back(peer("p" + std::to_string(i), i % 2 == 0, i % 3 == 0 ? std::optional<std::uint64_t>(1) : std::nullopt));
  const std::string stored64 = describe(sixty_four);
  // No scripted answers: each transport call gets its default reply.
  const auto none = [](Script&) {};
  const auto nothing = [] { return commands(); };
  const Case cases[] = {
      {"no store file", {}, none, nothing, {kPaste}, {}, "peer store error: "},
      {"active, pending and revoked records", {peer("a"), peer("b", true), peer("c", false, 3)}, none, nothing,
       {"Ready: Approved devices are ready to sync. [a, b P, c R]"}, {"load a"}, "a, b P, c R"},
      {"a failing restore ends the worker", {peer("a"), peer("b")}, [](Script& s) { s.failing_loads.insert("b"); },
       [] { return commands(sync_with({})); },
       {"NeedsAttention: Could not restore Grayjay b: peer store error: stored peer connection metadata is invalid [a, b]"},
       {"load a", "load b"}, "a, b"},
      {"pairing a new device", {}, none, [] { return commands(pair_with("invite")); },
       {kPaste, kWaiting + " []", "Ready: Device authenticated. Review its fingerprint and approve access. [" + pk + "]"},
       {"read invite", "accept invite", "route " + kKey}, pk},
      // A device refused here is told so before anything is dialled.
      {"pairing onto a pending record", {peer(kKey, true)}, none, [] { return commands(pair_with("i")); },
       {"Ready: Paste a Grayjay pairing invite to add your first device. [" + pk + "]", kWaiting + " [" + pk + "]",
        "NeedsAttention: This device is already paired and waits for your approval in Settings. [" + pk + "]"},
       {"read i"}, pk},
      {"pairing onto a revoked record", {peer(kKey, false, 7)}, none, [] { return commands(pair_with("i")); },
       {"Ready: Paste a Grayjay pairing invite to add your first device. [" + kKey + " R]", kWaiting + " [" + kKey + " R]",
        "NeedsAttention: peer was revoked on this device [" + kKey + " R]"},
       {"read i"}, kKey + " R"},
      // An older store may hold a key twice: any record of it refuses, a revoked one first.
      {"pairing onto a key stored approved, then pending", {peer(kKey), peer(kKey, true)}, none,
       [] { return commands(pair_with("i")); },
       {"Ready: Approved devices are ready to sync. [" + kKey + ", " + pk + "]",
        kWaiting + " [" + kKey + ", " + pk + "]",
        "NeedsAttention: This device is already paired and waits for your approval in Settings. [" + kKey + ", " + pk +
            "]"},
       {"load " + kKey, "read i"}, kKey + ", " + pk},
      {"pairing onto a key stored pending, then revoked", {peer(kKey, true), peer(kKey, false, 7)}, none,
       [] { return commands(pair_with("i")); },
       {"Ready: Paste a Grayjay pairing invite to add your first device. [" + pk + ", " + kKey + " R]",
        kWaiting + " [" + pk + ", " + kKey + " R]",
        "NeedsAttention: peer was revoked on this device [" + pk + ", " + kKey + " R]"},
       {"read i"}, pk + ", " + kKey + " R"},
      {"pairing onto an approved record", {[] { auto r = peer(kKey); r.last_error = "old"; return r; }()}, none,
       [] { return commands(pair_with("i")); },
       {"Ready: Approved devices are ready to sync. [" + kKey + " E(old)]", kWaiting + " [" + kKey + " E(old)]",
        "Ready: Device authenticated. Review its fingerprint and approve access. [" + pk + "]"},
       {"load " + kKey, "read i", "accept i", "route " + kKey}, pk},
      {"pairing past 64 records", sixty_four, none, [] { return commands(pair_with("i")); },
       {"Ready: Approved devices are ready to sync. [" + stored64 + "]", kWaiting + " [" + stored64 + "]",
        "NeedsAttention: peer store error: the approved-device limit has been reached [" + stored64 + "]"},
       {}, stored64},
      {"pairing without a route", {}, [](Script& s) { s.route_after_accept = false; },
       [] { return commands(pair_with("i")); },
       {kPaste, kWaiting + " []", "NeedsAttention: peer store error: transport did not expose a public peer route []"},
       {"read i", "accept i", "route " + kKey}, "peer store error: "},
      {"a refused invite", {}, [](Script& s) { s.accept = std::unexpected(SyncError::pairing("invalid base64 value")); },
       [] { return commands(pair_with("i")); },
       {kPaste, kWaiting + " []", "NeedsAttention: pairing failed: invalid base64 value []"}, {"read i"}, "peer store error: "},
      {"approving and revoking unknown ids", {peer("a", true)}, none,
       [] { return commands(SyncCommand::Approve{"x"}, SyncCommand::Revoke{"y"}); },
       {"Ready: Paste a Grayjay pairing invite to add your first device. [a P]"}, {}, "a P"},
      {"approving", {peer("a", true)}, none, [] { return commands(SyncCommand::Approve{"a"}); },
       {"Ready: Paste a Grayjay pairing invite to add your first device. [a P]",
        "Ready: Device approved. Sync is ready. [a]"},
       {"load a"}, "a"},
      {"approving a route that does not load", {peer("a", true)}, [](Script& s) { s.failing_loads.insert("a"); },
       [] { return commands(SyncCommand::Approve{"a"}); },
       {"Ready: Paste a Grayjay pairing invite to add your first device. [a P]",
        "NeedsAttention: peer store error: stored peer connection metadata is invalid [a]"},
       {"load a"}, "a"},
      {"approving a revoked record", {peer("a", true, 2)}, none, [] { return commands(SyncCommand::Approve{"a"}); },
       {"Ready: Paste a Grayjay pairing invite to add your first device. [a P R]"}, {}, "a P R"},
      {"revoking", {peer("a"), peer("b")}, none, [] { return commands(SyncCommand::Revoke{"a"}); },
       {"Ready: Approved devices are ready to sync. [a, b]", "Ready: Device revoked. Its key can no longer sync. [a R, b]"},
       {"load a", "load b", "forget a"}, "a R, b"},
      {"a pass with no active record", {}, none, [] { return commands(sync_with({"s"})); },
       {kPaste, kSyncing + " []", "Ready: Device sync is up to date. []"}, {}, ""},
      {"two peers pulling one text", {peer("a"), peer("b")},
       [](Script& s) {
         // The merged pull keeps first-seen order and drops repeats: a gives x,y; b adds z, then x
         // again, giving x,y,z; history h1 then h2. Both peers are folded into a single Pulled
         // event.
         s.pulls.emplace("a", state_of({"x", "y"}, {"h1"}));
         s.pulls.emplace("b", state_of({"y", "z", "x"}, {"h1", "h2"}));
       },
       [] { return commands(sync_with({"mine"})); },
       {"Ready: Approved devices are ready to sync. [a, b]", kSyncing + " [a, b]", "Pulled subs=[x,y,z] history=[h1,h2]",
        "Ready: Device sync is up to date. [a S1000, b S1000]"},
       {"load a", "load b", "exchange a", "push a [mine]", "exchange b", "push b [mine]"}, "a S1000, b S1000"},
      {"failing peers", {peer("a"), peer("b"), peer("c")},
       [](Script& s) {
         // Peer a's failed exchange skips its push; c's exchange succeeds but its push fails, so c
         // gets an error and no sync time, and two operations count as failed.
         s.pulls.emplace("a", std::unexpected(SyncError::transport("io: read timed out")));
         s.pulls.emplace("b", state_of({"x"}, {}));
         s.failing_pushes.emplace("c", SyncError::transport("io: reset"));
       },
       [] { return commands(sync_with({})); },
       {"Ready: Approved devices are ready to sync. [a, b, c]", kSyncing + " [a, b, c]", "Pulled subs=[x] history=[]",
        "NeedsAttention: 2 device operation(s) failed. [a E(transport error: io: read timed out), b S1000, c E(transport error: io: reset)]"},
       {"load a", "load b", "load c", "exchange a", "exchange b", "push b []", "exchange c", "push c []"},
       "a E(transport error: io: read timed out), b S1000, c E(transport error: io: reset)"},
      {"pending and revoked records never reach the transport", {peer("a", true), peer("b"), peer("c", false, 1)}, none,
       [] { return commands(sync_with({})); },
       {"Ready: Approved devices are ready to sync. [a P, b, c R]", kSyncing + " [a P, b, c R]",
        "Ready: Device sync is up to date. [a P, b S1000, c R]"},
       {"load b", "exchange b", "push b []"}, "a P, b S1000, c R"},
  };
  // Each case gets a new Fixture, and with it a new folder and script.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // An empty record list means no store file is written at all.
    if (!c.store.empty()) f.with_store(c.store);
    // Answers are set before the worker starts, so its restore already sees them.
    c.answers(*f.script);
    const auto events = f.run(c.commands());
    EXPECT_EQ(events, c.events);
    auto calls = f.script->taken_calls();
    // The 64 restore loads are not listed in the case, so only the last three calls are compared
    // and the case's own call list is ignored.
    if (std::string_view(c.name) == "pairing past 64 records") {
      // The 64 records' routes load first; then the pairing is refused and its route forgotten.
      ASSERT_GE(calls.size(), 3u);
      calls = {calls.end() - 3, calls.end()};
      EXPECT_EQ(calls, (std::vector<std::string>{"accept i", "route " + kKey, "forget " + kKey}));
    } else {
      EXPECT_EQ(calls, c.calls);
    }
    const std::string stored = f.stored();
    // The marker means no save happened; the loaded text is printed only when the check fails.
    if (c.stored == "peer store error: ") {
      EXPECT_FALSE(fs::exists(f.store)) << stored;
    } else {
      EXPECT_EQ(stored, c.stored);
    }
  }
}

// Every refusal, and every device operation that fails, leaves one line on the log: the user
// can find why a device was not paired or not synced.
TEST(SyncWorker, EachRefusalIsOneLineOnTheLog) {
  Fixture f;
  PeerRecord forging = peer("a");
  // A newline in a device name must come out escaped in the log, so one record cannot add a line
  // of its own.
  forging.name = "Grayjay a\nforged line";
  // The store holds the accepted key revoked, a record "pending" awaiting approval, and the active
  // "a" whose exchange is scripted to fail.
  f.with_store({peer(kKey, false, 7), peer("pending", true), forging});
  f.script->pulls.emplace("a", std::unexpected(SyncError::transport("io: read timed out")));
  orba_test::LogCapture log(kSyncLogTarget);
  auto [tx, rx] = vesk::unbounded<SyncEvent>();
  SyncWorker worker(f.setup(), std::move(tx));
  ASSERT_TRUE(worker.start());
  // The worker's calls run to completion on this thread, so changing the script between them takes
  // effect for the next pairing.
  worker.pair(secret::Text("revoked"));
  f.script->accept = "pending";
  worker.pair(secret::Text("pending"));
  // The error text also carries a newline, which must stay escaped in its single log line.
  f.script->accept = std::unexpected(SyncError::pairing("invalid\naddress"));  // an invite's text
  worker.pair(secret::Text("junk"));
  worker.sync_pass({});
  EXPECT_EQ(log.at(spdlog::level::warn),
            (std::vector<std::string>{
                R"(device pairing refused error="peer was revoked on this device")",
                R"(device pairing refused error="This device is already paired and waits for your approval in Settings.")",
                R"(device pairing refused error="pairing failed: invalid\naddress")",
                R"(device sync failed device="Grayjay a\nforged line" error="transport error: io: read timed out")"}));
  // Only these four warnings appear at this target: nothing else the worker does here logs.
  EXPECT_EQ(log.lines().size(), 4u);
}

// Stopping the wait for the other device is the user's choice, not a failure.
TEST(SyncWorker, ACancelledPairingIsNoFailure) {
  Fixture f;
  orba_test::LogCapture log(kSyncLogTarget);
  auto [tx, rx] = vesk::unbounded<SyncEvent>();
  SyncWorker worker(f.setup(), std::move(tx));
  ASSERT_TRUE(worker.start());
  std::stop_source stop;
  // The stop is requested before pairing starts, so the scripted accept answers with the cancelled
  // error at once.
  stop.request_stop();
  worker.pair(secret::Text("i"), stop.get_token());
  std::vector<std::string> events;
  while (auto e = rx.try_recv()) events.push_back(describe(*e));
  EXPECT_EQ(events, (std::vector<std::string>{kPaste, kWaiting + " []", "Ready: Pairing cancelled. []"}));
  EXPECT_TRUE(log.lines().empty());
  // A cancelled pairing saves no record.
  EXPECT_TRUE(worker.peers().empty());
}

// A device lists its whole history on every pass; only what it did not list at its last
// pull is new, so a video removed or cleared here is not brought back by the same list.
TEST(SyncWorker, APeersHistoryIsNewOnlyOnce) {
  PeerRecord p = peer("a");
  using Texts = std::vector<std::string>;
  // Each pass compares the pull with the previous pass's list only: pass four leaves just v2
  // remembered, so v1 is fresh again on pass five; an empty pull forgets everything, so v2 returns
  // on pass seven. Repeats within one pull count once, as v3 on pass three shows.
  const struct {
    Texts pulled;
    Texts fresh;
  } passes[] = {
      {{"v1", "v2"}, {"v1", "v2"}},
      {{"v1", "v2"}, {}},
      {{"v3", "v1", "v2", "v3"}, {"v3"}},
      {{"v2"}, {}},
      {{"v1", "v2"}, {"v1"}},  // gone from its list and back: watched there again
      {{}, {}},
      {{"v2"}, {"v2"}},
  };
  for (const auto& pass : passes) {
    PulledHistory got = take_new_pulled_history(p, orba_test::watched(pass.pulled));
    EXPECT_EQ(orba_test::ids_of(got.fresh), pass.fresh) << join(pass.pulled);
    // The remembered list replaces the old one rather than adding to it.
    p.pulled_history = std::move(got.remembered);
  }
  // Remembered by the watch address, as earlier releases remembered a device's list: what it
  // listed then is not new now, whatever its id is read as.
  PeerRecord r = peer("c");
  // The digest stored is of the watch address, not the id, and still matches a pull whose entry
  // carries that address.
  r.pulled_history = {history_text_digest("https://www.youtube.com/watch?v=aaaaaaaaaaa")};
  EXPECT_TRUE(take_new_pulled_history(r, {{"aaaaaaaaaaa", 5, "https://www.youtube.com/watch?v=aaaaaaaaaaa"}}).fresh.empty());

  // A long list: the first pull brings it whole; the first 200 texts are remembered, each by
  // 16 hex digits, and only they count at the next pull.
  PeerRecord q = peer("b");
  Texts many;
  // 250 texts exceed the 200 that are remembered.
  for (int i = 0; i < 250; ++i) many.push_back("video " + std::to_string(i));
  PulledHistory first = take_new_pulled_history(q, orba_test::watched(many));
  // The first pull brings all 250 as fresh, in their order.
  EXPECT_EQ(orba_test::ids_of(first.fresh), many);
  q.pulled_history = std::move(first.remembered);
  ASSERT_EQ(q.pulled_history.size(), 200u);
  for (const std::string& d : q.pulled_history) {
    EXPECT_EQ(d.size(), 16u);
    EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos) << d;
  }
  // Remembered digests keep the pull's order: the first is that of "video 0".
  EXPECT_EQ(q.pulled_history[0], history_text_digest("video 0"));
  EXPECT_NE(history_text_digest("video 0"), history_text_digest("video 1"));
  // The same list pulled again brings nothing fresh, the texts past the first 200 included.
  EXPECT_TRUE(take_new_pulled_history(q, orba_test::watched(many)).fresh.empty());
}

// A pass's history lists wait for the application to apply what it pulled, whatever the push
// did: until it says so, the next pass brings the same texts; once it has, they are the
// device's (also in the store) and nothing new is pulled.
TEST(SyncWorker, APulledListIsRememberedOnceApplied) {
  Fixture f;
  f.with_store({peer("a")});
  f.script->pulls.emplace("a", state_of({}, {"h1"}));
  // The push fails on every pass; the pull is still reported, since remembering waits only on the
  // application.
  f.script->failing_pushes.emplace("a", SyncError::transport("io: reset"));
  auto [tx, rx] = vesk::unbounded<SyncEvent>();
  SyncWorker worker(f.setup(), std::move(tx));
  ASSERT_TRUE(worker.start());
  // Runs one pass and returns its last Pulled event, or nothing when the pass pulled nothing new.
  const auto pass = [&] {
    worker.sync_pass({});
    std::optional<SyncEvent::Pulled> pulled;
    while (auto e = rx.try_recv())
      if (auto* p = std::get_if<SyncEvent::Pulled>(&e->value)) pulled = std::move(*p);
    return pulled;
  };
  const std::vector<PulledHistoryMemory> lists = {{"a", {history_text_digest("h1")}}};
  const auto stored_list = [&] {
    auto peers = load_peer_store(f.store);
    // "(no store)" stands in for a failed or empty load, so a missing file cannot pass as an empty
    // list.
    return peers && !peers->empty() ? peers->front().pulled_history : std::vector<std::string>{"(no store)"};
  };

  // Two passes before remember: both bring h1 again, with the same list to remember, and neither
  // the worker nor the store has changed.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto pulled = pass();
    ASSERT_TRUE(pulled) << "not applied yet: pulled again";
    EXPECT_EQ(orba_test::ids_of(pulled->snapshot.history), std::vector<std::string>{"h1"});
    EXPECT_EQ(pulled->remember, lists);
    EXPECT_TRUE(worker.peers().front().pulled_history.empty());
    EXPECT_TRUE(stored_list().empty());
  }
  // Applying the list updates both the worker's record and the saved store.
  worker.remember(lists);
  EXPECT_EQ(worker.peers().front().pulled_history, lists.front().digests);
  EXPECT_EQ(stored_list(), lists.front().digests);
  // With h1 remembered and no subscriptions pulled, the pass emits no Pulled event.
  EXPECT_FALSE(pass()) << "nothing new";
}

TEST(SyncWorker, NewRecordsAndUnreadableStores) {
  Fixture f;
  // One default pairing: the script accepts kKey and registers its route.
  f.run(commands(pair_with("i")));
  auto peers = load_peer_store(f.store);
  ASSERT_TRUE(peers);
  ASSERT_EQ(peers->size(), 1u);
  // The new record has the key as id, a name ending in the key's first eight characters, the route
  // the script registered, kNow in its fourth field and pending approval set.
  EXPECT_EQ((*peers)[0], (PeerRecord{kKey, "Grayjay KEYabcde", {kKey, {"10.0.0.9"}, 4000}, kNow, true, std::nullopt,
                                     std::nullopt, std::nullopt}));

  // An unreadable store ends the worker with an empty list; the file is left as it was.
  std::ofstream(f.store) << R"({"version":2,"peers":[]})";
  DeviceSyncHandle handle = start_sync_worker(f.setup());
  EXPECT_EQ(Fixture::events_until_end(handle),
            std::vector<std::string>{"NeedsAttention: peer store error: unsupported peer store version []"});
  // The worker has ended, so the command cannot be delivered.
  EXPECT_FALSE(request_approve(handle, "a")) << "the worker is gone";
  EXPECT_EQ(orba_test::read_file(f.store), R"({"version":2,"peers":[]})");
}

TEST(SyncWorker, AStoreThatCannotBeSavedAfterAPass) {
  Fixture f;
  f.with_store({peer("a"), peer("b")});
  auto [tx, rx] = vesk::unbounded<SyncEvent>();
  SyncWorker worker(f.setup(), std::move(tx));
  ASSERT_TRUE(worker.start());
  // The store's place is taken by a folder: the rename of every save fails.
  fs::remove(f.store);
  // A directory at the store's path keeps every later save from replacing it.
  fs::create_directory(f.store);
  worker.sync_pass({});
  std::vector<std::string> events;
  while (auto e = rx.try_recv()) events.push_back(describe(*e));
  // The events are the starting Ready, the Syncing status and the outcome; no Pulled event
  // appears, since both exchanges return empty snapshots.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], kSyncing + " [a, b]");
  // Both peers are stamped S1000, but the failed save counts as one failed operation, recorded on
  // a alone.
  EXPECT_TRUE(events[2].starts_with("NeedsAttention: 1 device operation(s) failed. [a S1000 E(peer store error: "))
      << events[2];
  EXPECT_TRUE(events[2].ends_with("), b S1000]")) << events[2];
}

// A revocation that cannot be saved has not happened as far as the next start is concerned:
// the device keeps its route, so the transport and the store still agree.
TEST(SyncWorker, RevokingOntoAStoreThatCannotBeSavedKeepsTheRoute) {
  Fixture f;
  f.with_store({peer("a"), peer("b")});
  auto [tx, rx] = vesk::unbounded<SyncEvent>();
  SyncWorker worker(f.setup(), std::move(tx));
  ASSERT_TRUE(worker.start());
  fs::remove(f.store);
  fs::create_directory(f.store);
  // Discards the restore's load calls so only what revoke does is checked.
  f.script->taken_calls();
  worker.revoke("a");
  // The store could not be saved, so revoke never reaches the transport: no "forget" call is made.
  EXPECT_EQ(f.script->taken_calls(), std::vector<std::string>{});
  EXPECT_TRUE(f.script->routes.contains("a"));
  std::vector<std::string> events;
  while (auto e = rx.try_recv()) events.push_back(describe(*e));
  // The starting Ready status, then the save error; no "Device revoked" status appears.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1].starts_with("NeedsAttention: peer store error: ")) << events[1];
}

TEST(SyncWorker, ADroppedHandleEndsTheWorkerAfterTheCommandAtHand) {
  Fixture f;
  f.with_store({peer("a")});
  // Each exchange takes 100 ms, so the queued passes are still waiting when the handle goes.
  f.script->exchange_time = 100ms;
  {
    DeviceSyncHandle handle = start_sync_worker(f.setup());
    // Three passes are queued; leaving the block drops the handle while the first may still be
    // running.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(send_sync_command(handle, sync_with({"s"})));
  }
  auto calls = f.script->taken_calls();
  // At most the pass already running reaches the transport.
  EXPECT_LE(std::count(calls.begin(), calls.end(), "exchange a"), 1) << "queued passes ran for nobody";
}

TEST(SyncWorker, TimedPasses) {
  Fixture f;
  f.with_store({peer("a")});
  vesk::ManualClock clock;
  SyncWorkerSetup setup = f.setup(kSyncInterval);
  // The manual clock decides when intervals run out; the setup's time lambda still stamps kNow.
  setup.clock = &clock;
  DeviceSyncHandle handle = start_sync_worker(std::move(setup));
  const auto next_status = [&](std::chrono::milliseconds wait) -> std::string {
    auto e = handle.events.recv_timeout(wait);
    return e ? describe(*e) : "";
  };
  ASSERT_EQ(next_status(10s), "Ready: Approved devices are ready to sync. [a]");
  // Intervals pass without a Sync command: no pass runs.
  for (int i = 0; i < 3; ++i) {
    // Intervals pass with no Sync command yet, so there is no snapshot to push and nothing runs.
    clock.advance(kSyncInterval);
    EXPECT_EQ(next_status(50ms), "");
  }
  // Only the restore's load happened in those intervals.
  EXPECT_EQ(f.script->taken_calls(), std::vector<std::string>{"load a"});

  ASSERT_TRUE(send_sync_command(handle, sync_with({"first"})));
  ASSERT_TRUE(send_sync_command(handle, sync_with({"second"})));
  // Each queued Sync runs its own pass; the second starts with a already stamped S1000 by the
  // first.
  for (const char* before : {" [a]", " [a S1000]"}) {
    EXPECT_EQ(next_status(10s), kSyncing + before);
    EXPECT_EQ(next_status(10s), "Ready: Device sync is up to date. [a S1000]");
  }
  // The wait starts afresh after each command; once it runs out, a pass pushes the snapshot
  // of the last Sync command.
  std::string status;
  // Advances the clock up to 100 times, waiting 100 ms for a status each time, until a timed pass
  // begins.
  for (int i = 0; i < 100 && status.empty(); ++i) {
    clock.advance(kSyncInterval);
    status = next_status(100ms);
  }
  EXPECT_EQ(status, kSyncing + " [a S1000]");
  EXPECT_EQ(next_status(10s), "Ready: Device sync is up to date. [a S1000]");
  // (On a slow machine a second advance may start one more timed pass after these.)
  auto calls = f.script->taken_calls();
  // Keeps the first six calls, since a further advance may already have started a seventh.
  calls.resize(std::min<std::size_t>(calls.size(), 6));
  EXPECT_EQ(calls, (std::vector<std::string>{"exchange a", "push a [first]", "exchange a", "push a [second]",
                                             "exchange a", "push a [second]"}));
}

}  // namespace
}  // namespace orba
