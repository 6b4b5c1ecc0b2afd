/*
 * Runs device sync on a thread of its own. start_device_sync derives the device key, builds the
 * transport and finds the store path, then start_sync_worker gives a SyncWorker the event sender
 * and gives the thread the command receiver. run() calls start() once, then passes each command to
 * pair, approve, revoke, sync_pass or remember, and replays the last Sync snapshot whenever a wait
 * times out. Every step edits peers_ and saves the whole store. sync_pass folds what the devices
 * sent into one PassAccumulator and sends it as a single Pulled event; the devices' history lists
 * in that event are kept only when they come back as a Remember command.
 */
#include "src/sync/worker.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "lib/blake3/blake3.h"
#include "lib/text/debug.h"
#include "vesk/core/log.h"

namespace orba {

namespace {

// A pulled list without repeats, in first-seen order, by a key of each item. A set of views
// beside the list finds repeats with one lookup each (a device may send 10⁵ items; scanning the
// list would be quadratic). The items sit in a deque, which never moves them, so the views of
// their keys stay valid.
template <class Item, auto Key>
class DistinctItems {
 public:
  // Makes room for up to `more` new keys beyond those already held, so a device's whole list is
  // added without rehashing; repeats only leave some room unused.
  void reserve(std::size_t more) { seen_.reserve(seen_.size() + more); }
  void add(Item item) {
    // The repeat check reads the key from the argument, before anything is moved out of it.
    if (seen_.contains(std::string_view(Key(item)))) return;
    // The view is taken from the copy in the deque, because `item` is moved-from after
    // emplace_back; a view of the argument would dangle.
    seen_.insert(std::string_view(Key(items_.emplace_back(std::move(item)))));
  }
  bool empty() const noexcept { return items_.empty(); }
  // Moves every item out in first-seen order. It can only be called on an rvalue, because the
  // views in seen_ point into the items it empties.
  std::vector<Item> take() && {
    return {std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end())};
  }

 private:
  std::deque<Item> items_;
  // Each view points at the key inside an item in items_, so it stays valid only as long as that
  // item stays in the deque unchanged.
  std::unordered_set<std::string_view> seen_;
};

// These are the keys for DistinctItems: a subscription repeats when its channel address does, and
// a watched video repeats when its id does.
const std::string& channel_url(const Subscription& s) { return s.channel.url; }
const std::string& video_id(const WatchedVideo& v) { return v.video_id; }

// What one pass collects from every device: each channel and video once (the first device's),
// each removal at its latest time.
struct PassAccumulator {
  DistinctItems<Subscription, channel_url> subscriptions;
  // Maps a channel address to its removal time. The transparent comparator allows lookups by
  // string_view without building a string.
  std::map<std::string, std::int64_t, std::less<>> removals;
  DistinctItems<WatchedVideo, video_id> history;
  std::optional<AppSettings> settings;
  std::size_t other_platform_history = 0;

  // Devices are merged in the order sync_pass reaches them, so for subscriptions and history, the
  // first device to list an item wins.
  void merge(SyncSnapshot&& pulled) {
    subscriptions.reserve(pulled.subscriptions.size());
    history.reserve(pulled.history.size());
    for (Subscription& s : pulled.subscriptions) subscriptions.add(std::move(s));
    for (auto& [url, at] : pulled.subscription_removals) {
      auto [it, added] = removals.try_emplace(std::move(url), at);
      // A channel removed on two devices keeps the later time: removals at 100 and 250 leave 250,
      // in whichever order the devices arrive.
      if (!added) it->second = std::max(it->second, at);
    }
    for (WatchedVideo& h : pulled.history) history.add(std::move(h));
    // Settings from a later device replace an earlier device's; a device that sent none leaves the
    // earlier ones in place.
    if (pulled.settings) settings = std::move(pulled.settings);
    other_platform_history += pulled.other_platform_history;
  }
  // The other-platform count is left out on purpose: a pass that only skipped such history sends
  // no Pulled event, but the count still reaches the status notes.
  bool empty() const noexcept { return subscriptions.empty() && removals.empty() && history.empty() && !settings; }
  SyncSnapshot take() && {
    SyncSnapshot s;
    s.subscriptions = std::move(subscriptions).take();
    // Removals come out sorted by channel address, which is the map's order, not the order the
    // devices sent them.
    s.subscription_removals.assign(std::make_move_iterator(removals.begin()), std::make_move_iterator(removals.end()));
    s.history = std::move(history).take();
    s.settings = std::move(settings);
    s.other_platform_history = other_platform_history;
    return s;
  }
};

std::shared_ptr<spdlog::logger> sync_log() { return vesk::log(kSyncLogTarget); }

}  // namespace

// Equal addresses always give equal digests, so lists from different passes can be compared by
// digest alone.
std::string history_text_digest(std::string_view text) {
  return blake3::to_hex(blake3::hash(text)).substr(0, kHistoryDigestChars);
}

// Only the first kRememberedHistoryTexts entries are compared and remembered, by address. Example
// with a limit of 3: remembered {A,B}, pulled [C,A,A,D]. C is fresh, A was seen before, and the
// second A is skipped. That remembers [C,A], and D, past the limit, is dropped because this device
// was pulled before.
PulledHistory take_new_pulled_history(const PeerRecord& peer, std::vector<WatchedVideo> pulled) {
  const std::set<std::string, std::less<>> before(peer.pulled_history.begin(), peer.pulled_history.end());
  PulledHistory out;
  std::set<std::string, std::less<>> seen;
  const std::size_t n = std::min(pulled.size(), kRememberedHistoryTexts);
  for (std::size_t i = 0; i < n; ++i) {
    std::string digest = history_text_digest(pulled[i].address);
    if (!seen.insert(digest).second) continue;  // listed twice: once is enough
    // Fresh entries keep the device's own order.
    if (!before.contains(digest)) out.fresh.push_back(std::move(pulled[i]));
    out.remembered.push_back(std::move(digest));
  }
  // The first pull from a device brings its whole list; later ones only what is new at its top,
  // where a device puts what was just watched.
  if (peer.pulled_history.empty())
    out.fresh.insert(out.fresh.end(), std::make_move_iterator(pulled.begin() + static_cast<std::ptrdiff_t>(n)),
                     std::make_move_iterator(pulled.end()));
  return out;
}

std::string failed_operations_text(std::size_t count) {
  return std::to_string(count) + " device operation(s) failed.";
}

// Each sentence starts with a space so the result can follow the outcome text directly. A zero
// count adds nothing, so (0, 0) gives an empty string.
std::string pass_notes_text(std::size_t other_platform_history, std::size_t held_back_subscriptions) {
  std::string out;
  if (other_platform_history == 1) out += " 1 watched video from another platform was skipped.";
  if (other_platform_history > 1)
    out += " " + std::to_string(other_platform_history) + " watched videos from other platforms were skipped.";
  if (held_back_subscriptions == 1) out += " 1 subscription waits until its channel is known.";
  if (held_back_subscriptions > 1)
    out += " " + std::to_string(held_back_subscriptions) + " subscriptions wait until their channels are known.";
  return out;
}

std::string restore_failed_text(std::string_view name, const SyncError& error) {
  return "Could not restore " + std::string(name) + ": " + error.text();
}

// The ids are copies, so the loop in sync_pass keeps its list while it edits records that it finds
// again with first_record.
std::vector<std::string> eligible_peer_ids(std::span<const PeerRecord> peers) {
  std::vector<std::string> ids;
  for (const PeerRecord& p : peers)
    if (p.active()) ids.push_back(p.id);
  return ids;
}

// An empty unix_clock falls back to system seconds, and a null clock falls back to vesk's system
// clock, so tests set only what they control.
SyncWorker::SyncWorker(SyncWorkerSetup setup, vesk::Sender<SyncEvent> events)
    : transport_(std::move(setup.transport)),
      store_path_(std::move(setup.store_path)),
      local_key_(std::move(setup.local_key)),
      unix_clock_(setup.unix_clock ? std::move(setup.unix_clock) : UnixClock(system_unix_seconds)),
      interval_(setup.interval),
      clock_(setup.clock ? setup.clock : &vesk::system_clock()),
      events_(std::move(events)) {}

void SyncWorker::send_status(SyncStatusKind kind, std::string message) {
  // Nobody may be listening any more: the status is simply dropped then.
  (void)events_.send(SyncEvent::Status{{std::move(message), peers_, local_key_, kind}});
}

void SyncWorker::fail(const SyncError& error) { send_status(SyncStatusKind::NeedsAttention, error.text()); }

void SyncWorker::refuse_pairing(const SyncError& error) {
  // An error may hold what a device or an invite said (an address, a name): quoted, it cannot
  // break the line or forge another.
  sync_log()->warn("device pairing refused error={}", text::debug_quote(error.text()));
  fail(error);
}

// Writes the whole peer list. Each step that changes a record calls this before it reports
// success.
std::expected<void, SyncError> SyncWorker::save() { return save_peer_store(store_path_, peers_); }

// Returns the first record with this id, in store order. When the store holds an id more than
// once, the later records are not reached here.
PeerRecord* SyncWorker::first_record(std::string_view id) {
  for (PeerRecord& p : peers_)
    if (p.id == id) return &p;
  return nullptr;
}

// Inactive records are skipped. The first active record whose connection cannot be restored ends
// the start, and the status names that device.
bool SyncWorker::start() {
  auto loaded = load_peer_store(store_path_);
  if (!loaded) {
    fail(loaded.error());
    return false;
  }
  peers_ = std::move(*loaded);
  for (const PeerRecord& p : peers_) {
    if (!p.active()) continue;
    if (auto restored = transport_->load_peer_connection(p.descriptor); !restored) {
      send_status(SyncStatusKind::NeedsAttention, restore_failed_text(p.name, restored.error()));
      return false;
    }
  }
  // The Ready message depends on whether any record is active after loading.
  send_status(SyncStatusKind::Ready,
              std::string(has_active_peer(peers_) ? kApprovedDevicesReady : kPasteFirstInvite));
  return true;
}

void SyncWorker::run(vesk::Receiver<SyncCommand>& commands) {
  if (!start()) return;
  for (;;) {
    // Once the handle is gone, commands still queued are of no use to anyone.
    if (commands.senders_gone()) return;
    // Waits at most interval_ for a command, timed by clock_. Before the first Sync command, a
    // timeout does nothing.
    auto command = commands.recv_timeout(interval_, *clock_);
    if (!command) {
      if (command.error() == vesk::RecvTimeoutError::Disconnected) return;
      if (last_snapshot_) sync_pass(SyncSnapshot(*last_snapshot_));
      continue;
    }
    auto& value = command->value;
    if (auto* p = std::get_if<SyncCommand::Pair>(&value)) {
      pair(std::move(p->invite), std::move(p->cancel));
    } else if (auto* a = std::get_if<SyncCommand::Approve>(&value)) {
      approve(a->device_id);
    } else if (auto* r = std::get_if<SyncCommand::Revoke>(&value)) {
      revoke(r->device_id);
    } else if (auto* s = std::get_if<SyncCommand::Sync>(&value)) {
      // The snapshot is stored before the pass, so later timeouts repeat it even when this pass
      // fails.
      last_snapshot_ = s->snapshot;
      sync_pass(s->snapshot);
    } else if (auto* m = std::get_if<SyncCommand::Remember>(&value)) {
      remember(std::move(m->devices));
    } else {
      return;  // Shutdown
    }
  }
}

void SyncWorker::pair(secret::Text invite, std::stop_token cancel) {
  send_status(SyncStatusKind::Pairing, std::string(kWaitingForApproval));
  // Nothing is dialled for a device this one refuses anyway: it would learn our key and take
  // our authorization before hearing no.
  auto named = transport_->invite_key(invite.view());
  if (!named) return refuse_pairing(named.error());
  // An older store may hold the key twice: any record of it revoked refuses, whatever the order.
  const auto with_key = [&](auto property) {
    return std::ranges::any_of(peers_, [&](const PeerRecord& p) { return p.id == *named && property(p); });
  };
  if (with_key([](const PeerRecord& p) { return p.revoked_at.has_value(); }))
    return refuse_pairing(SyncError::revoked());
  if (with_key([](const PeerRecord& p) { return p.pending_approval; }))
    return refuse_pairing(SyncError::explained(kAwaitingApprovalHere));

  auto accepted = transport_->accept_pairing_invite(invite.view(), cancel);
  // The invite is wiped as soon as dialling ends, whether it succeeded or not.
  invite.clear();
  // A cancelled wait is not treated as a refusal: nothing is logged, and the status returns to
  // Ready.
  if (!accepted && cancel.stop_requested()) return send_status(SyncStatusKind::Ready, std::string(kPairingCancelled));
  if (!accepted) return refuse_pairing(accepted.error());
  const std::string& key = *accepted;

  auto route = transport_->peer_route(key);
  if (!route) return refuse_pairing(SyncError::peer_store(std::string(kNoPublicPeerRoute)));

  // A key that already has an active record reuses that record: its route is refreshed and it
  // waits for approval again. Only a brand-new key counts against kMaxPeers.
  auto active = std::find_if(peers_.begin(), peers_.end(), [&](const PeerRecord& p) { return p.id == key && p.active(); });
  if (active != peers_.end()) {
    active->descriptor = std::move(*route);
    active->pending_approval = true;
    active->last_error.reset();
  } else if (peers_.size() >= kMaxPeers) {
    // The accepted key is forgotten on the transport before the refusal.
    transport_->forget_peer(key);
    return refuse_pairing(SyncError::peer_store(std::string(kDeviceLimitReached)));
  } else {
    PeerRecord record;
    record.id = key;
    // The shown name takes the key's first 8 characters; a shorter key is used whole.
    record.name = "Grayjay " + key.substr(0, 8);
    record.descriptor = std::move(*route);
    record.approved_at = now();
    record.pending_approval = true;
    peers_.push_back(std::move(record));
  }
  // When the save fails, the pairing is refused, but the record stays in peers_ for this run.
  if (auto saved = save(); !saved) return refuse_pairing(saved.error());
  send_status(SyncStatusKind::Ready, std::string(kDeviceAuthenticated));
}

// Approves the first non-revoked record with this id. An unknown or revoked id does nothing and
// sends no status.
void SyncWorker::approve(std::string_view device_id) {
  auto it = std::find_if(peers_.begin(), peers_.end(),
                         [&](const PeerRecord& p) { return p.id == device_id && !p.revoked_at; });
  if (it == peers_.end()) return;
  it->pending_approval = false;
  it->approved_at = now();
  const PeerDescriptor descriptor = it->descriptor;
  // The store is saved before the route is loaded, so a failed load still leaves the record
  // approved on disk, with a NeedsAttention status.
  if (auto saved = save(); !saved) return fail(saved.error());
  if (auto loaded = transport_->load_peer_connection(descriptor); !loaded) return fail(loaded.error());
  send_status(SyncStatusKind::Ready, std::string(kDeviceApproved));
}

void SyncWorker::revoke(std::string_view device_id) {
  // Only the first record with this id is marked. The transport forgets the key only after the
  // store is saved, so a failed save leaves the transport's peer in place.
  PeerRecord* record = first_record(device_id);
  if (!record) return;
  record->revoked_at = now();
  record->last_error.reset();
  if (auto saved = save(); !saved) return fail(saved.error());
  transport_->forget_peer(device_id);
  send_status(SyncStatusKind::Ready, std::string(kDeviceRevoked));
}

void SyncWorker::sync_pass(const SyncSnapshot& snapshot) {
  send_status(SyncStatusKind::Syncing, std::string(kSyncingDevices));
  PassAccumulator pulled;
  std::vector<PulledHistoryMemory> remember;  // kept once the application applied `pulled`
  std::size_t failures = 0;
  // Logs by the record's name, or by the raw id when no record is found. Each failed device adds
  // one, because both failures below skip the rest of that device's steps.
  const auto record_failure = [&](const std::string& id, const SyncError& error) {
    PeerRecord* r = first_record(id);
    sync_log()->warn("device sync failed device={} error={}", text::debug_quote(r ? r->name : id),
                     text::debug_quote(error.text()));
    if (r) r->last_error = error.text();
    ++failures;
  };
  for (const std::string& id : eligible_peer_ids(peers_)) {
    auto state = transport_->exchange_state(id);
    if (!state) {
      record_failure(id, state.error());
      continue;
    }
    // What the device listed becomes its own once what was pulled is applied, whatever the
    // push below does: a list remembered only after a good push would bring texts already
    // imported again, and with them a history cleared in between.
    if (const PeerRecord* r = first_record(id)) {
      PulledHistory history = take_new_pulled_history(*r, std::move(state->history));
      state->history = std::move(history.fresh);
      // A list equal to the one already kept is not sent back, so an unchanged device adds nothing
      // to remember.
      if (history.remembered != r->pulled_history) remember.push_back({id, std::move(history.remembered)});
    }
    // Pulled data is merged before the push, so it counts even when the push fails.
    pulled.merge(std::move(*state));
    if (auto pushed = transport_->push_subscriptions(id, snapshot); !pushed) {
      record_failure(id, pushed.error());
      continue;
    }
    // The record is looked up again by id, rather than kept as a pointer from before the transport
    // calls.
    if (PeerRecord* r = first_record(id)) {
      r->last_sync_at = now();
      r->last_error.reset();
    }
  }
  // Nothing to apply: nothing to wait for.
  if (pulled.empty()) keep_pulled_history(std::exchange(remember, {}));
  if (auto saved = save(); !saved) {
    // A failed save counts as one more failure, and its text is put on the first record.
    ++failures;
    if (!peers_.empty()) peers_.front().last_error = saved.error().text();
  }
  const std::string notes = pass_notes_text(pulled.other_platform_history, snapshot.held_back_subscriptions);
  // Pulled carries the merged data and the device lists; the lists are kept only when remember()
  // receives them back.
  if (!pulled.empty()) (void)events_.send(SyncEvent::Pulled{std::move(pulled).take(), std::move(remember)});
  if (failures == 0) {
    send_status(SyncStatusKind::Ready, std::string(kSyncUpToDate) + notes);
  } else {
    send_status(SyncStatusKind::NeedsAttention, failed_operations_text(failures) + notes);
  }
}

// Devices no longer in the store are skipped.
void SyncWorker::keep_pulled_history(std::vector<PulledHistoryMemory> devices) {
  for (PulledHistoryMemory& device : devices) {
    if (PeerRecord* r = first_record(device.device_id)) r->pulled_history = std::move(device.digests);
  }
}

void SyncWorker::remember(std::vector<PulledHistoryMemory> devices) {
  if (devices.empty()) return;
  keep_pulled_history(std::move(devices));
  if (auto saved = save(); !saved) fail(saved.error());
}

// ---- the start ----

DeviceSyncHandle start_sync_worker(SyncWorkerSetup setup) {
  // The command queue holds kSyncCommandCapacity commands; the event queue is unbounded.
  auto [command_sender, command_receiver] = vesk::bounded<SyncCommand>(kSyncCommandCapacity);
  auto [event_sender, event_receiver] = vesk::unbounded<SyncEvent>();
  // The first status has an empty peer list, because the store is not loaded until the thread runs
  // start().
  SyncStatus first{std::string(kLoadingApprovedDevices), {}, setup.local_key, SyncStatusKind::Ready};

  // The thread owns the worker and its end of both queues.
  auto body = [worker = std::make_shared<SyncWorker>(std::move(setup), std::move(event_sender)),
               commands = std::make_shared<vesk::Receiver<SyncCommand>>(std::move(command_receiver))] {
    worker->run(*commands);
  };
  auto thread = vesk::WorkerThread::spawn(std::string(kSyncThreadName), std::move(body));
  if (!thread) return unavailable_device_sync_with(std::string(kWorkerNotStarted));

  // The handle holds the event receiver, the command sender and the first status; the thread is
  // attached afterwards.
  DeviceSyncHandle handle(std::move(event_receiver), std::move(command_sender), std::move(first));
  handle.worker = std::move(*thread);
  return handle;
}

DeviceSyncHandle start_device_sync(std::string_view local_name) {
  DeviceSyncOptions options;
  options.local_name = std::string(local_name);
  return start_device_sync(std::move(options));
}

DeviceSyncHandle start_device_sync(DeviceSyncOptions options) {
  // When no retriever is given, the default key derivation is used.
  auto keypair = options.retrieve_secret ? derive_device_keypair(options.retrieve_secret) : derive_device_keypair();
  if (!keypair) return unavailable_device_sync_with(keypair.error().text());
  // The key text is read before the keypair is moved into the transport.
  std::string key_text = public_key_base64(*keypair);
  auto transport = std::make_unique<GrayjayTransport>(std::move(*keypair), std::move(options.local_name), options.timeouts);
  auto path = peer_store_path(options.environment);
  if (!path) return unavailable_device_sync_with(path.error().text());
  // The null clock makes the worker time its waits with the system clock.
  return start_sync_worker({std::move(transport), std::move(*path), std::move(key_text), std::move(options.unix_clock),
                            options.interval, nullptr});
}

}  // namespace orba
