#pragma once
// The owner-history document: its layout, its records and changes, and the rules for reading
// it and for writing one change into it.
//
// Layout, under "owner_history" of the root map:
//   "entries":  video id -> JSON text of a HistoryEntryRecord
//   "clears":   clear id -> clear time in milliseconds as decimal digits
//   "legacy_shared_migration_v1": true once the legacy shared history was moved here
// A clear deletes nothing: the visible history is the present entries watched strictly after
// the latest clear. Concurrent values of one key are settled by the readers below.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/automerge/document.h"
#include "src/history/store.h"
#include "vesk/actions/error.h"

namespace orba {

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
// Of the visible history, only the newest `limit` entries (watched_at_ms descending, equal
// times by video id ascending: the order of the model's list), read without holding the rest.
// Nothing when "owner_history" is absent or not a map.
std::optional<VisibleHistory> owner_recent_history(const automerge::AutoCommit& doc, std::size_t limit);
// The same for the store's document, computed again only when its heads or the limit changed.
const std::optional<VisibleHistory>& owner_recent_history(OwnerHistoryStore& store, std::size_t limit);
// Whether the visible history holds `video_id` (one lookup, not a read of the whole history).
bool owner_history_shows(const automerge::AutoCommit& doc, std::string_view video_id);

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

}  // namespace orba
