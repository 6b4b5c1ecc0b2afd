#pragma once
// The device-sync service: its start and the "orba-grayjay-sync" worker, which owns the
// transport and the peer store. It loads the store, restores the approved devices' routes,
// then handles one command at a time (pair, approve, revoke, sync, remember what a pass pulled,
// shut down) and runs a sync pass with the last snapshot every 300 seconds without a command.
// Every status it sends carries its current peer list and this device's key text.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/sync/device_key.h"
#include "src/sync/handle.h"
#include "src/sync/peer_store.h"
#include "src/sync/transport.h"
#include "src/sync/unix_clock.h"
#include "vesk/core/channel.h"
#include "vesk/core/clock.h"
#include "vesk/persist/persist.h"

namespace orba {

inline constexpr std::chrono::milliseconds kSyncInterval{300'000};  // SYNC_INTERVAL
inline constexpr std::string_view kSyncThreadName = "orba-grayjay-sync";
// The name this device gives itself when it pairs.
inline constexpr std::string_view kSyncDeviceName = "Vesk Orba";

inline constexpr std::string_view kLoadingApprovedDevices = "Loading approved devices\u2026";
inline constexpr std::string_view kApprovedDevicesReady = "Approved devices are ready to sync.";
inline constexpr std::string_view kPasteFirstInvite = "Paste a Grayjay pairing invite to add your first device.";
inline constexpr std::string_view kWaitingForApproval = "Waiting for approval on the other device\u2026";
inline constexpr std::string_view kDeviceAuthenticated =
    "Device authenticated. Review its fingerprint and approve access.";
inline constexpr std::string_view kDeviceApproved = "Device approved. Sync is ready.";
inline constexpr std::string_view kDeviceRevoked = "Device revoked. Its key can no longer sync.";
inline constexpr std::string_view kSyncingDevices = "Syncing approved devices\u2026";
inline constexpr std::string_view kSyncUpToDate = "Device sync is up to date.";
inline constexpr std::string_view kWorkerNotStarted = "Could not start the device-sync worker.";
inline constexpr std::string_view kNoPublicPeerRoute = "transport did not expose a public peer route";
inline constexpr std::string_view kDeviceLimitReached = "the approved-device limit has been reached";
inline constexpr std::string_view kAwaitingApprovalHere =
    "This device is already paired and waits for your approval in Settings.";
// Where refusals and failed device operations are logged, one line each.
inline constexpr std::string_view kSyncLogTarget = "orba::sync";

// "3 device operation(s) failed."
std::string failed_operations_text(std::size_t count);
// What a pass left out, said after its outcome: " 2 watched videos from other platforms were
// skipped. 1 subscription waits until its channel is known." (empty when nothing was).
std::string pass_notes_text(std::size_t other_platform_history, std::size_t held_back_subscriptions);

// The digest a device's pulled history text is remembered by: 16 lower-case hexadecimal
// digits of the start of its BLAKE3 hash.
std::string history_text_digest(std::string_view text);
// Of a device's pulled history list, the entries (among its first kRememberedHistoryTexts) that
// it did not list at its last pull, in its order, and the list to remember once what was pulled
// is applied; an entry is remembered by the digest of its watch address. A video watched on the
// device after a clear here is new and arrives; one it listed before is not brought back. The
// first pull from a device (nothing remembered) brings the whole list.
struct PulledHistory {
  std::vector<WatchedVideo> fresh;
  std::vector<std::string> remembered;
};
PulledHistory take_new_pulled_history(const PeerRecord& peer, std::vector<WatchedVideo> pulled);
// "Could not restore Grayjay AbCdEfGh: transport error: ..."
std::string restore_failed_text(std::string_view name, const SyncError& error);

// Everything the worker owns, and what it depends on.
struct SyncWorkerSetup {
  std::unique_ptr<SyncTransport> transport;
  std::filesystem::path store_path;
  std::string local_key;  // this device's key text
  UnixClock unix_clock = system_unix_seconds;
  std::chrono::milliseconds interval = kSyncInterval;
  const vesk::Clock* clock = nullptr;  // measures the wait between passes; the system clock when null
};

// The worker's state and steps; run() is the thread's body.
class SyncWorker {
 public:
  SyncWorker(SyncWorkerSetup setup, vesk::Sender<SyncEvent> events);

  // Until the command queue disconnects, a Shutdown arrives, or the start fails.
  void run(vesk::Receiver<SyncCommand>& commands);

  // Loads the store and restores the active records' routes; false when that failed (a
  // NeedsAttention status says why) and the worker must end.
  bool start();
  // Looks the invite's key up first: a revoked device, or one waiting for approval here, is
  // refused without a connection. Then dials it and waits for its user to allow this device
  // (until `cancel` is asked to stop).
  void pair(secret::Text invite, std::stop_token cancel = {});
  void approve(std::string_view device_id);
  void revoke(std::string_view device_id);
  // A sync pass pushing `snapshot`: statuses, at most one Pulled, the store saved. The
  // devices' history lists travel with the Pulled and come back to `remember` once applied
  // (at once when the pass pulled nothing to apply).
  void sync_pass(const SyncSnapshot& snapshot);
  // What a pass pulled was applied: each device's list is kept as its own and the store saved
  // (a failed save is a NeedsAttention status; the lists stay for this run).
  void remember(std::vector<PulledHistoryMemory> devices);

  const std::vector<PeerRecord>& peers() const noexcept { return peers_; }

 private:
  void send_status(SyncStatusKind kind, std::string message);
  void fail(const SyncError& error);
  // A failed pairing: one line on the log, and the status.
  void refuse_pairing(const SyncError& error);
  std::expected<void, SyncError> save();
  void keep_pulled_history(std::vector<PulledHistoryMemory> devices);
  std::uint64_t now() const { return unix_clock_(); }
  PeerRecord* first_record(std::string_view id);

  std::unique_ptr<SyncTransport> transport_;
  std::filesystem::path store_path_;
  std::string local_key_;
  UnixClock unix_clock_;
  std::chrono::milliseconds interval_;
  const vesk::Clock* clock_;
  vesk::Sender<SyncEvent> events_;
  std::vector<PeerRecord> peers_;
  std::optional<SyncSnapshot> last_snapshot_;
};

// The ids of the active records, in store order.
std::vector<std::string> eligible_peer_ids(std::span<const PeerRecord> peers);

// Starts a worker on `setup`: the command queue (8) and the event queue (unbounded), the
// thread "orba-grayjay-sync", and the handle that holds it, showing "Loading approved
// devices…" (kind Ready) with the key text. A thread that cannot start gives an unavailable
// handle with "Could not start the device-sync worker.".
DeviceSyncHandle start_sync_worker(SyncWorkerSetup setup);

// What the start of device sync depends on.
struct DeviceSyncOptions {
  std::string local_name{kSyncDeviceName};
  SecretRetriever retrieve_secret;  // the desktop Secret portal when empty
  vesk::persist::EnvReader environment = vesk::persist::process_env();
  SyncTimeouts timeouts;
  UnixClock unix_clock = system_unix_seconds;
  std::chrono::milliseconds interval = kSyncInterval;
};

// The device key from the Secret portal, the transport under `local_name`, the peer store
// path, then the worker. Never fails: a failure yields an unavailable handle whose message
// is the error's text ("device key unavailable: …", "peer store error: no private state
// directory is available", "Could not start the device-sync worker.").
DeviceSyncHandle start_device_sync(std::string_view local_name);
DeviceSyncHandle start_device_sync(DeviceSyncOptions options);

}  // namespace orba
