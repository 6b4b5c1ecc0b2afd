#pragma once
// src/sync/: device sync with Grayjay devices. The pairing invite, the Noise-encrypted transport
// over TCP and its framing, the records exchanged, the peer store on disk, the sync worker
// thread, and, here, the handle through which the application talks to that worker.
//
// The application's side of device sync, on the interface thread: the handle through which
// it queues commands for the "orba-grayjay-sync" worker without blocking, drains the
// worker's statuses and pulled snapshots once per frame, and builds the snapshot a pass
// pushes from its own model. Handles without a worker stand in before the application turns
// live, after a failed start and in the demo presets.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "lib/secret/text.h"
#include "src/sync/peer_store.h"
#include "src/sync/snapshot.h"
#include "src/sync/unix_clock.h"
#include "vesk/core/channel.h"
#include "vesk/core/worker_thread.h"

namespace orba {

struct AppModel;

inline constexpr std::size_t kSyncCommandCapacity = 8;
// How long dropping a handle waits for its worker before leaving it running, detached.
inline constexpr std::chrono::milliseconds kSyncShutdownBound{2'000};

inline constexpr std::string_view kSyncNotStarted = "Start the live app to initialize device sync.";
inline constexpr std::string_view kDemoSyncMessage = "Two devices are ready; one awaits your approval.";
// The demo's sample text for this device's key.
inline constexpr std::string_view kDemoLocalKey = "Zt5Rb9Lw2Hc6Ym3Xq8Dv";

enum class SyncStatusKind : std::uint8_t { Unavailable = 0, Ready = 1, Pairing = 2, Syncing = 3, NeedsAttention = 4 };

// The settings screen's label: "Unavailable", "Ready", "Pairing…", "Syncing…", "Needs attention".
std::string_view sync_status_label(SyncStatusKind kind) noexcept;

// What device sync says of itself when there is no status, or the status says nothing.
inline constexpr std::string_view kSyncUnavailableMessage =
    "Encrypted Grayjay sync is available when the desktop secret broker is unlocked.";

// What the user sees of device sync.
struct SyncStatus {
  std::string message;
  std::vector<PeerRecord> peers;  // the worker's list when the status was made
  std::optional<std::string> local_key;  // this device's key text
  SyncStatusKind kind = SyncStatusKind::Unavailable;

  bool operator==(const SyncStatus&) const = default;
  std::string debug() const;
};

// What one device listed at a pass's pull: the digests its history list is remembered by
// (PeerRecord::pulled_history). The worker keeps them as that device's once the application has
// applied what the pass pulled, so what the device lists again is not brought back (a history
// cleared here stays cleared), and what failed to apply comes again at the next pass.
struct PulledHistoryMemory {
  std::string device_id;
  std::vector<std::string> digests;
  bool operator==(const PulledHistoryMemory&) const = default;
};

// Interface thread to worker.
struct SyncCommand {
  // The invite holds the pairing code: it is wiped when the command goes, and never printed.
  // A stop asked on `cancel` ends the wait for the other device's approval.
  struct Pair {
    secret::Text invite;
    std::stop_token cancel{};
  };
  struct Approve {
    std::string device_id;
  };
  struct Revoke {
    std::string device_id;
  };
  struct Sync {
    SyncSnapshot snapshot;
  };
  struct Shutdown {};
  // What a pass pulled was applied: its devices' lists are remembered as theirs.
  struct Remember {
    std::vector<PulledHistoryMemory> devices;
  };
  using Value = std::variant<Pair, Approve, Revoke, Sync, Shutdown, Remember>;

  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, SyncCommand>)
  SyncCommand(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design
};

// Worker to interface thread.
struct SyncEvent {
  struct Status {
    SyncStatus status;
  };
  // What one sync pass collected, and what to remember of each device once it is applied
  // (sent back as SyncCommand::Remember).
  struct Pulled {
    SyncSnapshot snapshot;
    std::vector<PulledHistoryMemory> remember{};
  };
  using Value = std::variant<Status, Pulled>;

  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, SyncEvent>)
  SyncEvent(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design
};

// Owned by the application on the interface thread. Dropping it (or replacing it) first
// asks the worker to shut down, then releases the command queue (which disconnects it),
// joins the worker within `shutdown_bound` (a worker still inside a network operation is
// detached and the process-wide flag set) and wipes the invite buffer.
class DeviceSyncHandle {
 public:
  DeviceSyncHandle(vesk::Receiver<SyncEvent> events, std::optional<vesk::Sender<SyncCommand>> commands,
                   SyncStatus status);
  DeviceSyncHandle(DeviceSyncHandle&& o) noexcept;
  DeviceSyncHandle& operator=(DeviceSyncHandle&& o) noexcept;
  DeviceSyncHandle(const DeviceSyncHandle&) = delete;
  DeviceSyncHandle& operator=(const DeviceSyncHandle&) = delete;
  ~DeviceSyncHandle();

  vesk::Receiver<SyncEvent> events;
  std::optional<vesk::Sender<SyncCommand>> commands;  // absent when no worker exists
  SyncStatus status;  // the last one seen
  // What the settings screen's invite field writes into; only the interface thread reads it.
  std::shared_ptr<secret::LockedText> pairing_invite = std::make_shared<secret::LockedText>();
  // Stops the last pairing asked for (request_cancel_pairing, and dropping the handle).
  std::stop_source pairing_stop{std::nostopstate};
  // The worker thread, for the bounded join when the handle goes.
  std::optional<vesk::WorkerThread> worker;
  std::chrono::milliseconds shutdown_bound = kSyncShutdownBound;

 private:
  void release() noexcept;
};

// No worker: kind Unavailable, "Start the live app to initialize device sync.", no peers, no
// key, an event queue whose sender is gone.
DeviceSyncHandle unavailable_device_sync();
DeviceSyncHandle unavailable_device_sync_with(std::string message);
// The screenshot and preset handle: two devices, one pending; the first synced at now − 180.
DeviceSyncHandle demo_device_sync_state(std::uint64_t now = system_unix_seconds());

// Queues without blocking; false when the handle has no worker, the queue is full or the
// worker has ended (the command is discarded).
bool send_sync_command(DeviceSyncHandle& handle, SyncCommand command);
// False without sending for an empty invite. Once queued, the pairing asked for before it is
// stopped (the worker reports it cancelled, then takes this one).
bool request_pairing(DeviceSyncHandle& handle, secret::Text invite);
// Ends the wait of the pairing asked for last (the worker reports "Pairing cancelled."); false
// when there is none to stop.
bool request_cancel_pairing(DeviceSyncHandle& handle);
bool request_approve(DeviceSyncHandle& handle, std::string device_id);
bool request_revoke(DeviceSyncHandle& handle, std::string device_id);
// The first step of dropping a handle; the result is of no use.
void request_sync_shutdown(DeviceSyncHandle& handle);
// The invite field's text without surrounding white space; the buffer is wiped and emptied.
secret::Text take_pairing_invite(DeviceSyncHandle& handle);

struct SyncDrain {
  bool changed = false;  // a status that differs from the shown one arrived
  std::vector<SyncEvent::Pulled> pulled;  // in arrival order
};
// Takes every waiting event without blocking.
SyncDrain drain_sync_events(DeviceSyncHandle& handle);
bool peer_records_eq(std::span<const PeerRecord> a, std::span<const PeerRecord> b);

// Some record is neither revoked nor pending approval.
bool has_active_peer(std::span<const PeerRecord> peers);

// The address a Grayjay device stores one of the site's channels under.
std::string device_channel_url(std::string_view channel_id);
// A subscribed channel as a Grayjay device stores it: under device_channel_url, its handle's
// address among the alternatives, its name when the model knows it (else its id), the site's
// platform and plugin, and `creation_time`.
Subscription device_subscription(const AppModel& model, std::string_view channel_id, std::int64_t creation_time);
// What a pass pushes and keeps: each subscribed channel once (device_subscription), with the
// latest time it was subscribed under any entry (0 for entries from before times were kept);
// an entry whose channel id is not known yet is held back and counted; the unsubscribed
// entries with a time, as removals of their channels' addresses (unless the channel is still
// subscribed under another entry); the whole history; the settings.
SyncSnapshot sync_snapshot_from_state(const AppModel& model);

}  // namespace orba
