// Moving the watch history that older versions kept in the shared library document into the
// owner's own document, once per owner.

#include "src/history_store.h"
#include "src/shared_library_read.h"

namespace orba {

namespace {
constexpr std::string_view kLegacyHistoryKey = "private_history";
constexpr std::string_view kLegacyMutationPrefix = "legacy:";
}  // namespace

// The answer is nullopt when "orba", "private_history" or the owner's map is absent. An owner map
// that exists but has no usable entries gives an empty vector, so the two cases stay apart.
std::optional<std::vector<OwnerHistoryAction>> legacy_history_actions(
    const automerge::AutoCommit& shared, std::string_view owner_id) {
  auto root = map_under(shared, automerge::ROOT, kSharedRootKey);
  auto legacy = root ? map_under(shared, *root, kLegacyHistoryKey) : std::nullopt;
  auto owner = legacy ? map_under(shared, *legacy, owner_id) : std::nullopt;
  if (!owner) return std::nullopt;

  std::vector<OwnerHistoryAction> actions;
  // Entries watched at or before the latest clear are dropped: with cleared = 5000, an entry at
  // 5000 is skipped and one at 5001 is kept.
  const std::uint64_t cleared = latest_clear_time(shared, *owner);
  auto entries = map_under(shared, *owner, kEntriesKey);
  if (!entries) return actions;
  auto ids = shared.keys(*entries);
  if (!ids) return actions;
  for (std::string& id : *ids) {
    auto record = resolve_entry_conflicts(shared, *entries, id);
    if (!record || record->watched_at_ms <= cleared) continue;
    // The id is moved into the action only after resolve_entry_conflicts has read it. The mutation
    // id gets the prefix, so "abc" becomes "legacy:abc".
    actions.push_back({OwnerHistoryAction::SetEntry{
        std::move(id), record->watched_at_ms, record->present,
        std::string(kLegacyMutationPrefix) + record->mutation_id}});
  }
  return actions;
}

}  // namespace orba
