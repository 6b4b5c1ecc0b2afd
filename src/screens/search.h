#pragma once
// The Search page: three result-type chips that filter what is shown, a summary, and the
// creators, playlists and videos found for the route's query (what the fetch worker stored in
// the model, or the model's own matches), or a notice while the search loads, after it failed,
// for a blank query and when nothing is left to show.

#include <string_view>

#include "src/actions/app_action.h"
#include "src/widgets/cards.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;

inline constexpr std::string_view kSearchDelayedTitle = "Search delayed";
inline constexpr std::string_view kSearchOrbaTitle = "Search Orba";
inline constexpr std::string_view kSearchOrbaBody = "Type a query above to find videos, playlists and creators.";
inline constexpr std::string_view kNoResultsTitle = "No results";
inline constexpr std::string_view kNoResultsBody = "Nothing matched that search \u2014 try different words or filters.";
inline constexpr std::string_view kSearchResultsTitle = "Search results";
inline constexpr std::string_view kViewChip = "View";
// Joins a creator's handle and subscriber count.
inline constexpr std::string_view kCreatorSubtitleSeparator = " \u2022 ";

inline constexpr std::string_view kSearchChipsId = "search_type_chips";
inline constexpr std::string_view kSearchSummaryId = "search_results_summary";
inline constexpr std::string_view kCreatorResultsId = "creator_results";
inline constexpr std::string_view kCreatorCardIdPrefix = "creator_card_";
inline constexpr std::string_view kPlaylistGridId = "playlist_grid";
inline constexpr std::string_view kSparseVideoId = "sparse_video_result";

inline constexpr std::size_t kSearchSkeletonCards = 8;

// "12 results shown", "1 result shown".
std::string results_shown(std::size_t count);

// A list is looked up only while its filter flag is on. The main block is the first that
// applies of: loading, the error (with a way to try again), a blank query, nothing to show,
// the results.
vesk_ui::Scrollable search_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                  const ImageStoreHandle& store, std::string_view query);

}  // namespace orba
