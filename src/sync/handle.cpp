/*
 * Connects the interface thread to the sync worker: a DeviceSyncHandle owns the event receiver, an
 * optional command sender, the shown status, the invite buffer, the latest pairing's stop source
 * and the worker thread. Commands go out through send_sync_command, and drain_sync_events takes
 * events in. Handles from handle_without_worker have no sender, so every command is refused. The
 * second half builds a pass's snapshot from the model.
 */
#include "src/sync/handle.h"

#include <algorithm>
#include <map>
#include <utility>

#include "lib/text/debug.h"
#include "lib/text/unicode.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/model/origins.h"
#include "src/sync/records.h"

namespace orba {

namespace {

// The sender is destroyed at once, so the returned receiver has no writer and no event can arrive
// on it.
DeviceSyncHandle handle_without_worker(SyncStatus status) {
  auto [sender, receiver] = vesk::unbounded<SyncEvent>();
  { auto gone = std::move(sender); }
  return DeviceSyncHandle(std::move(receiver), std::nullopt, std::move(status));
}

// Used by drain_sync_events to skip repeated statuses; peer lists of different lengths never
// match.
bool same_status(const SyncStatus& a, const SyncStatus& b) {
  return a.kind == b.kind && a.message == b.message && a.local_key == b.local_key &&
         peer_records_eq(a.peers, b.peers);
}

}  // namespace

std::string_view sync_status_label(SyncStatusKind kind) noexcept {
  switch (kind) {
    case SyncStatusKind::Unavailable: return "Unavailable";
    case SyncStatusKind::Ready: return "Ready";
    case SyncStatusKind::Pairing: return "Pairing\u2026";
    case SyncStatusKind::Syncing: return "Syncing\u2026";
    case SyncStatusKind::NeedsAttention: return "Needs attention";
  }
  return "Unavailable";
}

std::string SyncStatus::debug() const {
  // Indexed by the enumerator's value, 0 to 4 in declaration order; any other value prints "?"
  // instead of reading past the array.
  static constexpr std::string_view kKindNames[] = {"Unavailable", "Ready", "Pairing", "Syncing", "NeedsAttention"};
  const auto k = static_cast<std::size_t>(kind);
  return text::DebugStruct("SyncStatus")
      .field("message", message)
      .field("peers", peers)
      .field("local_key", local_key)
      .raw_field("kind", k < std::size(kKindNames) ? kKindNames[k] : "?")
      .finish();
}

// ---- the handle ----

DeviceSyncHandle::DeviceSyncHandle(vesk::Receiver<SyncEvent> events_, std::optional<vesk::Sender<SyncCommand>> commands_,
                                   SyncStatus status_)
    : events(std::move(events_)), commands(std::move(commands_)), status(std::move(status_)) {}

// The source is left with no sender, no stop state, no worker and no invite buffer, so its
// destructor's release() has nothing to do.
DeviceSyncHandle::DeviceSyncHandle(DeviceSyncHandle&& o) noexcept
    : events(std::move(o.events)),
      commands(std::exchange(o.commands, std::nullopt)),
      status(std::move(o.status)),
      pairing_invite(std::move(o.pairing_invite)),
      pairing_stop(std::exchange(o.pairing_stop, std::stop_source(std::nostopstate))),
      worker(std::exchange(o.worker, std::nullopt)),
      shutdown_bound(o.shutdown_bound) {}

// Releasing first shuts down and joins this handle's own worker; the self-check keeps a handle
// from doing that and then moving from itself.
DeviceSyncHandle& DeviceSyncHandle::operator=(DeviceSyncHandle&& o) noexcept {
  if (this != &o) {
    release();
    events = std::move(o.events);
    commands = std::exchange(o.commands, std::nullopt);
    status = std::move(o.status);
    pairing_invite = std::move(o.pairing_invite);
    pairing_stop = std::exchange(o.pairing_stop, std::stop_source(std::nostopstate));
    worker = std::exchange(o.worker, std::nullopt);
    shutdown_bound = o.shutdown_bound;
  }
  return *this;
}

DeviceSyncHandle::~DeviceSyncHandle() { release(); }

// The pairing stop comes first so a worker waiting on a peer can leave before the bounded join; a
// second call finds each member already emptied.
void DeviceSyncHandle::release() noexcept {
  // A pairing still waiting for the other device must not hold the worker past the join.
  pairing_stop.request_stop();
  request_sync_shutdown(*this);
  commands.reset();  // the worker sees the queue disconnect even when Shutdown found no room
  if (worker) {
    worker->join_for(shutdown_bound);
    worker.reset();
  }
  // Null in a moved-from handle; otherwise cleared before this reference goes, since other holders
  // of the shared pointer would keep the text alive.
  if (pairing_invite) {
    pairing_invite->clear();
    pairing_invite.reset();
  }
}

DeviceSyncHandle unavailable_device_sync() { return unavailable_device_sync_with(std::string(kSyncNotStarted)); }

DeviceSyncHandle unavailable_device_sync_with(std::string message) {
  return handle_without_worker({std::move(message), {}, std::nullopt, SyncStatusKind::Unavailable});
}

// The clamp keeps the unsigned subtraction from wrapping: now = 100 gives 0, now = 1000 gives 820.
DeviceSyncHandle demo_device_sync_state(std::uint64_t now) {
  std::vector<PeerRecord> peers = {
      {"6A:1C:92:7E:4B:80", "Pixel phone", {"visual-active-key", {"192.0.2.10"}, 12315}, 1, false, std::nullopt,
       now >= 180 ? now - 180 : 0, std::nullopt},
      {"B5:73:0D:11:9A:CE", "Living-room tablet", {"visual-pending-key", {"192.0.2.11"}, 12315}, 0, true,
       std::nullopt, std::nullopt, std::nullopt},
  };
  return handle_without_worker(
      {std::string(kDemoSyncMessage), std::move(peers), std::string(kDemoLocalKey), SyncStatusKind::Ready});
}

bool send_sync_command(DeviceSyncHandle& handle, SyncCommand command) {
  if (!handle.commands) return false;
  return handle.commands->try_send(std::move(command)).has_value();
}

bool request_pairing(DeviceSyncHandle& handle, secret::Text invite) {
  if (invite.size() == 0) return false;
  // A fresh source per request: its token rides in the Pair command, and the handle keeps the
  // source only after the send succeeds, so a refused request leaves the earlier pairing
  // cancellable.
  std::stop_source stop;
  if (!send_sync_command(handle, SyncCommand::Pair{std::move(invite), stop.get_token()})) return false;
  // The handle stops one pairing: one still under way gives way to the one asked for now, or
  // neither Cancel nor dropping the handle could end it any more.
  std::exchange(handle.pairing_stop, std::move(stop)).request_stop();
  return true;
}

// False when the source has no stop state (nothing asked yet, or moved from) or was already
// stopped, so a second cancel returns false.
bool request_cancel_pairing(DeviceSyncHandle& handle) { return handle.pairing_stop.request_stop(); }

bool request_approve(DeviceSyncHandle& handle, std::string device_id) {
  return send_sync_command(handle, SyncCommand::Approve{std::move(device_id)});
}

bool request_revoke(DeviceSyncHandle& handle, std::string device_id) {
  return send_sync_command(handle, SyncCommand::Revoke{std::move(device_id)});
}

void request_sync_shutdown(DeviceSyncHandle& handle) { send_sync_command(handle, SyncCommand::Shutdown{}); }

secret::Text take_pairing_invite(DeviceSyncHandle& handle) {
  if (!handle.pairing_invite) return {};
  const secret::Text raw = handle.pairing_invite->take();
  // The trimmed copy is taken from raw's view before raw goes at return.
  return secret::Text(text::trim(raw.view()));
}

// Reads until try_recv comes back empty; statuses apply in order, so with A shown, events B then A
// leave A shown and changed true.
SyncDrain drain_sync_events(DeviceSyncHandle& handle) {
  SyncDrain out;
  for (;;) {
    auto event = handle.events.try_recv();
    if (!event) break;
    if (auto* s = std::get_if<SyncEvent::Status>(&event->value)) {
      if (same_status(s->status, handle.status)) continue;
      handle.status = std::move(s->status);
      out.changed = true;
    } else if (auto* p = std::get_if<SyncEvent::Pulled>(&event->value)) {
      out.pulled.push_back(std::move(*p));
    }
  }
  return out;
}

bool peer_records_eq(std::span<const PeerRecord> a, std::span<const PeerRecord> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool has_active_peer(std::span<const PeerRecord> peers) {
  return std::any_of(peers.begin(), peers.end(), [](const PeerRecord& p) { return p.active(); });
}

// ---- the snapshot of the model ----

std::string device_channel_url(std::string_view channel_id) {
  std::string url(kWwwLinkPrefix);
  url += kChannelIdLinkStem;
  url += channel_id;
  return url;
}

namespace {

// The address of a channel's handle as a device writes it ("https://www.youtube.com/@name"),
// when the model knows a handle other than the id.
std::optional<std::string> device_handle_url(const Channel& channel) {
  std::string_view path = channel.handle;
  std::optional<std::string> link;
  if (path.starts_with("http")) {
    link = normalize_watch_link(path);
    if (!link) return std::nullopt;
    // The view points into link, which lives until the function returns.
    path = std::string_view(*link).substr(kCanonicalLinkPrefix.size());
  }
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty() || path == channel.id) return std::nullopt;
  return std::string(kWwwLinkPrefix) + std::string(path);
}

std::int64_t time_of(const AppModel& m, const std::string& entry) {
  const auto it = m.subscription_times.find(entry);
  return it == m.subscription_times.end() ? 0 : it->second;
}

}  // namespace

// Name and URL start from the raw id; a known channel replaces the name only with a non-empty one.
Subscription device_subscription(const AppModel& model, std::string_view channel_id, std::int64_t creation_time) {
  Subscription s;
  s.creation_time = creation_time;
  SerializedChannel& c = s.channel;
  c.id.platform = std::string(kSitePlatform);
  c.id.value = std::string(channel_id);
  c.id.plugin_id = std::string(kSitePluginId);
  c.id.claim_field_type = -1;
  c.url = device_channel_url(channel_id);
  c.name = std::string(channel_id);
  if (const Channel* channel = find_channel(model, channel_id)) {
    if (!channel->name.empty()) c.name = channel->name;
    if (auto handle = device_handle_url(*channel)) c.url_alternatives.push_back(std::move(*handle));
  }
  return s;
}

SyncSnapshot sync_snapshot_from_state(const AppModel& model) {
  SyncSnapshot snapshot;
  std::map<std::string, std::size_t, std::less<>> pushed;  // channel id -> its subscription
  for (const std::string& entry : model.subscriptions) {
    const auto id = subscription_channel_id(model, entry);
    // Counted, not sent, until the model can map the entry to a channel id.
    if (!id) {
      ++snapshot.held_back_subscriptions;
      continue;
    }
    const std::int64_t at = time_of(model, entry);
    // A channel reached again keeps its one subscription with the later time: entries at 5 and 9
    // for one id give one subscription at 9.
    if (auto it = pushed.find(*id); it != pushed.end()) {
      std::int64_t& kept = snapshot.subscriptions[it->second].creation_time;
      kept = std::max(kept, at);
      continue;
    }
    pushed.emplace(*id, snapshot.subscriptions.size());
    snapshot.subscriptions.push_back(device_subscription(model, *id, at));
  }
  std::map<std::string, std::int64_t> removals;
  // Only timed entries no longer subscribed become removals, skipped when unresolved or still sent
  // under another entry; two for one channel keep the later time, and the map sorts them by
  // address.
  for (const auto& [entry, at] : model.subscription_times) {
    if (std::ranges::find(model.subscriptions, entry) != model.subscriptions.end()) continue;
    const auto id = subscription_channel_id(model, entry);
    if (!id || pushed.contains(*id)) continue;
    std::int64_t& kept = removals[device_channel_url(*id)];
    kept = std::max(kept, at);
  }
  snapshot.subscription_removals.assign(removals.begin(), removals.end());
  snapshot.history.reserve(model.history.size());
  for (const std::string& id : model.history) snapshot.history.push_back({id, 0, id});
  snapshot.settings = model.settings;
  return snapshot;
}

}  // namespace orba
