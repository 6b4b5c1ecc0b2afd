#pragma once
// The Channel page: the channel's banner, avatar, name, handle, subscriber count and
// description with a subscribe chip, then a grid of the channel's videos that the model holds.
// Without videos it says why: skeleton cards while its uploads are asked for, their failure with
// "Try again", or a line saying the channel has none. A channel the model does not know gets a
// notice instead (or the same wait or failure while it is being asked for).

#include <cstddef>
#include <string_view>

#include "src/actions/app_action.h"
#include "src/widgets/cards.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;

inline constexpr std::string_view kChannelNotFound = "Channel not found";
inline constexpr std::string_view kVideosHeading = "Videos";
inline constexpr std::string_view kChannelVideosDelayedTitle = "Channel videos delayed";
inline constexpr std::string_view kNoUploads = "This channel has no videos.";
inline constexpr std::string_view kNoUploadsId = "channel_no_videos";
inline constexpr std::size_t kChannelSkeletonCards = 6;
// Between the handle and the subscriber count, and between a playlist's owner and its count.
inline constexpr std::string_view kWideSeparator = "  \u2022  ";

inline constexpr float kBannerHeight = 160.0f;
inline constexpr float kChannelAvatarSize = 86.0f;

vesk_ui::Scrollable channel_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                   const ImageStoreHandle& store, std::string_view channel_id);

}  // namespace orba
