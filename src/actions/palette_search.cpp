/*
 * Builds the palette's rows from a search and fills the platform's search catalogue from the
 * model. palette_rows takes video pointers, either from the backend's answer or from the model's
 * local search, and adds matching channels. publish builds a result addressed to a resource's open
 * action and hands it to upsert_search_entry, which stores it only when the entry's key matches
 * the key derived from its address.
 */
#include "src/actions/palette_search.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "lib/text/unicode.h"
#include "src/actions/registry.h"
#include "src/backend/backend.h"
#include "src/actions/deep_link.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"

namespace orba {

using vesk_actions::ActionAddress;
using vesk_actions::SearchCatalog;
using vesk_actions::SearchResult;
using vesk_actions::SearchUpsert;

namespace {

PaletteRow video_row(const Video& v, bool dearrow_titles) {
  // Field order follows PaletteRow: title, subtitle, seed, link, kind, duration.
  return {std::string(display_title(v, dearrow_titles)), v.channel_name, v.seed, watch_link(v.id),
          std::string(kVideoResourceKind), v.duration};
}

PaletteRow channel_row(const Channel& c) {
  return {c.name, c.handle, c.seed, channel_link(c.id), std::string(kChannelResourceKind), 0};
}

// Adds one entry opening `resource_id`, indexed by its title and subtitle.
void publish(const SearchCatalog& catalog, std::string_view group, std::string resource_id, std::string title,
             std::string subtitle, std::string_view kind) {
  std::string indexed;
  indexed.reserve(title.size() + 1 + subtitle.size());
  // One space separates title and subtitle, so a query may match either: title "Cooking" with
  // subtitle "Chef channel" is indexed as "Cooking Chef channel".
  indexed.append(title).append(" ").append(subtitle);
  SearchResult result = search_entry_for(
      result_address_key(std::move(title), group, index_record_for(resource_id, kOpenAction)), std::move(subtitle),
      std::string(kind));
  // The key is copied before the result is moved into the call that also takes the key.
  const std::string key = result.key;
  upsert_search_entry(catalog, key, indexed, std::move(result));
}

// The first 50 of the found videos, then the channel rows while there is room: the two searches
// differ only in where the videos come from.
std::vector<PaletteRow> palette_rows(const VideoRefs& videos, bool dearrow_titles, const AppModel& model,
                                     std::string_view trimmed) {
  std::vector<PaletteRow> rows;
  const std::size_t n = std::min(videos.size(), kPaletteRowLimit);
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) rows.push_back(video_row(*videos[i], dearrow_titles));

  const std::string needle = text::to_lower(trimmed);
  // Only the first (50 − video rows) channels are examined, whether they match or not: with 45
  // videos and 20 channels only channels 0 to 4 are tested, so a match at 5 is never listed.
  const std::size_t examine = std::min(model.channels.size(), kPaletteRowLimit - rows.size());
  for (std::size_t i = 0; i < examine; ++i) {
    const Channel& c = model.channels[i];
    // Matching is a lower-cased substring test on the name or the handle.
    if (text::to_lower(c.name).find(needle) != std::string::npos ||
        text::to_lower(c.handle).find(needle) != std::string::npos) {
      rows.push_back(channel_row(c));
    }
  }
  return rows;
}

}  // namespace

std::vector<PaletteRow> palette_search(Backend& backend, bool dearrow_titles, const AppModel& model,
                                       std::string_view query) {
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return {};
  VideoRefs videos;
  // Nothing else uses the backend; a failed answer, or one holding another kind of result, leaves
  // the video list empty, and only channels are searched.
  const auto answer = backend.search(trimmed);
  if (answer) {
    if (const auto* list = std::get_if<CatalogueResult::Videos>(&answer->value)) {
      // The pointers point into answer, which lives until palette_rows has copied the rows'
      // strings.
      for (const Video& v : list->videos) videos.push_back(&v);
    }
  }
  return palette_rows(videos, dearrow_titles, model, trimmed);
}

std::vector<PaletteRow> palette_search(const AppModel& model, bool dearrow_titles, std::string_view query) {
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return {};
  return palette_rows(search_videos_locally(model, trimmed), dearrow_titles, model, trimmed);
}

SearchCatalog new_search_index(std::string_view provider_name) { return SearchCatalog(std::string(provider_name)); }

ActionAddress index_record_for(std::string_view resource_id, std::string_view action_name) {
  return ActionAddress{std::string(resource_id), std::string(action_name)};
}

std::string search_entry_key(const ActionAddress& address) {
  // Split into three literals because in one literal the hex escape would go on through the
  // letters a and c of "action".
  std::string key("\x01" "action" "\x1F");
  key += address.encode();
  return key;
}

SearchResult result_address_key(std::string title, std::string_view group, ActionAddress address) {
  SearchResult r;
  r.title = std::move(title);
  r.group = std::string(group);
  r.key = search_entry_key(address);
  r.address = std::move(address);
  return r;
}

SearchResult search_entry_for(SearchResult result, std::string subtitle, std::string kind) {
  result.subtitle = std::move(subtitle);
  result.kind = std::move(kind);
  return result;
}

SearchUpsert upsert_search_entry(const SearchCatalog& catalog, std::string_view key, std::string_view text,
                                 SearchResult result) {
  if (key.empty()) return SearchUpsert::Ignored;
  const ActionAddress* address = result.action_address();
  // A result is stored only under the key its own address derives, so a caller cannot file it
  // under another key.
  if (!address || search_entry_key(*address) != key) return SearchUpsert::Ignored;
  return catalog.upsert(vesk_actions::prepare_search_entry(std::string(key), text, std::move(result)));
}

std::shared_ptr<OrbaSearchProvider> build_search_provider(const AppModel& model) {
  const SearchCatalog catalog = new_search_index(kSearchProviderName);
  const bool dearrow = dearrow_titles_on(model.settings);

  // Each group stops at its first 100 entries in model order.
  for (std::size_t i = 0; i < std::min(model.videos.size(), kSearchGroupLimit); ++i) {
    const Video& v = model.videos[i];
    publish(catalog, kVideosGroup, std::string(kVideoResourcePrefix) + v.id, std::string(display_title(v, dearrow)),
            v.channel_name, kVideoResourceKind);
  }
  for (std::size_t i = 0; i < std::min(model.channels.size(), kSearchGroupLimit); ++i) {
    const Channel& c = model.channels[i];
    publish(catalog, kCreatorsGroup, std::string(kChannelResourcePrefix) + c.id, c.name, c.handle, kChannelResourceKind);
  }
  for (std::size_t i = 0; i < std::min(model.playlists.size(), kSearchGroupLimit); ++i) {
    const PlaylistRecord& p = model.playlists[i];
    publish(catalog, kPlaylistsGroup, std::string(kPlaylistResourcePrefix) + p.id, p.title, p.channel_name,
            kPlaylistResourceKind);
  }
  std::size_t watched = 0;
  // Only ids that resolve to a model video count towards the 100: ids without one are skipped
  // without using up a place, while a repeated id counts again and is published under the same
  // key.
  for (const std::string& id : model.history) {
    if (watched == kSearchGroupLimit) break;
    const Video* v = find_video(model, id);
    if (!v) continue;
    ++watched;
    publish(catalog, kWatchHistoryGroup, std::string(kHistoryResourcePrefix) + id, std::string(display_title(*v, dearrow)),
            v->channel_name, kHistoryEntryKind);
  }
  // The filled catalogue goes to the provider, which answers every later search from it.
  return std::make_shared<OrbaSearchProvider>(catalog);
}

}  // namespace orba
