#include "src/app/pulled.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "src/actions/typed_action.h"
#include "src/history/document.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/sync/snapshot.h"

namespace orba {

namespace {

template <class T>
std::span<const T> first_pulled(const std::vector<T>& items, std::size_t most = kPulledTextsPerSnapshot) {
  return std::span(items).first(std::min(items.size(), most));
}

bool subscribed_entry(const AppModel& m, std::string_view entry) {
  return std::ranges::find(m.subscriptions, entry) != m.subscriptions.end();
}

// The channel a pulled link names, as far as the model knows it: its id and its record. Looked
// up once per link, then matched against every entry here.
struct NamedChannel {
  std::string_view link;
  std::optional<std::string> id;
  const Channel* channel = nullptr;

  NamedChannel(const AppModel& m, std::string_view l) : link(l), id(subscription_channel_id(m, l)) {
    if (id) channel = find_channel(m, *id);
  }
  // Whether an entry here stands for it: the link itself, or an entry of that channel by the
  // entry rule.
  bool named_by(std::string_view entry) const {
    return entry == link || (id && entry_stands_for(entry, *id, channel));
  }
};

// Whether a pulled link names a channel that is subscribed already, under whatever entry: the
// channel of the id the link gives, or a channel of the model the link stands for.
bool subscribed_under_any_name(const AppModel& m, std::string_view link) {
  if (subscribed_entry(m, link)) return true;
  if (const auto id = channel_id_of_link(link); id && is_subscribed(m, *id)) return true;
  return std::ranges::any_of(m.channels, [&](const Channel& c) {
    return entry_stands_for(link, c.id, &c) && is_subscribed(m, c.id);
  });
}

// When the channel a link names was last unsubscribed here, if it was.
std::optional<std::int64_t> unsubscribed_here_at(const AppModel& m, std::string_view link) {
  const NamedChannel named(m, link);
  std::optional<std::int64_t> at;
  for (const auto& [entry, when] : m.subscription_times) {
    if (subscribed_entry(m, entry) || !named.named_by(entry)) continue;
    at = std::max(at.value_or(when), when);
  }
  return at;
}

std::int64_t subscribed_at(const AppModel& m, const std::string& entry) {
  const auto it = m.subscription_times.find(entry);
  return it == m.subscription_times.end() ? 0 : it->second;
}

std::uint64_t as_time(std::int64_t seconds) { return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0; }

// A pulled address as an entry is kept: the site's canonical link, of at most 256 bytes.
std::optional<std::string> pulled_link(std::string_view address) {
  auto link = normalize_watch_link(address);
  if (!link || link->size() > kPulledTextMaxBytes) return std::nullopt;
  return link;
}

// A history text as it is stored: trimmed, 1 to 256 bytes, UTF-8 without control characters.
std::optional<std::string_view> pulled_video_text(std::string_view raw) {
  const std::string_view t = text::trim(raw);
  if (t.empty() || t.size() > kPulledTextMaxBytes || !text::is_clean_text(t)) return std::nullopt;
  return t;
}

}  // namespace

std::vector<OrbaAction> pulled_subscription_actions(const AppModel& m, const SyncSnapshot& pulled,
                                                    std::uint64_t now_ms) {
  // A device's clock may run ahead: a time it gives is taken as at most now. A change dated in
  // the future would otherwise be stored here with that date, outrank every change made here
  // until the date comes (also once the device no longer sends it), and be pushed on as such.
  const auto now = static_cast<std::int64_t>(now_ms / 1000);
  const auto at_most_now = [now](std::int64_t seconds) { return std::min(seconds, now); };
  std::vector<OrbaAction> out;
  std::vector<std::string> imported;  // a channel listed twice is subscribed once
  for (const Subscription& s : first_pulled(pulled.subscriptions)) {
    auto link = pulled_link(s.channel.url);
    if (!link || std::ranges::find(imported, *link) != imported.end()) continue;
    if (subscribed_under_any_name(m, *link)) continue;
    const auto alternatives = first_pulled(s.channel.url_alternatives, kPulledAlternatives);
    const bool known_by_another_address = std::ranges::any_of(alternatives, [&](const std::string& a) {
      const auto alternative = pulled_link(a);
      return alternative && subscribed_under_any_name(m, *alternative);
    });
    if (known_by_another_address) continue;
    const std::int64_t created = at_most_now(s.creation_time);
    if (const auto removed = unsubscribed_here_at(m, *link); removed && *removed >= created) continue;
    out.push_back(OrbaAction::SetSubscription{*link, true, as_time(created)});
    imported.push_back(std::move(*link));
  }
  for (const auto& [address, when] : first_pulled(pulled.subscription_removals)) {
    const auto link = pulled_link(address);
    if (!link) continue;
    const NamedChannel named(m, *link);
    const std::int64_t at = at_most_now(when);
    for (const std::string& entry : m.subscriptions) {
      if (!named.named_by(entry) || at <= subscribed_at(m, entry)) continue;
      out.push_back(OrbaAction::SetSubscription{entry, false, as_time(at)});
    }
  }
  return out;
}

std::vector<OwnerHistoryAction> pulled_history_entries(const SyncSnapshot& pulled, std::string_view owner_id,
                                                       std::uint64_t now_ms,
                                                       const std::function<bool(std::string_view)>& known) {
  std::vector<OwnerHistoryAction> entries;
  std::vector<std::string_view> taken;
  const std::span<const WatchedVideo> videos = first_pulled(pulled.history);
  for (std::size_t n = 0; n < videos.size(); ++n) {
    const auto video = pulled_video_text(videos[n].video_id);
    if (!video || known(*video) || std::ranges::find(taken, *video) != taken.end()) continue;
    taken.push_back(*video);
    // The device's time of the watch, never later than now; without one, the pulled order as
    // recency.
    const auto at = as_time(videos[n].watched_at);
    std::uint64_t watched_at = now_ms >= n ? now_ms - n : 0;
    if (at > 0) watched_at = at > now_ms / 1000 ? now_ms : at * 1000;
    entries.push_back(OwnerHistoryAction{OwnerHistoryAction::SetEntry{
        std::string(*video), watched_at, true, fmt::format("{}:device-sync:{}:{}", owner_id, *video, watched_at)}});
  }
  return entries;
}

}  // namespace orba
