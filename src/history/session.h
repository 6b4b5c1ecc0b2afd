#pragma once
// The owner's history as one application run holds it: the store opened at the start, or still
// loading on a thread of its own (`HistoryPreload`, `OwnerHistorySession`); the changes the
// interface makes (record, remove, clear), each under its own mutation id; the legacy
// migration; the newest entries in the model's History list; saving again what the disk
// refused; and the problem texts (problems.h) the History page shows when the history cannot be
// opened or saved.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/history/actions.h"
#include "src/history/migration.h"
#include "src/history/problems.h"
#include "src/history/store.h"
#include "vesk/actions/host.h"
#include "vesk/core/clock.h"

namespace automerge {
class AutoCommit;
}
namespace vesk_ui {
class WakeSet;
}

namespace orba {

struct AppModel;

// What opening the owner's history gives: the store, or the store still loading on another
// thread (never null), which the session takes when the load ends.
using HistoryOpening = std::variant<OwnerHistoryStore, std::shared_ptr<OwnerHistoryLoad>>;

// The process owner's history, opened on a thread of its own: the first frame does not wait
// for a long history. The owner id is settled before the thread starts (it reads the
// environment, which the thread never touches). The application takes the load at
// construction and lets it go once its first frame is on the screen (or as soon as it needs
// the history); the thread then opens the store, reads the newest entries the History list shows
// (kept with the store, keyed by its heads) and hands the store over.
class HistoryPreload {
 public:
  // Starts the thread; when no thread can be started, the store is opened at construction as
  // usual.
  static std::shared_ptr<HistoryPreload> start();
  // The owner id (with its owner file's problem) and the load under way for it; never waits.
  // Each is handed out once; later calls give nothing.
  std::optional<OwnerIdentity> take_owner();
  // The load when it is `owner_id`'s, of the history in the application's folder or its
  // `subfolder`; nothing for another owner (whose store the caller opens).
  std::shared_ptr<OwnerHistoryLoad> take_load(std::string_view owner_id, std::string_view subfolder = {});

  HistoryPreload(const HistoryPreload&) = delete;
  HistoryPreload& operator=(const HistoryPreload&) = delete;
  ~HistoryPreload();  // calls off a load nobody let go, and waits for the thread

 private:
  HistoryPreload() = default;
  struct Pending;
  std::unique_ptr<Pending> pending_;
  std::optional<OwnerIdentity> owner_;
};

// What the session asks of the outside world (the application's services).
struct HistorySessionServices {
  // Whether the owner id is in the owner file, writing it there first when the start could not;
  // asked at the opening, then before each history save and at each retry until it says yes.
  // May be empty.
  std::function<bool(std::string_view owner)> keep_owner_id;
  const vesk::Clock* clock = &vesk::system_clock();  // the back-offs of saving and of the migration
};

// The owner's history of one application. Each step that changes what is shown (the History
// list, the problem text) sets `dirty`; the list and the problem live in the model `m`.
//
// A change the disk refuses (full, read-only) stays in the history the person sees, and is
// written when the disk takes it: with the next change, or without input once its back-off has
// passed (`save_retry_at`, which the frame loop wakes for; `retry_save` each frame), or at the
// latest when the application ends (`flush`). An owner id the start could not write to the
// owner file is written the same way, before the history file, so that a history file on disk
// is found again by the next start. The problem text says at each moment what is so.
class OwnerHistorySession {
 public:
  OwnerHistorySession() = default;
  // The store as opened, with its recovery (or an owner id not yet in the owner file) as the
  // model's problem text; or the load still under way, whose first frames run without it.
  static OwnerHistorySession open(HistoryOpening opened, HistorySessionServices services, AppModel& m);
  // A fresh store in memory (fixtures and presets): a load still under way is not theirs, and
  // their owner id is never written to the owner file.
  void use_memory_store();

  // Whether the store's document is still being loaded (nothing has waited for it yet), and
  // whether that load still waits to be let go.
  bool loading() const noexcept { return load_ != nullptr; }
  bool waiting_to_begin() const;
  // Each frame's step while loading: lets the load go once a frame has been `drawn` (so that it
  // does not compete with the window's start), has it wake the loop when ready, keeps the
  // shared `document` for the migration, and takes the store once it is ready.
  void follow_load(const automerge::AutoCommit* document, vesk_ui::WakeSet* wakes, bool drawn, AppModel& m,
                   bool& dirty);
  // Keeps the shared document of an event for the migration while the history loads.
  void note_document(const automerge::AutoCommit* document) noexcept;
  // The store, waiting for its load first when needed: every change and read of the document
  // goes through here, so nothing is applied to the empty stand-in or lost when the load ends.
  OwnerHistoryStore& store(AppModel& m, bool& dirty);

  // The legacy shared history moves into the owner's document once (after the load).
  void run_legacy_migration(const automerge::AutoCommit& document, AppModel& m, bool& dirty);
  // The model's History list from the newest entries of the document (once it has loaded:
  // until then, and while it holds no history, the list stays as it is).
  void rebuild_list(AppModel& m, bool& dirty);

  // One change of the owner history: true when it is in the history (saved, or kept until
  // the disk takes it); the history problem text follows.
  bool apply(const OwnerHistoryAction& action, AppModel& m, bool& dirty);
  // Changes brought from elsewhere (device sync), saved in one batch after the shown list's
  // adoption (see the .cpp); false when the store did not take them.
  bool apply_imported(std::vector<OwnerHistoryAction> changes, AppModel& m, bool& dirty);
  // Owner-history changes at `now_ms` (Unix time), each under its own mutation id
  // ("{owner}:{watch|remove|clear}:…"), made in the model only when the store took them (else
  // the history problem is set and false returned).
  bool record_watched(std::string_view video_id, std::uint64_t now_ms, AppModel& m, bool& dirty);
  bool remove_watched(std::string_view video_id, std::uint64_t now_ms, AppModel& m, bool& dirty);
  bool clear(std::uint64_t now_ms, AppModel& m, bool& dirty);

  // When what the disk refused (history changes, the owner file) is tried again without input;
  // nothing while all is saved. On the session's clock, which the frame loop shares.
  std::optional<vesk::Clock::time_point> save_retry_at() const noexcept { return save_retry_at_; }
  // Each frame: tries again once `save_retry_at` has passed.
  void retry_save(AppModel& m, bool& dirty);
  // The last try before the application ends, whatever the back-off; false when something is
  // left unsaved (the History page said so).
  bool flush(AppModel& m);

 private:
  // Takes the store once its load has ended (waiting for it when `wait`), and does at once what
  // a store opened at the start would have had done before anything else touched it: the
  // recovery text, the legacy migration, the history list. False while it is still loading.
  bool settle_load(bool wait, AppModel& m, bool& dirty);
  // Writes the owner id to the owner file when the start could not.
  void keep_owner_id(AppModel& m);
  // After a change (`applied`: it is in the history) or a retry: the next retry when something
  // is still unsaved (the back-off grows with each refusal), and the notice.
  void after_change(bool applied, AppModel& m, bool& dirty);
  void after_save(AppModel& m, bool& dirty);
  // Writes what is unsaved now: the owner file, then the history file.
  void save_unsaved(AppModel& m, bool& dirty);
  // The History page's notice: the store's recovery while it lasts; a change the history could
  // not take, until a later one is taken; changes the disk refused, until they are written; an
  // owner id not yet in the owner file, until it is; nothing once all is well.
  void show_problem(AppModel& m, bool& dirty);
  std::vector<OwnerHistoryAction> shown_history_to_adopt(std::span<const OwnerHistoryAction> changes, AppModel& m,
                                                         bool& dirty);

  HistorySessionServices services_;
  OwnerHistoryStore store_;
  // The store while its document is still loading (store_ is then an empty stand-in that
  // nothing reads or writes), and the shared document of the latest frame meanwhile, which the
  // legacy migration reads when the load ends.
  std::shared_ptr<OwnerHistoryLoad> load_;
  const automerge::AutoCommit* document_while_loading_ = nullptr;
  bool wake_adopted_ = false;
  bool owner_id_unsaved_ = false;  // the owner file does not hold the owner id yet
  bool refused_ = false;           // the last change could not be taken at all
  unsigned save_failures_ = 0;     // refused saves in a row
  std::optional<vesk::Clock::time_point> save_retry_at_;
  vesk_actions::ActionHost host_;
  LegacyMigrationState migration_;
};

}  // namespace orba
