#pragma once
// The owner's watch history: who the owner is, the Automerge document that holds the history
// (one file per owner, guarded by the program itself), the rules for reading it (document.h),
// its changes (actions.h) and the move of the legacy shared history (migration.h). This header
// is the owner's identity and the store.
//
// Owner identity (`history_owner_id`): the same text on every start for the same user, so the
// same history file is reopened. It never fails.
//
// Store (`OwnerHistoryStore`): the document, the file it lives in, and whether the existing
// file failed its checks. Three states:
//   path set,    recovery false: normal, every change is written to the file; a write the disk
//                                refuses (full, a folder in the way) leaves the change in the
//                                document, marked unsaved, until a later write takes it;
//   path absent, recovery false: memory only (no data folder), changes last for the run;
//   path absent, recovery true:  the file on disk failed its checks; it is never overwritten
//                                and every change is refused and rolled back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/automerge/document.h"
#include "lib/json/write.h"
#include "vesk/actions/error.h"
#include "vesk/actions/host.h"
#include "vesk/core/clock.h"
#include "vesk/core/wake.h"
#include "vesk/persist/identity.h"
#include "vesk/persist/persist.h"

namespace orba {

inline constexpr std::string_view kHistoryLogTarget = "orba::history_store";

// ---- Owner identity ------------------------------------------------------------------------

// Where `history_owner_id` looks, and how it writes the owner file; tests replace each part.
struct OwnerIdSources {
  vesk::IdentityLoader load_identity = vesk::load_unix_identity;
  vesk::persist::EnvReader env = vesk::persist::process_env();
  vesk::persist::Options::Writer write = vesk::write_creating_parent_with_mode;
};

// The owner id, first success wins:
//   1. the platform identity: "user:" + 64 hex digits of its key;
//   2. the owner file <data home or temporary folder>/vesk/orba/history-owner when its whole
//      content is valid UTF-8, starts with "user:" and is at least 6 bytes (taken unchanged);
//   3. a fresh "user:" + 32 hex digits (random UUID v4), saved as the owner file; but when a
//      history is kept under the id of step 4 (a start that could not write the owner file
//      used it), that id, saved as the owner file, so the history is found again;
//   4. "user:" + 16 hex digits of FNV-1a 64 over "<user>@<host>" ($USER, else $USERNAME;
//      $HOSTNAME); when both are empty, the unsaved fresh id of step 3.
// The owner file is read without following a symbolic link (at most 4,096 bytes) and written
// atomically at mode 0600. Under the temporary folder, a "vesk" or "orba" folder that is a
// symbolic link or belongs to another user is not used (steps 2 and 3 are skipped).
std::string history_owner_id();
std::string history_owner_id(const OwnerIdSources& sources);

// The owner id, and why the owner file could not be used when it is there but is not a
// regular file of this user that can be read (a symbolic link, a pipe, a folder, another
// user's file, an unreadable file). Such a file is left untouched: it is neither replaced by a
// fresh id nor followed, the id falls to step 4, and the history must run in recovery (see
// `owner_file_recovery`), since a new id would start an empty history beside the real one.
//
// When the owner file could not be written (a full disk, a folder that refuses), the id is
// the one of step 4 and `owner_file_unsaved` says so: the history is saved under it all the
// same, the user is told, and `save_owner_id` writes it once it can.
struct OwnerIdentity {
  std::string id;
  std::optional<std::string> owner_file_problem;
  bool owner_file_unsaved = false;
};
OwnerIdentity history_owner(const OwnerIdSources& sources);
// Writes `id` as the owner file when the file holds no id: what a start could not do. True
// when the file holds `id` afterwards; an owner file that holds another id or that must be
// left alone is not touched (false).
bool save_owner_id(const OwnerIdSources& sources, std::string_view id);
// The owner id when steps 1 or 2 give it, found without writing anything (no owner file is
// made; only the owner file's stale temporaries are swept, as every opening of a state file
// does); nothing when `history_owner` would go further.
std::optional<std::string> existing_history_owner(const OwnerIdSources& sources);

// ---- Store -----------------------------------------------------------------------------

inline constexpr std::size_t kMaxHistoryFileBytes = 4'194'304;  // 4 MiB, file and saved form

struct HistoryError {
  std::string message;
  // The disk refused the write (full, read-only, a file where a folder goes): the same save
  // may succeed later. Otherwise it never will (recovery, a path without a folder, the size
  // limit).
  bool transient = false;
};

// The visible history (or its newest part) as last computed, keyed by the document's heads
// (filled by `owner_visible_history` and `owner_recent_history` of the store; nothing else
// needs to touch it).
struct VisibleHistoryCache {
  bool valid = false;
  std::vector<automerge::ChangeHash> heads;
  std::size_t limit = 0;  // the newest entries kept (the recent form only)
  std::optional<std::map<std::string, std::uint64_t>> value;
};

struct OwnerHistoryStore {
  automerge::AutoCommit document;
  std::optional<std::filesystem::path> path;  // absent: never written
  bool recovery_required = false;
  // The document holds changes the file lacks: its last write was refused by the disk.
  bool unsaved = false;
  // How the file is written (atomically, whole); empty: the platform's atomic writer.
  vesk::persist::Options::Writer write;
  VisibleHistoryCache visible_cache;
  VisibleHistoryCache recent_cache;  // `owner_recent_history(OwnerHistoryStore&, limit)`
};

// An owner's store whose file is still being read on another thread, shared by that thread and
// the one that takes the store. A long history takes a while to load; the interface starts
// without it and asks `ready` on each frame, and whatever needs the document before then waits
// in `take`. Handing the store over wakes whoever adopted the wake handle, so the history is
// shown without waiting for input. The loading thread may wait to be let go (`begin`), so that
// the load does not compete with the window's start; `take` lets it go too. Thread-safe.
class OwnerHistoryLoad {
 public:
  explicit OwnerHistoryLoad(std::string owner_id) : owner_id_(std::move(owner_id)) {}
  OwnerHistoryLoad(const OwnerHistoryLoad&) = delete;
  OwnerHistoryLoad& operator=(const OwnerHistoryLoad&) = delete;

  // Whose store is being opened.
  const std::string& owner_id() const noexcept { return owner_id_; }
  const vesk::WakeHandle& wake_handle() const noexcept { return wake_; }

  // The loading thread's side: waits until the load is let go (true) or called off (false);
  // then hands over the opened store, whatever state it came out in. Once.
  bool wait_to_begin();
  void finish(OwnerHistoryStore store);

  // Lets the load go; nothing once it has begun or was called off.
  void begin();
  // Calls off a load that has not begun (nobody will take it): the waiting thread ends, and a
  // later `take` gives nothing.
  void cancel();
  // Whether the load still waits to be let go (never waits).
  bool waiting_to_begin() const;
  // Whether `finish` has run (never waits).
  bool ready() const;
  // Lets the load go, waits for `finish` and hands the store over; nothing once it was taken or
  // when the load was called off.
  std::optional<OwnerHistoryStore> take();

 private:
  enum class Start { Waiting, Begun, CalledOff };
  const std::string owner_id_;
  vesk::WakeHandle wake_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Start start_ = Start::Waiting;
  bool done_ = false;
  std::optional<OwnerHistoryStore> store_;
};

// An empty document in memory: no path, no recovery. Also what fixtures and presets use.
OwnerHistoryStore new_history_doc();

// <data home>/vesk/orba/history/<64 hex digits of BLAKE3(owner id)>.automerge; with a
// subfolder (one folder name: the offline sample's own), <data home>/vesk/orba/<subfolder>/history/…
std::filesystem::path owner_history_path(const std::filesystem::path& data_home,
                                         std::string_view owner_id, std::string_view subfolder = {});

// Opens the owner's store. Never fails: no data folder gives memory only; an existing file
// that fails a check (not a regular file, another owner, over 4 MiB, changed while opening,
// permissions not enforceable, not a document) gives the recovery state with a WARN, and the
// file is left untouched. A file with looser permissions is set to 0600 and used.
OwnerHistoryStore open_owner_history(std::string_view owner_id,
                                     const std::filesystem::path& data_home,  // empty: none
                                     std::string_view subfolder = {});

// The recovery store for an owner file that could not be used (logged as a WARN).
OwnerHistoryStore owner_file_recovery(std::string_view problem);

// Writes the whole document to the store's file (atomic, 0600; missing folders are made 0700,
// an existing one keeps its mode), and clears `unsaved` once it is written.
// Without a path: an error in recovery, else success without writing. A saved form over
// 4 MiB is refused and the file keeps its previous content. A refusal of the disk is a
// transient error.
std::expected<void, HistoryError> persist_owner_history(OwnerHistoryStore& store);

// Puts back a saved form of an earlier state. When it cannot be loaded (which a form this
// program saved cannot be), logs an ERROR and keeps the current document.
void restore_owner_history(OwnerHistoryStore& store, std::span<const std::uint8_t> saved);

}  // namespace orba
