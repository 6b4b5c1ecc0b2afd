#pragma once
// The Home, Trending and Subscriptions pages: grids of video cards under a page header, each
// rebuilt from the model on every layout pass. Home also says why it is empty (loading, a failed
// refresh, offline, or nothing yet); Subscriptions adds a strip of the subscribed channels.

#include <string_view>

#include "src/actions/app_action.h"
#include "src/widgets/cards.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;

inline constexpr std::string_view kHomeTitle = "Home";
inline constexpr std::string_view kHomeSubtitle = "Recent and popular";
inline constexpr std::string_view kTrendingTitle = "Trending";
inline constexpr std::string_view kTrendingSubtitle = "Most-watched right now";
inline constexpr std::string_view kSubscriptionsTitle = "Subscriptions";
inline constexpr std::string_view kChannelSuffix = " channel";
inline constexpr std::string_view kChannelsSuffix = " channels";
inline constexpr std::string_view kHomeErrorTitle = "Home refresh delayed";
inline constexpr std::string_view kTrendingErrorTitle = "Trending refresh delayed";
inline constexpr std::string_view kOfflineTitle = "You're offline";
inline constexpr std::string_view kOfflineBody =
    "Reconnect, then search or return Home to load videos. Your subscriptions and watch history remain available.";
inline constexpr std::string_view kNothingYetTitle = "Nothing to show yet";
inline constexpr std::string_view kNothingYetBody = "Search for something, or check back when the trending feed loads.";
inline constexpr std::string_view kLatestFromSubscriptions = "Latest from your subscriptions";
inline constexpr std::string_view kNoSubscriptionsTitle = "No subscriptions yet";
inline constexpr std::string_view kNoSubscriptionsBody = "Subscribe to channels and their latest uploads land here.";
inline constexpr std::string_view kNoChannelVideosTitle = "No videos from your channels yet";
inline constexpr std::string_view kNoChannelVideosBody =
    "Their videos show here once Home, a search or a channel's page brings some in.";
// The name of an entry that names nothing.
inline constexpr std::string_view kUnnamedChannel = "Channel";
// Characters of a not-yet-loaded entry's name under its tile (the last one "…" when cut).
inline constexpr std::size_t kTileNameChars = 11;
// Skeleton cards while the home feed loads.
inline constexpr std::size_t kHomeSkeletonCards = 12;

// The model's videos in model order; else skeletons while loading, the error with a way to try
// again, the offline notice (the lower-cased status label contains "offline") or "Nothing to
// show yet".
vesk_ui::Scrollable home_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                const ImageStoreHandle& store);
// Every video, most viewed first (a stable order for equal counts); without any, what Home
// shows then (the feed both pages show failed, is loading, or is empty), a failure titled for
// Trending.
vesk_ui::Scrollable trending_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                    const ImageStoreHandle& store);
// The subtitle counts the subscribed channels and the strip shows a tile for each: a channel the
// model holds by name (opening it), any other entry by what it names (opening it when that is a
// channel id); entries that name one channel (its id and the link of its id) count once.
// Then the subscribed channels' videos, or why there are none: no subscriptions, or none of
// their videos loaded yet.
vesk_ui::Scrollable subscriptions_screen(const AppModel& model, const vesk_ui::Theme& theme,
                                         const ActionQueue& queue, const ImageStoreHandle& store);

}  // namespace orba
