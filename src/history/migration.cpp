// Moving the watch history that older versions kept in the shared library document into the
// owner's own document, once per owner.

#include <algorithm>

#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/history/migration.h"
#include "src/library/apply.h"
#include "src/library/read.h"
#include "vesk/core/log.h"

namespace orba {

namespace {

// Copies an owner's history from the legacy section of the shared library document into their own
// history document. Entries watched after the section's latest clear become SetEntry actions,
// which are applied as one batch. After that, a completion marker is written. Once the marker is
// present, every later call returns at its first check. Each failed write pushes the caller-kept
// retry time further out.
constexpr std::string_view kLegacyMutationPrefix = "legacy:";

MigrationOutcome back_off(LegacyMigrationState& state, vesk::Clock::time_point now) {
  // The delay runs 1 s, 2 s, 4 s … 256 s, then is capped at 300 s, since 512 s exceeds five
  // minutes.
  state.delay = state.delay == vesk::Clock::duration{}
                    ? std::chrono::duration_cast<vesk::Clock::duration>(kMigrationFirstRetry)
                    : std::min<vesk::Clock::duration>(2 * state.delay, kMigrationLongestRetry);
  state.retry_at = now + state.delay;
  return MigrationOutcome::Failed;
}

}  // namespace

std::optional<std::vector<OwnerHistoryAction>> legacy_history_actions(
    const automerge::AutoCommit& shared, std::string_view owner_id) {
  auto root = map_under(shared, automerge::ROOT, kSharedRootKey);
  auto legacy = root ? map_under(shared, *root, kPrivateHistoryKey) : std::nullopt;
  // A missing level anywhere along this path means no section, so nothing is migrated and no
  // marker is written. An owner section with no entries still yields an empty batch, and so gets
  // the marker.
  auto owner = legacy ? map_under(shared, *legacy, owner_id) : std::nullopt;
  if (!owner) return std::nullopt;

  std::vector<OwnerHistoryAction> actions;
  const std::uint64_t cleared = latest_clear_time(shared, *owner);
  auto entries = map_under(shared, *owner, kEntriesKey);
  if (!entries) return actions;
  auto ids = shared.keys(*entries);
  if (!ids) return actions;
  for (std::string& id : *ids) {
    auto record = resolve_entry_conflicts(shared, *entries, id);
    // An entry stamped exactly at the clear time counts as cleared and is skipped.
    if (!record || record->watched_at_ms <= cleared) continue;
    actions.push_back({OwnerHistoryAction::SetEntry{
        std::move(id), record->watched_at_ms, record->present,
        std::string(kLegacyMutationPrefix) + record->mutation_id}});
  }
  return actions;
}

MigrationOutcome migrate_legacy_shared_history(OwnerHistoryStore& store,
                                               vesk_actions::ActionHost& host,
                                               const automerge::AutoCommit& shared,
                                               std::string_view owner_id,
                                               LegacyMigrationState& state,
                                               vesk::Clock::time_point now) {
  if (read_migration_marker(store.document)) return MigrationOutcome::AlreadyDone;
  // Nothing can be saved until a restart: trying would only warn and roll back every frame.
  if (store.recovery_required) return MigrationOutcome::Deferred;
  if (state.retry_at && now < *state.retry_at) return MigrationOutcome::Deferred;
  auto actions = legacy_history_actions(shared, owner_id);
  if (!actions) return MigrationOutcome::NoLegacyHistory;

  // Without the marker, the next due attempt repeats the whole batch.
  if (!apply_owner_history_actions(store, host, *actions)) return back_off(state, now);
  vesk::log("orba::app")
      ->warn(
          "migrated legacy shared Orba history locally; existing shared replicas and exports "
          "cannot be recalled");
  // If only the marker fails, the entries have already been applied, but the next attempt applies
  // them again.
  if (!apply_owner_history_action(store, host, {OwnerHistoryAction::LegacyMigrationComplete{}})) {
    return back_off(state, now);
  }
  // This resets the back-off, so a later failure starts again at one second.
  state = {};
  return MigrationOutcome::Completed;
}

}  // namespace orba
