#pragma once
// The History page: the owner-local watch history as video rows under a header with a "Clear
// history" chip, a note for entries the model cannot show yet (their videos' details have not
// come), and a notice after the rows while the history cannot be opened or saved.

#include <string_view>

#include "src/actions/app_action.h"
#include "src/widgets/cards.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;

inline constexpr std::string_view kHistoryTitle = "Watch history";
inline constexpr std::string_view kHistorySubtitle = "Private to this profile \u2014 syncs across your devices";
inline constexpr std::string_view kClearHistory = "Clear history";
inline constexpr std::string_view kNothingWatchedTitle = "Nothing watched yet";
inline constexpr std::string_view kNothingWatchedBody = "Videos you watch show up here.";
inline constexpr std::string_view kHistoryMissingMetadataSuffix =
    " watched item(s) need metadata before they can be shown.";

inline constexpr float kHistoryMaxWidth = 820.0f;

// The chip shows whenever the history holds ids, even ids that resolve to no video; "Nothing
// watched yet" only when it holds none.
vesk_ui::Scrollable history_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                   const ImageStoreHandle& store);

}  // namespace orba
