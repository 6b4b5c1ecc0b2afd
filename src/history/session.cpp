// The owner's history of one run: its preload, the session's load, changes and notices.
#include "src/history/session.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <future>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "lib/automerge/document.h"
#include "src/history/document.h"
#include "src/library/read.h"
#include "src/model/model.h"
#include "src/model/update.h"
#include "vesk/core/log.h"
#include "vesk/persist/persist.h"
#include "vesk/ui/wake_set.h"

namespace orba {

// ---- The preload ---------------------------------------------------------------------------

namespace {

// An owner file that is there but unusable leaves the history in recovery: a new id would
// open an empty history beside the real one.
OwnerHistoryStore open_history_of(const OwnerIdentity& owner, const std::filesystem::path& data_home,
                                  std::string_view subfolder) {
  if (owner.owner_file_problem) return owner_file_recovery(*owner.owner_file_problem);
  return open_owner_history(owner.id, data_home, subfolder);
}

}  // namespace

struct HistoryPreload::Pending {
  std::shared_ptr<OwnerHistoryLoad> load;
  // The folder of the history, named by the taker before it lets the load go (the launch
  // decides between the user's own and the sample's only after the preload has started).
  std::shared_ptr<std::string> subfolder;
  bool taken = false;
  std::future<void> thread;  // the loading thread, waited for when dropped
};

std::shared_ptr<HistoryPreload> HistoryPreload::start() {
  std::shared_ptr<HistoryPreload> preload(new HistoryPreload());
  // Only an owner who already has an id can have a history; finding it creates no file (it
  // only sweeps the owner file's stale temporaries), so a launch that fails before the
  // application exists (no display) leaves the data folder as it was. Without one,
  // construction settles the id and opens the store as usual.
  std::optional<std::string> existing = existing_history_owner(OwnerIdSources{});
  if (!existing) return preload;
  OwnerIdentity owner{std::move(*existing), std::nullopt};
  const std::filesystem::path data_home = vesk::persist::data_home(vesk::persist::process_env());
  auto load = std::make_shared<OwnerHistoryLoad>(owner.id);
  auto subfolder = std::make_shared<std::string>();
  try {
    auto thread = std::async(std::launch::async, [owner, data_home, load, subfolder] {
      ::pthread_setname_np(::pthread_self(), "orba-history");
      // Loading while the window starts slows the first frame (the load's page faults and
      // memory traffic compete with the window's own); the application lets it go once its
      // first frame is on the screen, or as soon as it needs the history.
      if (!load->wait_to_begin()) return;
      try {
        OwnerHistoryStore opened = open_history_of(owner, data_home, *subfolder);
        owner_recent_history(opened, kHistoryLimit);  // what the History list reads first
        // The load's scratch memory was freed in this thread's own allocation arena, where the
        // interface thread never reuses it: handed back now, it does not stay resident.
        ::malloc_trim(0);
        load->finish(std::move(opened));
      } catch (const std::exception& e) {
        // Out of memory, say. The application waits for this store, so it gets one all the
        // same: in recovery, which never writes over the file.
        vesk::log(kHistoryLogTarget)
            ->warn("owner history recovery required; the history could not be loaded error={}", e.what());
        OwnerHistoryStore unloaded;
        unloaded.recovery_required = true;
        load->finish(std::move(unloaded));
      }
    });
    preload->pending_ =
        std::make_unique<Pending>(Pending{std::move(load), std::move(subfolder), false, std::move(thread)});
  } catch (const std::system_error&) {
    // No thread: the application opens the store itself.
  }
  preload->owner_ = std::move(owner);
  return preload;
}

std::optional<OwnerIdentity> HistoryPreload::take_owner() {
  if (!pending_) return std::nullopt;  // without the thread, the id is asked for as usual
  return std::exchange(owner_, std::nullopt);
}

std::shared_ptr<OwnerHistoryLoad> HistoryPreload::take_load(std::string_view owner_id, std::string_view subfolder) {
  if (!pending_ || pending_->taken) return nullptr;
  pending_->taken = true;
  // A store opened for another owner is not this one's (the caller opens its own).
  if (pending_->load->owner_id() != owner_id) {
    pending_->load->cancel();
    return nullptr;
  }
  // Read by the loading thread only once the taker lets the load go (the load's lock orders
  // the two).
  *pending_->subfolder = subfolder;
  return pending_->load;
}

HistoryPreload::~HistoryPreload() {
  // A load nobody let go (the launch failed, or the application ended before its first frame)
  // is called off; the future's end then waits for the thread.
  if (pending_) pending_->load->cancel();
}

// ---- Opening and loading -------------------------------------------------------------------

OwnerHistorySession OwnerHistorySession::open(HistoryOpening opened, HistorySessionServices services, AppModel& m) {
  OwnerHistorySession session;
  session.services_ = std::move(services);
  const auto& keep = session.services_.keep_owner_id;
  session.owner_id_unsaved_ = keep && !keep(m.owner_id);
  if (auto* store = std::get_if<OwnerHistoryStore>(&opened)) {
    session.store_ = std::move(*store);
  } else {
    // Still loading: the first frames run without it (see `settle_load`).
    session.load_ = std::move(std::get<std::shared_ptr<OwnerHistoryLoad>>(opened));
  }
  // The owner file is tried again from now on; a store still loading says its recovery once
  // it has loaded.
  bool dirty = false;
  session.after_save(m, dirty);
  return session;
}

void OwnerHistorySession::use_memory_store() {
  store_ = new_history_doc();
  owner_id_unsaved_ = false;
  refused_ = false;
  save_failures_ = 0;
  save_retry_at_.reset();
  load_.reset();
  document_while_loading_ = nullptr;
}

bool OwnerHistorySession::waiting_to_begin() const { return load_ && load_->waiting_to_begin(); }

void OwnerHistorySession::follow_load(const automerge::AutoCommit* document, vesk_ui::WakeSet* wakes, bool drawn,
                                      AppModel& m, bool& dirty) {
  if (!load_) return;
  // The load waits until the first frame is on the screen (this is a later sync: the first
  // frame's drawing has ended), so that it does not compete with the window's start.
  if (drawn) load_->begin();
  // A history still loading wakes the loop when it is ready, so the list fills without input.
  if (wakes && !wake_adopted_) {
    wakes->adopt(load_->wake_handle());
    wake_adopted_ = true;
  }
  document_while_loading_ = document;
  settle_load(false, m, dirty);
}

void OwnerHistorySession::note_document(const automerge::AutoCommit* document) noexcept {
  if (load_ && document) document_while_loading_ = document;
}

OwnerHistoryStore& OwnerHistorySession::store(AppModel& m, bool& dirty) {
  settle_load(true, m, dirty);
  return store_;
}

bool OwnerHistorySession::settle_load(bool wait, AppModel& m, bool& dirty) {
  if (!load_) return true;
  if (!wait && !load_->ready()) return false;
  std::optional<OwnerHistoryStore> loaded = load_->take();
  load_.reset();
  // Taken by nobody else; should it be gone all the same, nothing may be written over the file.
  store_ = loaded ? std::move(*loaded) : owner_file_recovery("the loaded history was handed elsewhere");
  show_problem(m, dirty);
  // The migration comes before any change the user made meanwhile, as it would have on the
  // first frame: a legacy entry written after a newer watch of the same video would replace it.
  const automerge::AutoCommit* document = std::exchange(document_while_loading_, nullptr);
  if (document) run_legacy_migration(*document, m, dirty);
  rebuild_list(m, dirty);
  dirty = true;
  return true;
}

// ---- The list and the notices --------------------------------------------------------------

void OwnerHistorySession::run_legacy_migration(const automerge::AutoCommit& document, AppModel& m, bool& dirty) {
  if (load_) return;  // runs first thing once the history has loaded
  const MigrationOutcome outcome =
      migrate_legacy_shared_history(store_, host_, document, m.owner_id, migration_, services_.clock->now());
  if (outcome == MigrationOutcome::Failed || outcome == MigrationOutcome::Completed) {
    // Written after the history here (the migration writes only when it finds something):
    // an owner file asked for on every frame would be a write on every frame.
    keep_owner_id(m);
    after_change(outcome == MigrationOutcome::Completed, m, dirty);
    dirty = true;
  }
}

void OwnerHistorySession::rebuild_list(AppModel& m, bool& dirty) {
  if (load_) return;
  // Only the newest entries reach the list: a long history is never held whole.
  const auto& visible = owner_recent_history(store_, kHistoryLimit);
  if (!visible) return;  // no history document yet: the model's list stays
  std::vector<std::string> before = std::move(m.history);
  set_history_from_entries(m, *visible);
  if (m.history != before) dirty = true;
}

void OwnerHistorySession::keep_owner_id(AppModel& m) {
  if (owner_id_unsaved_ && services_.keep_owner_id) owner_id_unsaved_ = !services_.keep_owner_id(m.owner_id);
}

void OwnerHistorySession::after_change(bool applied, AppModel& m, bool& dirty) {
  refused_ = !applied;
  after_save(m, dirty);
}

void OwnerHistorySession::after_save(AppModel& m, bool& dirty) {
  if (store_.unsaved || owner_id_unsaved_) {
    // As the shared library's saves: 1 s after the first refusal, doubling up to a minute.
    ++save_failures_;
    save_retry_at_ = services_.clock->now() + vesk::persist::retry_delay(save_failures_);
  } else {
    save_failures_ = 0;
    save_retry_at_.reset();
  }
  show_problem(m, dirty);
}

void OwnerHistorySession::save_unsaved(AppModel& m, bool& dirty) {
  keep_owner_id(m);
  (void)save_owner_history(store_);
  after_save(m, dirty);
}

void OwnerHistorySession::retry_save(AppModel& m, bool& dirty) {
  if (!save_retry_at_ || services_.clock->now() < *save_retry_at_) return;
  save_unsaved(m, dirty);
}

bool OwnerHistorySession::flush(AppModel& m) {
  if (!save_retry_at_) return true;
  bool dirty = false;
  save_unsaved(m, dirty);
  if (store_.unsaved) {
    vesk::log(kHistoryLogTarget)
        ->warn("watch history could not be saved before the end; its unsaved changes are lost");
  }
  return !store_.unsaved && !owner_id_unsaved_;
}

void OwnerHistorySession::show_problem(AppModel& m, bool& dirty) {
  std::optional<std::string> problem;
  if (store_.recovery_required) {
    problem = std::string(kHistoryRecoveryProblem);
  } else if (refused_) {
    problem = std::string(kHistorySaveProblem);
  } else if (store_.unsaved) {
    problem = std::string(kHistoryUnsaved);
  } else if (owner_id_unsaved_) {
    problem = std::string(kHistoryOwnerUnsaved);
  }
  if (problem == m.history_problem) return;
  m.history_problem = std::move(problem);
  dirty = true;
}

// ---- Changes -------------------------------------------------------------------------------

// Until the owner's document holds anything, the model shows the history it was built with
// (the sample catalogue's), and the first entry written would replace that list with itself
// alone. So the first entries carry the shown ones with them, watched just before, in the
// shown order: what the user saw stays, also after a restart. A clear keeps nothing, so it
// takes none along.
std::vector<OwnerHistoryAction> OwnerHistorySession::shown_history_to_adopt(std::span<const OwnerHistoryAction> changes,
                                                                            AppModel& m, bool& dirty) {
  // Whether the document holds a history at all; reading the whole of it would cost as much as
  // the history is long on every watched video.
  if (m.history.empty() || changes.empty() || map_under(store(m, dirty).document, automerge::ROOT, kOwnerHistoryKey)) {
    return {};
  }
  std::uint64_t earliest = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::string_view> written;
  for (const OwnerHistoryAction& change : changes) {
    const auto* entry = std::get_if<OwnerHistoryAction::SetEntry>(&change.value);
    if (!entry) return {};
    earliest = std::min(earliest, entry->watched_at_ms);
    written.push_back(entry->video_id);
  }
  std::vector<OwnerHistoryAction> adopted;
  std::uint64_t at = earliest;
  for (const std::string& id : m.history) {
    if (std::ranges::find(written, id) != written.end()) continue;
    at = at > 0 ? at - 1 : 0;
    adopted.push_back(OwnerHistoryAction{
        OwnerHistoryAction::SetEntry{id, at, true, fmt::format("{}:adopt:{}:{}", m.owner_id, id, at)}});
  }
  return adopted;
}

bool OwnerHistorySession::apply(const OwnerHistoryAction& action, AppModel& m, bool& dirty) {
  // First the store (waiting for a load still under way), so that what is adopted below is the
  // list read from it.
  OwnerHistoryStore& opened = store(m, dirty);
  std::vector<OwnerHistoryAction> batch = shown_history_to_adopt(std::span(&action, 1), m, dirty);
  // The owner file first: a history file on disk is then found again by the next start.
  keep_owner_id(m);
  bool applied = false;
  if (batch.empty()) {
    applied = apply_owner_history_action(opened, host_, action);
  } else {
    batch.push_back(action);
    applied = apply_owner_history_actions(opened, host_, batch);
  }
  after_change(applied, m, dirty);
  return applied;
}

bool OwnerHistorySession::apply_imported(std::vector<OwnerHistoryAction> changes, AppModel& m, bool& dirty) {
  OwnerHistoryStore& opened = store(m, dirty);
  std::vector<OwnerHistoryAction> adopted = shown_history_to_adopt(changes, m, dirty);
  changes.insert(changes.begin(), std::make_move_iterator(adopted.begin()), std::make_move_iterator(adopted.end()));
  dirty = true;  // the entries, or the problem text
  keep_owner_id(m);
  // One batch: one file write for all of them.
  const bool applied = apply_owner_history_actions(opened, host_, changes);
  after_change(applied, m, dirty);
  return applied;
}

// Mutation ids are "{owner}:{what}:{now}": unique per owner and moment, so that devices merging
// their histories keep every change apart.
bool OwnerHistorySession::record_watched(std::string_view video_id_view, std::uint64_t now, AppModel& m,
                                         bool& dirty) {
  const std::string video_id(video_id_view);  // the view may point into the history it changes
  const OwnerHistoryAction entry{OwnerHistoryAction::SetEntry{
      video_id, now, true, fmt::format("{}:watch:{}:{}", m.owner_id, video_id, now)}};
  if (!apply(entry, m, dirty)) return false;
  record_history_id(m, video_id);
  return true;
}

bool OwnerHistorySession::remove_watched(std::string_view video_id_view, std::uint64_t now, AppModel& m,
                                         bool& dirty) {
  const std::string video_id(video_id_view);
  // A tombstone, so that the removal also reaches devices that still hold the entry.
  const OwnerHistoryAction entry{OwnerHistoryAction::SetEntry{
      video_id, now, false, fmt::format("{}:remove:{}:{}", m.owner_id, video_id, now)}};
  if (!apply(entry, m, dirty)) return false;
  std::erase(m.history, video_id);
  return true;
}

bool OwnerHistorySession::clear(std::uint64_t now, AppModel& m, bool& dirty) {
  const OwnerHistoryAction clear{
      OwnerHistoryAction::Clear{now, fmt::format("{}:clear:all:{}", m.owner_id, now)}};
  if (!apply(clear, m, dirty)) return false;
  m.history.clear();
  return true;
}


}  // namespace orba
