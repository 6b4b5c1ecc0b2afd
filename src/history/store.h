#pragma once
// The owner's watch history: who the owner is, the Automerge document that holds the history
// (one file per owner, guarded by the program itself), and the rules for reading it.
//
// Owner identity (`history_owner_id`): the same text on every start for the same user, so the
// same history file is reopened. It never fails.
//
// Store (`OwnerHistoryStore`): the document, the file it lives in, and whether the existing
// file failed its checks. Three states:
//   path set,    recovery false: normal, every change is written to the file;
//   path absent, recovery false: memory only (no data folder), changes last for the run;
//   path absent, recovery true:  the file on disk failed its checks; it is never overwritten
//                                and every change is refused and rolled back.
//
// Document layout, under "owner_history" of the root map:
//   "entries":  video id -> JSON text of a HistoryEntryRecord
//   "clears":   clear id -> clear time in milliseconds as decimal digits
//   "legacy_shared_migration_v1": true once the legacy shared history was moved here
// A clear deletes nothing: the visible history is the present entries watched strictly after
// the latest clear. Concurrent values of one key are settled by the readers below.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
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
#include "vesk/persist/identity.h"
#include "vesk/persist/persist.h"

namespace orba {

inline constexpr std::string_view kHistoryLogTarget = "orba::history_store";

// ---- Owner identity ------------------------------------------------------------------------

// Where `history_owner_id` looks; tests replace each part.
struct OwnerIdSources {
  vesk::IdentityLoader load_identity = vesk::load_unix_identity;
  vesk::persist::EnvReader env = vesk::persist::process_env();
};

// The owner id, first success wins:
//   1. the platform identity: "user:" + 64 hex digits of its key;
//   2. the owner file <data home or temporary folder>/vesk/orba/history-owner when its whole
//      content is valid UTF-8, starts with "user:" and is at least 6 bytes (taken unchanged);
//   3. a fresh "user:" + 32 hex digits (random UUID v4), saved as the owner file;
//   4. "user:" + 16 hex digits of FNV-1a 64 over "<user>@<host>" ($USER, else $USERNAME;
//      $HOSTNAME); when both are empty, the unsaved fresh id of step 3.
// The owner file is read without following a symbolic link (at most 4,096 bytes) and written
// atomically at mode 0600. Under the temporary folder, a "vesk" or "orba" folder that is a
// symbolic link or belongs to another user is not used (steps 2 and 3 are skipped).
std::string history_owner_id();
std::string history_owner_id(const OwnerIdSources& sources);

// ---- Store -----------------------------------------------------------------------------

inline constexpr std::size_t kMaxHistoryFileBytes = 4'194'304;  // 4 MiB, file and saved form

struct HistoryError {
  std::string message;
};

// The visible history as last computed, keyed by the document's heads (filled by
// `owner_visible_history(OwnerHistoryStore&)`; nothing else needs to touch it).
struct VisibleHistoryCache {
  bool valid = false;
  std::vector<automerge::ChangeHash> heads;
  std::optional<std::map<std::string, std::uint64_t>> value;
};

struct OwnerHistoryStore {
  automerge::AutoCommit document;
  std::optional<std::filesystem::path> path;  // absent: never written
  bool recovery_required = false;
  VisibleHistoryCache visible_cache;
};

// An empty document in memory: no path, no recovery. Also what fixtures and presets use.
OwnerHistoryStore new_history_doc();

// <data home>/vesk/orba/history/<64 hex digits of BLAKE3(owner id)>.automerge
std::filesystem::path owner_history_path(const std::filesystem::path& data_home,
                                         std::string_view owner_id);

// Opens the owner's store. Never fails: no data folder gives memory only; an existing file
// that fails a check (not a regular file, another owner, over 4 MiB, changed while opening,
// permissions not enforceable, not a document) gives the recovery state with a WARN, and the
// file is left untouched. A file with looser permissions is set to 0600 and used.
OwnerHistoryStore open_owner_history(std::string_view owner_id);  // data home of the process
OwnerHistoryStore open_owner_history(std::string_view owner_id,
                                     const std::filesystem::path& data_home);  // empty: none

// Writes the whole document to the store's file (atomic, 0600; the "history" folder 0700).
// Without a path: an error in recovery, else success without writing. A saved form over
// 4 MiB is refused and the file keeps its previous content.
std::expected<void, HistoryError> persist_owner_history(OwnerHistoryStore& store);

// Puts back a saved form of an earlier state. When it cannot be loaded (which a form this
// program saved cannot be), logs an ERROR and keeps the current document.
void restore_owner_history(OwnerHistoryStore& store, std::span<const std::uint8_t> saved);

// ---- Document ----------------------------------------------------------------------------

inline constexpr std::string_view kOwnerHistoryKey = "owner_history";
inline constexpr std::string_view kEntriesKey = "entries";
inline constexpr std::string_view kClearsKey = "clears";
inline constexpr std::string_view kMigrationMarkerKey = "legacy_shared_migration_v1";
// Above this saved size a change compacts the document (512 KiB).
inline constexpr std::size_t kCompactAboveBytes = 524'288;
inline constexpr std::size_t kCompactKeepEntries = 50;

// One video's entry. JSON written compact as {"present":..,"watched_at_ms":..,"mutation_id":..}.
struct HistoryEntryRecord {
  bool present = false;
  std::uint64_t watched_at_ms = 0;
  std::string mutation_id;
  bool operator==(const HistoryEntryRecord&) const = default;
};

std::string encode_history_entry(const HistoryEntryRecord& record);
// All three members required in any order, others ignored; a duplicate, missing or mistyped
// member fails. The array form [present, watched_at_ms, mutation_id] is accepted too.
std::expected<HistoryEntryRecord, std::string> decode_history_entry(std::string_view json);

// The entry of `video_id` in an "entries" map: of the key's concurrent values, those that are
// texts decoding to a record; the greatest by (watched_at_ms, mutation_id bytes), the later
// value winning ties. Absent when none decodes.
std::optional<HistoryEntryRecord> resolve_entry_conflicts(const automerge::AutoCommit& doc,
                                                          automerge::ObjId entries,
                                                          std::string_view video_id);
// The time of one clear in a "clears" map: the largest of its values that are texts of
// decimal digits (one optional leading "+") within 64 bits. Absent when none parses.
std::optional<std::uint64_t> read_clear_time(const automerge::AutoCommit& doc,
                                             automerge::ObjId clears, std::string_view clear_id);
// The parsing rule of a clear time.
std::optional<std::uint64_t> parse_clear_time(std::string_view text) noexcept;
// The latest clear time under `parent`'s "clears" map; 0 when there is none usable.
std::uint64_t latest_clear_time(const automerge::AutoCommit& doc, automerge::ObjId parent);
// True only when "owner_history" is a map whose marker holds boolean true.
bool read_migration_marker(const automerge::AutoCommit& doc);

// Video id -> watched_at_ms of every present entry watched strictly after the latest clear.
// Nothing (not an empty map) when "owner_history" is absent or not a map.
using VisibleHistory = std::map<std::string, std::uint64_t>;
std::optional<VisibleHistory> owner_visible_history(const automerge::AutoCommit& doc);
// The same for the store's document, computed again only when its heads changed; cheap
// enough for every frame. The reference stays valid until the next call.
const std::optional<VisibleHistory>& owner_visible_history(OwnerHistoryStore& store);

// ---- Changes ------------------------------------------------------------------------------

// A change of the owner-history document. JSON (externally tagged):
//   {"SetEntry":{"video_id":..,"watched_at_ms":..,"present":..,"mutation_id":..}}
//   {"Clear":{"cleared_at_ms":..,"clear_id":..}}
//   "LegacyMigrationComplete"
struct OwnerHistoryAction {
  struct SetEntry {
    std::string video_id;
    std::uint64_t watched_at_ms = 0;
    bool present = false;
    std::string mutation_id;
    bool operator==(const SetEntry&) const = default;
  };
  struct Clear {
    std::uint64_t cleared_at_ms = 0;
    std::string clear_id;
    bool operator==(const Clear&) const = default;
  };
  struct LegacyMigrationComplete {
    bool operator==(const LegacyMigrationComplete&) const = default;
  };
  using Value = std::variant<SetEntry, Clear, LegacyMigrationComplete>;

  Value value;
  bool operator==(const OwnerHistoryAction&) const = default;
  // `SetEntry { video_id: "v", watched_at_ms: 5, present: true, mutation_id: "m" }`
  std::string debug() const;
};

inline constexpr std::string_view kOwnerHistoryActionKind = "orba.owner-history.action";

// The JSON form as a value and as compact text (members in field order), and back: members in
// any order, unknown members skipped, the array form of the fields accepted, "Name" or
// {"Name": null} for the fieldless variant; the first broken rule is the error.
json::Value owner_history_action_value(const OwnerHistoryAction& action);
std::string encode_owner_history_action(const OwnerHistoryAction& action);
std::expected<OwnerHistoryAction, std::string> decode_owner_history_action(std::string_view json);

// The map under `key` of "owner_history"; a new empty map is written there when the key is
// absent or holds anything else.
std::expected<automerge::ObjId, automerge::Error> ensure_history_map(automerge::AutoCommit& doc,
                                                                     automerge::ObjId owner_history,
                                                                     std::string_view key);
// Writes one change into the document's open transaction (creating "owner_history" and its
// maps as needed). A SetEntry replaces the video's value without comparing it with the old.
// This is the action's apply step inside the executor.
std::expected<void, vesk_actions::ActionError> apply_history_action_to_doc(
    automerge::AutoCommit& doc, const OwnerHistoryAction& action);

// Rebuilds the store's document from its 50 newest visible entries, one clear at the latest
// clear time (when above 0) and the migration marker (when set). On failure the store's
// document is left as it was.
std::expected<void, vesk_actions::ActionError> compact_owner_history(OwnerHistoryStore& store);
// Whether a document saved to `saved_bytes` bytes is compacted after a change.
constexpr bool needs_compaction(std::size_t saved_bytes) noexcept {
  return saved_bytes > kCompactAboveBytes;
}

// ---- Applying changes ----------------------------------------------------------------------
// The one road by which the owner history changes. Each change is dispatched through the
// platform's executor on the store's document (kind "orba.owner-history.action", context
// "org.vesk.Orba" / "Orba owner-local history"), compacted when its saved form grew above
// 512 KiB, and persisted. Failures are logged under "orba::history_store".

// One change: true when it was applied and persisted. A refused dispatch leaves the document
// as the executor left it; a failed compaction or persist puts back the state before the
// change (so a store in recovery accepts no change at all).
bool apply_owner_history_action(OwnerHistoryStore& store, vesk_actions::ActionHost& host,
                                const OwnerHistoryAction& action);
// Several changes as one: one save before, the changes dispatched in order, one compaction
// check, one persist (one file write). Any failure puts back the state before the batch and
// answers false; the caller offers the same changes again later. An empty batch is true.
bool apply_owner_history_actions(OwnerHistoryStore& store, vesk_actions::ActionHost& host,
                                 std::span<const OwnerHistoryAction> actions);

// ---- Legacy migration ----------------------------------------------------------------------

// The SetEntry changes that move an owner's legacy history ("orba" / "private_history" /
// owner id in the shared library document) into the owner-history document: every entry,
// present or not, watched strictly after the legacy section's latest clear, in key order,
// with the mutation id "legacy:" + its own. Nothing when the section is missing for the owner.
std::optional<std::vector<OwnerHistoryAction>> legacy_history_actions(
    const automerge::AutoCommit& shared, std::string_view owner_id);

// When the migration may try again after a failure: 1 s after the first, doubling up to
// 5 minutes. One per application, kept across frames.
struct LegacyMigrationState {
  std::optional<vesk::Clock::time_point> retry_at;
  vesk::Clock::duration delay{};
};

inline constexpr std::chrono::seconds kMigrationFirstRetry{1};
inline constexpr std::chrono::minutes kMigrationLongestRetry{5};

enum class MigrationOutcome {
  AlreadyDone,      // the marker is set: nothing to do ever again
  NoLegacyHistory,  // no legacy section for the owner (yet): a cheap, silent look every frame
  Deferred,         // the store is in recovery, or a retry is not due yet
  Failed,           // a change could not be saved; retried after the back-off
  Completed,        // every entry and then the marker were written: the state changed
};

// Run once per frame. Moves the owner's legacy entries (one batch), logs the WARN
// "migrated legacy shared Orba history locally; existing shared replicas and exports cannot be
// recalled" under "orba::app", then writes the marker. Skipped while the store is in recovery
// (nothing can be saved until a restart) and while a retry is not due. The caller shows its
// history problem on Failed (as for any failed change) and rebuilds its view on Completed.
MigrationOutcome migrate_legacy_shared_history(OwnerHistoryStore& store,
                                               vesk_actions::ActionHost& host,
                                               const automerge::AutoCommit& shared,
                                               std::string_view owner_id,
                                               LegacyMigrationState& state,
                                               vesk::Clock::time_point now);

}  // namespace orba
