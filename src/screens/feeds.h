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
inline constexpr std::string_view kChannelsSuffix = " channels";
inline constexpr std::string_view kHomeErrorTitle = "Home refresh delayed";
inline constexpr std::string_view kOfflineTitle = "You're offline";
inline constexpr std::string_view kOfflineBody =
    "Reconnect, then search or return Home to load videos. Your subscriptions and watch history remain available.";
inline constexpr std::string_view kNothingYetTitle = "Nothing to show yet";
inline constexpr std::string_view kNothingYetBody = "Search for something, or check back when the trending feed loads.";
inline constexpr std::string_view kLatestFromSubscriptions = "Latest from your subscriptions";
inline constexpr std::string_view kNoSubscriptionsTitle = "No subscriptions yet";
inline constexpr std::string_view kNoSubscriptionsBody = "Subscribe to channels and their latest uploads land here.";
// Skeleton cards while the home feed loads.
inline constexpr std::size_t kHomeSkeletonCards = 12;

// The model's videos in model order; else skeletons while loading, the error with a way to try
// again, the offline notice (the lower-cased status label contains "offline") or "Nothing to
// show yet".
vesk_ui::Scrollable home_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                const ImageStoreHandle& store);
// Every video, most viewed first (a stable order for equal counts); without any, what Home
// shows then (the feed both pages show failed, is loading, or is empty).
vesk_ui::Scrollable trending_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                    const ImageStoreHandle& store);
// A tile per subscription entry that is a known channel's id, then the subscribed channels'
// videos; the subtitle counts every entry.
vesk_ui::Scrollable subscriptions_screen(const AppModel& model, const vesk_ui::Theme& theme,
                                         const ActionQueue& queue, const ImageStoreHandle& store);

}  // namespace orba
