#pragma once
// The action-search overlay: a dimmed scrim over the whole window with a dialog card holding the
// search field and the first eight results of the palette search. What is searched and what a
// result opens belong to `palette_search` and the root; this view only shows the current
// query's rows and gives each its "Open search result" action. It keeps nothing between passes.
//
// The root lays the scrim over the page as a pointer-capturing overlay, so a click outside the
// card closes the palette instead of reaching the page below. The scrim and the card only catch
// clicks and are no Tab stops; in a window too short for the card, the card scrolls.

#include <memory>
#include <optional>
#include <string_view>

#include "src/actions/app_action.h"
#include "src/widgets/mod.h"
#include "vesk/core/published_text.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;

inline constexpr std::string_view kPalettePlaceholder = "Search videos and channels\u2026";
inline constexpr std::string_view kPaletteShortcut = "Ctrl K";
inline constexpr std::string_view kPaletteHint = "Type to search across Orba";
inline constexpr std::string_view kPaletteNoMatches = "No matches";
inline constexpr std::string_view kPaletteChannelPrefix = "Channel \u00b7 ";
inline constexpr std::string_view kPaletteDetailSeparator = " \u00b7 ";
inline constexpr std::string_view kOpenSearchResultLabel = "Open search result: ";
inline constexpr std::string_view kPaletteCardLabel = "Action search dialog";
inline constexpr std::string_view kPaletteScrimLabel = "Close action search";

inline constexpr std::string_view kPaletteScrimId = "palette_scrim";
inline constexpr std::string_view kPaletteCardId = "palette_card";
inline constexpr std::string_view kPaletteInputId = "palette_input";
inline constexpr std::string_view kPaletteRowIdPrefix = "palette_row_";

inline constexpr std::size_t kPaletteShownRows = 8;
// A result's title and its detail take one line each, cut with an ellipsis.
inline constexpr std::size_t kPaletteRowLines = 1;
// The space above the card, and below it when the card scrolls.
inline constexpr float kPaletteTopSpace = 96;
inline constexpr float kPaletteBottomSpace = 12;

// Nothing while the palette is closed; else the scrim. The rows come from `palette_search` over
// the model in place, with DeArrow titles when the DeArrow and DeArrow-titles switches are both
// on, for the model's palette query.
std::optional<Flex> command_palette_view(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                         const std::shared_ptr<vesk::PublishedText>& palette_text);

}  // namespace orba
