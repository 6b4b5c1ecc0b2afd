#pragma once
// The one-time move of an owner's legacy history out of the shared library document into the
// owner-history document, retried with a back-off when a write fails.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/automerge/document.h"
#include "src/history/actions.h"
#include "src/history/store.h"
#include "vesk/actions/host.h"
#include "vesk/core/clock.h"

namespace orba {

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
  Failed,           // a change was refused (not a refusal of the disk); retried after the back-off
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
