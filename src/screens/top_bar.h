#pragma once
// The bar across the top of the window: the navigation toggle, the back button (while there is
// somewhere to go back to), the search field (or, compact, a button that opens the action
// search), the problems that hold (the library or the history not saved), the connection chip of
// an offline application, and the user's avatar. A problem sits in the bar, a place that is
// always there, so that its coming moves nothing on the page the user is using.

#include <memory>
#include <span>
#include <string_view>

#include "src/actions/app_action.h"
#include "src/widgets/mod.h"
#include "vesk/core/published_text.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;
struct ProblemNotice;

inline constexpr float kTopBarHeight = 66;
inline constexpr float kSearchAreaMinWidth = 130;
inline constexpr std::string_view kNavToggleId = "nav_toggle";
inline constexpr std::string_view kNavToggleLabel = "Show or hide navigation";
inline constexpr std::string_view kBackButtonId = "back_btn";
inline constexpr std::string_view kBackLabel = "Go back";
inline constexpr std::string_view kSearchInputId = "search_input";
inline constexpr std::string_view kSearchPlaceholder = "Search";
inline constexpr std::string_view kCompactSearchId = "compact_search";
inline constexpr std::string_view kChipConnecting = "Connecting\u2026";
inline constexpr std::string_view kChipOffline = "Offline";
inline constexpr std::string_view kChipSiteUnavailable = "Site unavailable";
inline constexpr std::string_view kUserName = "You";
inline constexpr std::string_view kProblemChipIdPrefix = "problem_";  // and the problem's place

// What the connection chip reads for the worker's source label: "Connecting…" while it speaks
// of connecting; once a request failed, "Site unavailable" when the site or the proxy refused,
// else (the network could not be reached, or there is no catalogue) "Offline".
std::string_view connection_chip_text(std::string_view source_label);

// `can_go_back`: the back stack is not empty. `compact`: the narrow form of a large interface
// scale (no search field, no connection chip). `problems`: each a chip in the notice row's form
// showing its title, with its title and whole text as label and tooltip; without
// `problem_titles` (a window with no room for them) one icon stands for them all, their lines
// its label.
Flex top_bar(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue, bool can_go_back,
             const std::shared_ptr<vesk::PublishedText>& search_text, bool compact,
             std::span<const ProblemNotice> problems = {}, bool problem_titles = true);

}  // namespace orba
