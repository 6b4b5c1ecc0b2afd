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

}  // namespace

vesk_ui::Scrollable channel_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                   const ImageStoreHandle& store, std::string_view channel_id) {
  const Channel* channel = find_channel(model, channel_id);
  if (!channel) {
    return scroll_page(Flex::column().padding(24).with_child(notice_card(theme, std::string(kChannelNotFound), "")));
  }
  std::vector<Flex> cards;
  for (const Video* video : channel_videos_local(model, channel_id)) {
    cards.push_back(video_card(model, theme, queue, store, *video));
  }
  return scroll_page(
      Flex::column()
          .width(SizeSpec::fill())
          .padding(24)
          .gap(18)
          .with_child(ImageBox(channel->seed, kBannerHeight, theme.radius_card).with_image(store, channel->banner_url))
          .with_child(header_row(model, theme, queue, store, *channel, is_subscribed(model, channel_id)))
          .with_child(divider(theme))
          .with_child(sized_text(std::string(kVideosHeading), 16))
          .with_child(video_grid(theme, std::move(cards))));
}

}  // namespace orba
