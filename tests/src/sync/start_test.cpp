// Starting device sync for real: the key from a fake Secret portal on a private bus
// (dbus-run-session), the store under a temporary state folder, the named worker thread and
// its bounded end when the handle goes.

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>

#include "src/sync/worker.h"
#include "tests/support/noise_child_process.h"
#include "tests/support/noise_hex.h"
#include "tests/support/paths.h"
#include "vesk/core/exit_flag.h"

namespace orba {
namespace {

using namespace std::chrono_literals;

// The same hex is handed to the fake portal and unhexed for the direct derivations below, so the
// key the portal path gives can be compared with one made from identical bytes.
constexpr std::string_view kSecretHex = "00a931afd018bc5aacdf8e103d710735bb01e4e0";

// How many threads of this process carry the name.
int threads_named(std::string_view name) {
  // Counts by reading the comm file of each entry under /proc/self/task; a task that ends between
  // the listing and the read simply fails the getline and is not counted.
  int count = 0;
  DIR* dir = ::opendir("/proc/self/task");
  // -1 rather than 0 when the task list cannot be opened, so an expectation of 0 or 1 fails and
  // the poll below keeps looping until its bound instead of passing.
  if (!dir) return -1;
  while (dirent* e = ::readdir(dir)) {
    // Skips the "." and ".." entries, which are not tasks.
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    // getline drops the trailing newline that comm carries, so the whole line must equal the name;
    // names are compared as the kernel keeps them, at most 15 bytes.
    if (std::getline(comm, line) && line == name) ++count;
  }
  ::closedir(dir);
  return count;
}

bool no_thread_named_within(std::string_view name, std::chrono::milliseconds bound) {
  // Polls every 10 ms; false only once a count still finds the thread after the bound has passed,
  // so the bound may be overrun by one sleep and one count.
  const auto until = std::chrono::steady_clock::now() + bound;
  while (threads_named(name) != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

vesk::persist::EnvReader env_of(std::map<std::string, std::string> values) {
  // The map is moved into the reader so it owns its values after the caller's map is gone; any
  // name not in the map reads as unset, so an empty map means no variable is set at all.
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    return it == values.end() ? std::nullopt : std::optional(it->second);
  };
}

class StartDeviceSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test of this fixture runs its portal on a private bus through dbus-run-session, so its
    // absence is checked before any test body.
    if (!orba_test::program_runs({"dbus-run-session", "--version"}))
      ORBA_MISSING("dbus-run-session is not installed (package dbus)");
  }
};

TEST_F(StartDeviceSync, WithThePortal) {
  orba_test::ChildProcess portal({"dbus-run-session", "--", FAKE_SECRET_PORTAL, "--mode", "ok", "--secret-hex",
                                  std::string(kSecretHex)});
  // The fake portal's first line is "ADDRESS " followed by the private bus address; substr(8)
  // drops that 8-character prefix.
  auto line = portal.next_line(10s);
  ASSERT_TRUE(line && line->starts_with("ADDRESS "));
  const std::string address = line->substr(8);
  orba_test::TempDir state;

  DeviceSyncOptions options;
  // The retriever captures address by reference; address is declared before handle, so it outlives
  // the handle and the worker that may call it.
  options.retrieve_secret = [&] { return vesk::Secret::retrieve({address, 5s, 4096}); };
  // Only XDG_STATE_HOME is set, to the temporary folder, so the store lands under it (checked
  // after the sync pass) and nothing in the real environment is read.
  options.environment = env_of({{"XDG_STATE_HOME", state.path().string()}});
  DeviceSyncHandle handle = start_device_sync(std::move(options));

  auto bytes = orba_test::unhex(kSecretHex);
  auto expected_key = derive_device_keypair([&] {
    return std::expected<vesk::SecretBytes, vesk::PortalError>(vesk::SecretBytes(bytes.data(), bytes.size()));
  });
  ASSERT_TRUE(expected_key);
  // The status is already filled when start_device_sync returns: Ready, with the local key equal
  // to the one derived straight from the same secret.
  EXPECT_EQ(handle.status, (SyncStatus{"Loading approved devices\u2026", {}, public_key_base64(*expected_key),
                                       SyncStatusKind::Ready}));
  ASSERT_TRUE(handle.commands);
  EXPECT_TRUE(handle.pairing_invite->read().empty());

  // The first event comes from the worker thread, so its arrival within 10 s also shows the worker
  // started.
  auto first = handle.events.recv_timeout(10s);
  ASSERT_TRUE(first);
  const auto& status = std::get<SyncEvent::Status>(first->value).status;
  EXPECT_EQ(status.message, "Paste a Grayjay pairing invite to add your first device.");
  EXPECT_EQ(status.local_key, handle.status.local_key);
  EXPECT_EQ(threads_named("orba-grayjay-sy"), 1) << "Linux keeps 15 bytes of the name";

  // A sync pass saves the store where the state folder says.
  ASSERT_TRUE(send_sync_command(handle, SyncCommand::Sync{}));
  // Two events must arrive, each within 10 s, before the store file is looked for.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(handle.events.recv_timeout(10s));
  EXPECT_TRUE(std::filesystem::exists(state.path() / "vesk-orba" / "grayjay-peers.json"));

  // The inner block destroys the moved-to handle at once, so the time measured is the handle's own
  // drop, bounded by 2 s.
  const auto dropped_at = std::chrono::steady_clock::now();
  { DeviceSyncHandle gone = std::move(handle); }
  EXPECT_LT(std::chrono::steady_clock::now() - dropped_at, 2s);
  EXPECT_TRUE(no_thread_named_within("orba-grayjay-sy", 2s));
  // A worker that ended within its bound leaves no detached thread noted.
  EXPECT_FALSE(vesk::detached_thread_exists());
}

TEST_F(StartDeviceSync, Unavailable) {
  struct Case {
    const char* name;
    SecretRetriever retrieve;
    std::map<std::string, std::string> env;
    std::string message;  // a prefix
  };
  auto bytes = orba_test::unhex(kSecretHex);
  // Captures bytes by reference; bytes lives for the whole loop, so the retriever never reads a
  // freed vector.
  const SecretRetriever good = [&] {
    return std::expected<vesk::SecretBytes, vesk::PortalError>(vesk::SecretBytes(bytes.data(), bytes.size()));
  };
  // Each case fails exactly one step: the first has a state folder but no reachable bus, the
  // second a good secret but an empty environment, so the message prefix names which step failed.
  const Case cases[] = {
      {"no portal", [] { return vesk::Secret::retrieve({"unix:path=/nonexistent/orba-test-bus", 2s, 4096}); },
       {{"XDG_STATE_HOME", "/tmp"}}, "device key unavailable: could not connect to the session bus: "},
      {"no state folder", good, {}, "peer store error: no private state directory is available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceSyncOptions options;
    options.retrieve_secret = c.retrieve;
    options.environment = env_of(c.env);
    DeviceSyncHandle handle = start_device_sync(std::move(options));
    EXPECT_EQ(handle.status.kind, SyncStatusKind::Unavailable);
    EXPECT_TRUE(handle.status.message.starts_with(c.message)) << handle.status.message;
    EXPECT_FALSE(handle.status.local_key);
    // On either failure no command channel or worker exists and no thread of the worker's name is
    // running.
    EXPECT_FALSE(handle.commands);
    EXPECT_FALSE(handle.worker);
    EXPECT_EQ(threads_named("orba-grayjay-sy"), 0);
  }
}

// A transport whose state exchange takes longer than the handle waits for its worker.
class SlowTransport final : public SyncTransport {
 public:
  std::string_view transport_name() const override { return "slow"; }
  bool is_available() const override { return true; }
  std::expected<std::string, SyncError> invite_key(std::string_view) const override {
    return std::unexpected(SyncError::pairing("no"));
  }
  std::expected<std::string, SyncError> accept_pairing_invite(std::string_view, std::stop_token) override {
    return std::unexpected(SyncError::pairing("no"));
  }
  std::expected<void, SyncError> push_subscriptions(std::string_view, const SyncSnapshot&) override { return {}; }
  std::expected<SyncSnapshot, SyncError> exchange_state(std::string_view) override {
    // 1.5 s: longer than the 200 ms bound the test gives the handle, shorter than the 10 s in
    // which the detached worker must still end.
    std::this_thread::sleep_for(1500ms);
    return SyncSnapshot{};
  }
  std::expected<void, SyncError> load_peer_connection(const PeerDescriptor&) override { return {}; }
  void forget_peer(std::string_view) override {}
  std::optional<PeerDescriptor> peer_route(std::string_view) const override { return std::nullopt; }
};

TEST(SyncWorkerShutdown, AWorkerBusyPastTheBoundIsDetachedAndNoted) {
  orba_test::TempDir dir;
  const auto store = dir / "grayjay-peers.json";
  // One stored peer, so the Sync command has a device to exchange state with and the worker
  // reaches exchange_state.
  ASSERT_TRUE(save_peer_store(store, std::vector<PeerRecord>{{"a", "Grayjay a", {"a", {"h"}, 1}, 1, false, std::nullopt,
                                                              std::nullopt, std::nullopt}}));
  DeviceSyncHandle handle =
      start_sync_worker({std::make_unique<SlowTransport>(), store, "LOCAL", [] { return std::uint64_t{1}; }});
  // Set after start, before the drop; the handle waits at most this long for its worker.
  handle.shutdown_bound = 200ms;
  ASSERT_TRUE(handle.events.recv_timeout(10s));  // the first status
  ASSERT_TRUE(send_sync_command(handle, SyncCommand::Sync{}));
  ASSERT_TRUE(handle.events.recv_timeout(10s));  // "Syncing…": now inside the exchange
  EXPECT_FALSE(vesk::detached_thread_exists());

  const auto dropped_at = std::chrono::steady_clock::now();
  { DeviceSyncHandle gone = std::move(handle); }
  // Under 1 s although the exchange sleeps 1.5 s: the drop returned after its bound rather than
  // joining.
  EXPECT_LT(std::chrono::steady_clock::now() - dropped_at, 1s) << "the drop waits only its bound";
  EXPECT_TRUE(vesk::detached_thread_exists());
  // The detached worker still ends once its operation returns and it sees the queue gone.
  EXPECT_TRUE(no_thread_named_within("orba-grayjay-sy", 10s));
}

// Sees the invite's bytes where the worker handed them over, once the worker has moved on
// from accepting it (the route is asked right after).
struct InviteProbe {
  const char* data = nullptr;
  std::size_t size = 0;
  std::string left_after_accepting;
};

class InviteWatchingTransport final : public SyncTransport {
 public:
  explicit InviteWatchingTransport(std::shared_ptr<InviteProbe> probe) : probe_(std::move(probe)) {}
  std::string_view transport_name() const override { return "watching"; }
  bool is_available() const override { return true; }
  std::expected<std::string, SyncError> invite_key(std::string_view) const override { return std::string("KEY"); }
  std::expected<std::string, SyncError> accept_pairing_invite(std::string_view invite, std::stop_token) override {
    // Keeps the address and length of the text the worker passed, not a copy, so later reads see
    // whatever that buffer holds afterwards.
    probe_->data = invite.data();
    probe_->size = invite.size();
    return std::string("KEY");
  }
  std::expected<void, SyncError> push_subscriptions(std::string_view, const SyncSnapshot&) override { return {}; }
  std::expected<SyncSnapshot, SyncError> exchange_state(std::string_view) override { return SyncSnapshot{}; }
  std::expected<void, SyncError> load_peer_connection(const PeerDescriptor&) override { return {}; }
  void forget_peer(std::string_view) override {}
  std::optional<PeerDescriptor> peer_route(std::string_view) const override {
    // The invite's owner is still alive here (its buffer is not freed): read what it holds now.
    const volatile char* bytes = probe_->data;
    // Read through volatile so each byte is loaded from the buffer as it is at this moment.
    for (std::size_t i = 0; i < probe_->size; ++i) probe_->left_after_accepting.push_back(bytes[i]);
    return std::nullopt;
  }

 private:
  std::shared_ptr<InviteProbe> probe_;
};

TEST(SyncWorkerPairing, TheInviteIsWipedAsSoonAsItHasBeenAccepted) {
  orba_test::TempDir dir;
  auto probe = std::make_shared<InviteProbe>();
  DeviceSyncHandle handle = start_sync_worker({std::make_unique<InviteWatchingTransport>(probe),
                                               dir / "grayjay-peers.json", "LOCAL", [] { return std::uint64_t{1}; }});
  ASSERT_TRUE(handle.events.recv_timeout(10s));  // the first status
  const std::string invite = "grayjay://sync/secret-invite-text";
  ASSERT_TRUE(send_sync_command(handle, SyncCommand::Pair{secret::Text(invite)}));
  bool failed = false;
  // Events are read until a NeedsAttention status, which the test takes as the end of the pairing
  // attempt; each event must arrive within 10 s.
  while (!failed) {
    auto event = handle.events.recv_timeout(10s);
    ASSERT_TRUE(event);
    if (const auto* st = std::get_if<SyncEvent::Status>(&event->value)) {
      failed = st->status.kind == SyncStatusKind::NeedsAttention;
    }
  }
  ASSERT_EQ(probe->size, invite.size());
  // Every byte is zero: the worker wiped the invite's buffer in place after accepting and before
  // asking for the route.
  EXPECT_EQ(probe->left_after_accepting, std::string(invite.size(), '\0'));
}

}  // namespace
}  // namespace orba
