// What the device-sync worker pulled from paired devices, applied as ordinary changes:
// subscriptions and their removals and settings as device-sync imports on the shared library
// document, history entries on the owner-history document (what they are: src/app/pulled.h).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "lib/automerge/document.h"
#include "src/app/app.h"
#include "src/app/pulled.h"
#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/model/display.h"
#include "src/actions/typed_dispatch.h"
#include "src/model/lookup.h"
#include "vesk/core/log.h"

namespace orba {

void import_pulled_sync_action(vesk_actions::ActionHost& host, automerge::AutoCommit& document, bool& changed,
                               const OrbaAction& action) {
  auto done = dispatch_typed_entry(host, document, kOrbaActionKind, action,
                                   action_context_for(kOrbaApplicationId, kSyncImportContextLabel, action));
  if (done) {
    changed = true;
    return;
  }
  vesk::log("orba::app")->warn("refused a pulled Orba device-sync action error={}", done.error().display());
}

namespace {

bool import_pulled_subscriptions(vesk_actions::ActionHost& host, automerge::AutoCommit& document, const AppModel& m,
                                 std::uint64_t now_ms, const SyncSnapshot& pulled) {
  bool changed = false;
  for (const OrbaAction& action : pulled_subscription_actions(m, pulled, now_ms))
    import_pulled_sync_action(host, document, changed, action);
  return changed;
}

// True when the snapshot's history is in the owner's history now (also when all of it already
// was); `dirty` is set when what is shown changed.
bool import_pulled_history(OwnerHistorySession& history, AppModel& m, bool& dirty,
                           const std::function<std::uint64_t()>& unix_ms, const SyncSnapshot& pulled) {
  OwnerHistoryStore& store = history.store(m, dirty);
  // What the owner's document already shows counts as known too: the model's list holds only
  // the newest 50, and re-importing an older entry would move it to the front on every pass.
  const auto known = [&](std::string_view video) {
    return std::ranges::find(m.history, video) != m.history.end() || owner_history_shows(store.document, video);
  };
  std::vector<OwnerHistoryAction> entries = pulled_history_entries(pulled, m.owner_id, unix_ms(), known);
  if (entries.empty()) return true;  // all of it is known already
  // One batch: one file write for the whole snapshot.
  return history.apply_imported(std::move(entries), m, dirty);
}

bool import_pulled_settings(vesk_actions::ActionHost& host, automerge::AutoCommit& document, const AppSettings& current,
                            const AppSettings& pulled) {
  bool changed = false;
  for (FeatureToggle t : kFeatureToggles) {
    const bool value = feature_flag(pulled, t);
    if (value != feature_flag(current, t)) {
      import_pulled_sync_action(host, document, changed, OrbaAction(OrbaAction::SetSetting{t, value}));
    }
  }
  if (std::ranges::find(kPreferredQualities, pulled.preferred_quality) != kPreferredQualities.end() &&
      pulled.preferred_quality != current.preferred_quality) {
    import_pulled_sync_action(host, document, changed,
                              OrbaAction(OrbaAction::SetPreferredQuality{pulled.preferred_quality}));
  }
  for (SegmentCategory c : kSegmentCategories) {
    const std::string_view name = sponsor_category_api_name(c);
    const auto theirs = pulled.sponsor_categories.find(std::string(name));
    if (theirs == pulled.sponsor_categories.end()) continue;
    const auto ours = current.sponsor_categories.find(std::string(name));
    if (ours != current.sponsor_categories.end() && ours->second == theirs->second) continue;
    import_pulled_sync_action(host, document, changed,
                              OrbaAction(OrbaAction::SetSponsorCategory{c, theirs->second}));
  }
  return changed;
}

}  // namespace

bool OrbaApp::import_pulled_snapshot(automerge::AutoCommit* document, const SyncSnapshot& pulled) {
  bool changed = false;
  if (document) changed |= import_pulled_subscriptions(document_host_, *document, model_, services_->unix_ms(), pulled);
  const bool history_applied = import_pulled_history(history_, model_, dirty_, services_->unix_ms, pulled);
  if (document && pulled.settings) {
    changed |= import_pulled_settings(document_host_, *document, model_.settings, *pulled.settings);
  }
  if (changed) dirty_ = true;
  return history_applied;
}

}  // namespace orba
