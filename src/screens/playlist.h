#pragma once
// The Playlist page: the playlist's thumbnail, title, owner and video count with a "Play all"
// chip, then its videos as rows. Ids the model cannot resolve yet are left out; while none
// resolves the page says the playlist is loading.

#include <string_view>

#include "src/actions/app_action.h"
#include "src/widgets/cards.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;

inline constexpr std::string_view kPlaylistUnavailable = "Playlist unavailable";
inline constexpr std::string_view kPlayAll = "Play all";
inline constexpr std::string_view kLoadingPlaylistTitle = "Loading playlist\u2026";
inline constexpr std::string_view kLoadingPlaylistBody = "Fetching the playlist's videos.";

inline constexpr std::string_view kPlaylistPageId = "playlist_page";
inline constexpr std::string_view kPlayAllId = "playlist_play";

// "Play all" opens the first video that resolves, and is left out when none does, whatever the
// stored count says.
vesk_ui::Scrollable playlist_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                    const ImageStoreHandle& store, std::string_view playlist_id);

}  // namespace orba
