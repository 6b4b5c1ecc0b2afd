// What the device-sync worker pulled from paired devices, applied as ordinary changes:
// subscriptions and settings as device-sync imports on the shared library document, history
// entries on the owner-history document. Pulled data is bounded per snapshot (100 texts of
// each list, each at most 256 bytes).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "lib/automerge/document.h"
#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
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

std::span<const std::string> first_pulled(const std::vector<std::string>& texts) {
  return std::span(texts).first(std::min(texts.size(), kPulledTextsPerSnapshot));
}

// Whether a pulled link names a channel that is subscribed already, under whatever entry: the
// channel of the id the link gives, or a channel of the model the link stands for.
bool subscribed_under_another_name(const AppModel& m, std::string_view link) {
  if (const auto id = channel_id_of_link(link); id && is_subscribed(m, *id)) return true;
  return std::ranges::any_of(m.channels, [&](const Channel& c) {
    return entry_stands_for(link, c.id, &c) && is_subscribed(m, c.id);
  });
}

// A history text as it is stored: trimmed, 1 to 256 bytes, UTF-8 without control characters.
std::optional<std::string_view> pulled_video_text(std::string_view raw) {
  const std::string_view t = text::trim(raw);
  if (t.empty() || t.size() > kPulledTextMaxBytes || !text::is_clean_text(t)) return std::nullopt;
  return t;
}

bool import_pulled_subscriptions(vesk_actions::ActionHost& host, automerge::AutoCommit& document, const AppModel& m,
                                 const SyncSnapshot& pulled) {
  bool changed = false;
  std::vector<std::string> imported;  // a text repeated in the snapshot is imported once
  for (const std::string& text : first_pulled(pulled.subscriptions)) {
    auto link = normalize_watch_link(text);
    if (!link || link->size() > kPulledTextMaxBytes) continue;
    if (std::ranges::find(m.subscriptions, *link) != m.subscriptions.end()) continue;
    if (std::ranges::find(imported, *link) != imported.end()) continue;
    if (subscribed_under_another_name(m, *link)) continue;
    import_pulled_sync_action(host, document, changed,
                              OrbaAction(OrbaAction::SetSubscription{*link, true}));
    imported.push_back(std::move(*link));
  }
  return changed;
}

// True when the snapshot's history is in the owner's history now (also when all of it already
// was); `dirty` is set when what is shown changed.
bool import_pulled_history(OwnerHistorySession& history, AppModel& m, bool& dirty,
                           const std::function<std::uint64_t()>& unix_ms, const SyncSnapshot& pulled) {
  // What is already known is read from the loaded history and the list read from it.
  OwnerHistoryStore& store = history.store(m, dirty);
  const std::uint64_t now = unix_ms();
  std::vector<OwnerHistoryAction> entries;
  std::vector<std::string_view> taken;
  {
    // What the owner's document already shows counts as known too: the model's list holds only
    // the newest 50, and re-importing an older entry would move it to the front on every pass.
    const std::span<const std::string> texts = first_pulled(pulled.history);
    for (std::size_t n = 0; n < texts.size(); ++n) {
      const auto video = pulled_video_text(texts[n]);
      if (!video) continue;
      if (std::ranges::find(m.history, *video) != m.history.end()) continue;
      if (owner_history_shows(store.document, *video)) continue;
      if (std::ranges::find(taken, *video) != taken.end()) continue;
      taken.push_back(*video);
      const std::uint64_t watched_at = now >= n ? now - n : 0;
      entries.push_back(OwnerHistoryAction{OwnerHistoryAction::SetEntry{
          std::string(*video), watched_at, true,
          fmt::format("{}:device-sync:{}:{}", m.owner_id, *video, watched_at)}});
    }
  }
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
  if (document) changed |= import_pulled_subscriptions(document_host_, *document, model_, pulled);
  const bool history_applied = import_pulled_history(history_, model_, dirty_, services_->unix_ms, pulled);
  if (document && pulled.settings) {
    changed |= import_pulled_settings(document_host_, *document, model_.settings, *pulled.settings);
  }
  if (changed) dirty_ = true;
  return history_applied;
}

}  // namespace orba
