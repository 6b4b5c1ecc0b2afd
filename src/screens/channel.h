#pragma once
// The Channel page: the channel's banner, avatar, name, handle, subscriber count and
// description with a subscribe chip, then a grid of the channel's videos that the model holds.
// A channel the model does not know gets a notice instead.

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
// Between the handle and the subscriber count, and between a playlist's owner and its count.
inline constexpr std::string_view kWideSeparator = "  \u2022  ";

inline constexpr float kBannerHeight = 160.0f;
inline constexpr float kChannelAvatarSize = 86.0f;

vesk_ui::Scrollable channel_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                   const ImageStoreHandle& store, std::string_view channel_id);

}  // namespace orba
