/*
 * Builds the channel screen as a scroll page. The page holds a banner, a header row (avatar, name
 * with a verified icon, handle and subscriber count, description, subscribe chip), a divider, a
 * heading, and either a grid of the model's local videos for the channel or a placeholder. When
 * the channel record is absent, the page shows the loading or failure placeholder only if this
 * channel was the one requested and is loading or has failed; otherwise it shows a not-found
 * notice. missing_uploads serves both the no-record case and the no-videos case.
 */
#include "src/screens/channel.h"

#include <string>
#include <utility>
#include <vector>

#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "src/screens/watch.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

// The handle, and the subscriber count after it when there is one.
std::string channel_subtitle(const Channel& channel) {
  // When subscriber_count_label gives nothing, the subtitle is only the handle.
  std::string subtitle = isolated(channel.handle);
  if (auto subscribers = subscriber_count_label(channel.subscribers)) {
    subtitle += kWideSeparator;
    subtitle += *subscribers;
  }
  return subtitle;
}

Flex header_row(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                const ImageStoreHandle& store, const Channel& channel, bool subscribed) {
  Flex name_row = Flex::row()
                      .gap(8)
                      .align(Align::Center)
                      .with_child(sized_text(channel.name, 26))
                      .with_child_if(channel.verified, icon(kIconVerified, 18, theme.muted_text_color));
  Flex info = Flex::column()
                  .grow(1)
                  .gap(5)
                  .with_child(std::move(name_row))
                  .with_child(sized_text(channel_subtitle(channel), 13.5f, theme.muted_text_color))
                  .with_child(sized_text(channel.description, 13.5f, theme.muted_text_color));
  AppAction toggle = AppAction::ToggleSubscription{channel.id};
  // Both chips queue the same ToggleSubscription for this channel. Only the subscribed chip
  // carries an icon, and the two differ in their last argument.
  Flex chip = subscribed ? chip_button(theme, queue, std::string(kSubscribed), kIconSubscribed, std::move(toggle), false)
                         : chip_button(theme, queue, std::string(kSubscribe), std::nullopt, std::move(toggle), true);
  return Flex::row()
      .width(SizeSpec::fill())
      .gap(18)
      .align(Align::Center)
      .with_child(channel_avatar_for(store, model, channel.id, channel.name, kChannelAvatarSize))
      .with_child(std::move(info))
      .with_child(std::move(chip));
}

// What stands for the uploads while the model holds none: the wait, the failure, or "none".
Flex missing_uploads(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                     std::string_view channel_id) {
  // Loading is checked first, so a channel that is loading shows the skeleton even when an error
  // is also set.
  const bool asked = model.channel_asked == channel_id;
  if (asked && model.channel_loading) return loading_grid(theme, kChannelSkeletonCards);
  if (asked && model.channel_error) {
    return failure_card(theme, queue, std::string(kChannelVideosDelayedTitle), *model.channel_error);
  }
  // This also covers a request for another channel, or a finished request with no error.
  return Flex::row().width(SizeSpec::fill()).with_child(
      sized_text(std::string(kNoUploads), 13, theme.muted_text_color).with_id(std::string(kNoUploadsId)));
}

}  // namespace

vesk_ui::Scrollable channel_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                   const ImageStoreHandle& store, std::string_view channel_id) {
  const Channel* channel = find_channel(model, channel_id);
  if (!channel) {
    // When this channel was requested but has finished without an error and there is still no
    // record, the not-found notice is shown.
    const bool asked = model.channel_asked == channel_id && (model.channel_loading || model.channel_error);
    return scroll_page(Flex::column().width(SizeSpec::fill()).padding(24).with_child(
        asked ? missing_uploads(model, theme, queue, channel_id) : notice_card(theme, std::string(kChannelNotFound), "")));
  }
  std::vector<Flex> cards;
  for (const Video* video : channel_videos_local(model, channel_id)) {
    cards.push_back(video_card(model, theme, queue, store, *video));
  }
  // The skeleton or failure card appears only when the model holds no local videos for the
  // channel; any cached videos are shown instead.
  Flex uploads = cards.empty() ? missing_uploads(model, theme, queue, channel_id) : video_grid(theme, std::move(cards));
  return scroll_page(
      Flex::column()
          .width(SizeSpec::fill())
          .padding(24)
          .gap(18)
          .with_child(ImageBox(channel->seed, kBannerHeight, theme.radius_card).with_image(store, channel->banner_url))
          .with_child(header_row(model, theme, queue, store, *channel, is_subscribed(model, channel_id)))
          .with_child(divider(theme))
          .with_child(sized_text(std::string(kVideosHeading), 16))
          .with_child(std::move(uploads)));
}

}  // namespace orba
