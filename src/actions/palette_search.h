#pragma once
// The two searches of the application.
//
// The command palette searches as the user types: `palette_search` finds videos (in the model
// itself, or through a catalogue backend) and scans the model's channels, and returns at most 50
// rows, videos first, each with the deep link its row opens. It keeps no state and takes no lock.
//
// The platform's search reaches the application's content through `OrbaSearchProvider`, a
// provider named "Orba" over a `SearchCatalog`. The root's search-providers operation returns
// `{build_search_provider(model)}`: a fresh provider whose catalogue holds one entry per
// video, creator, playlist and watched video of the model (at most 100 of each, in model
// order), each opening its registry resource's "open" action.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/ui/search_catalog.h"

namespace orba {

struct AppModel;

class Backend;

inline constexpr std::size_t kPaletteRowLimit = 50;
inline constexpr std::size_t kSearchGroupLimit = 100;
inline constexpr std::string_view kSearchProviderName = "Orba";

inline constexpr std::string_view kVideosGroup = "Videos";
inline constexpr std::string_view kCreatorsGroup = "Creators";
inline constexpr std::string_view kPlaylistsGroup = "Playlists";
inline constexpr std::string_view kWatchHistoryGroup = "Watch history";

// One palette result.
struct PaletteRow {
  std::string title;     // video: its display title; channel: its name
  std::string subtitle;  // video: its channel's name; channel: its handle
  std::string seed;      // the placeholder colours of its picture
  std::string link;      // the deep link opening it (`watch_link`, `channel_link`)
  std::string kind;      // "orba.video" or "orba.channel"
  std::uint32_t duration = 0;  // whole seconds; 0 for a channel

  bool operator==(const PaletteRow&) const = default;
};

// Blank query: no rows, and the backend is not asked. Otherwise the first 50 videos of the
// backend's search for the trimmed query (none when it fails or answers anything but a list of
// videos), titled with DeArrow titles when `dearrow_titles` is on; then, while fewer than 50
// rows are listed, the model's first (50 − video rows) channels whose lower-cased name or
// handle holds the lower-cased query.
std::vector<PaletteRow> palette_search(Backend& backend, bool dearrow_titles, const AppModel& model,
                                       std::string_view query);
// The same rows with the videos found in the model in place (`search_videos_locally`, the
// offline sample backend's search), without copying it: what the palette view shows.
std::vector<PaletteRow> palette_search(const AppModel& model, bool dearrow_titles, std::string_view query);

// ---- The search provider ----------------------------------------------------------------

// Forwards the platform's search to its catalogue; searches without a limit return at most
// 256 results.
class OrbaSearchProvider final : public vesk_actions::SearchProvider {
 public:
  explicit OrbaSearchProvider(vesk_actions::SearchCatalog catalog) : catalog_(std::move(catalog)) {}

  const vesk_actions::SearchCatalog& catalog() const noexcept { return catalog_; }

  std::string name() const override { return catalog_.name(); }
  std::optional<vesk_actions::SearchStats> stats() const override { return catalog_.stats(); }
  bool cursor_is_current(const vesk_actions::SearchCursor& cursor) const override {
    return catalog_.cursor_is_current(cursor);
  }
  std::vector<vesk_actions::SearchResult> search(std::string_view query) const override {
    return catalog_.search_limited(query, kDefaultSearchLimit);
  }
  std::vector<vesk_actions::SearchResult> search_limited(std::string_view query, std::size_t limit) const override {
    return catalog_.search_limited(query, limit);
  }
  std::expected<vesk_actions::SearchPage, vesk_actions::SearchPageError> query_page(
      std::string_view query, const std::optional<vesk_actions::SearchCursor>& cursor,
      std::size_t page_size) const override {
    return catalog_.query_page(query, cursor, page_size);
  }

 private:
  vesk_actions::SearchCatalog catalog_;
};

// An empty catalogue under the name.
vesk_actions::SearchCatalog new_search_index(std::string_view provider_name);
// The address of an action of a resource.
vesk_actions::ActionAddress index_record_for(std::string_view resource_id, std::string_view action_name);
// The catalogue key of an action: the byte 0x01, "action", the byte 0x1F and the address's
// text form.
std::string search_entry_key(const vesk_actions::ActionAddress& address);
// A result titled and grouped, keyed by the address (which it keeps).
vesk_actions::SearchResult result_address_key(std::string title, std::string_view group,
                                              vesk_actions::ActionAddress address);
// The result with its subtitle and the kind of resource it opens.
vesk_actions::SearchResult search_entry_for(vesk_actions::SearchResult result, std::string subtitle, std::string kind);
// Indexes `text` for the result under `key`. Nothing happens for an empty key, a result
// without an address, or a key that is not its address's; an entry equal to the one held
// changes nothing. The text is prepared before the catalogue's lock is taken.
vesk_actions::SearchUpsert upsert_search_entry(const vesk_actions::SearchCatalog& catalog, std::string_view key,
                                               std::string_view text, vesk_actions::SearchResult result);

// A provider named "Orba" over the model's videos ("Videos"; display title, channel name),
// channels ("Creators"; name, handle), playlists ("Playlists"; title, owner) and watched videos
// the model holds ("Watch history"; display title, channel name), at most 100 of each.
std::shared_ptr<OrbaSearchProvider> build_search_provider(const AppModel& model);

}  // namespace orba
