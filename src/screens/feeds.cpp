#include "src/screens/feeds.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lib/text/unicode.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

// The column every feed page is: padding 24, gap 18, the header first.
Flex page_frame(Flex header) {
  return Flex::column().width(SizeSpec::fill()).padding(24).gap(18).with_child(std::move(header));
}

std::vector<Flex> cards_of(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                           const ImageStoreHandle& store, const VideoRefs& videos) {
  std::vector<Flex> cards;
  cards.reserve(videos.size());
  for (const Video* v : videos) cards.push_back(video_card(model, theme, queue, store, *v));
  return cards;
}

VideoRefs all_videos(const AppModel& model) {
  VideoRefs refs;
  refs.reserve(model.videos.size());
  for (const Video& v : model.videos) refs.push_back(&v);
  return refs;
}

Flex home_body(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
               const ImageStoreHandle& store) {
  if (!model.videos.empty()) return video_grid(theme, cards_of(model, theme, queue, store, all_videos(model)));
  if (model.home_loading) return loading_grid(theme, kHomeSkeletonCards);
  if (model.home_error) return failure_card(theme, queue, std::string(kHomeErrorTitle), *model.home_error);
  if (text::to_lower(model.status.label).find("offline") != std::string::npos) {
    return notice_card(theme, std::string(kOfflineTitle), std::string(kOfflineBody));
  }
  return notice_card(theme, std::string(kNothingYetTitle), std::string(kNothingYetBody));
}

// A tile per entry that is the id of a channel the model holds; handles and links get none.
Flex avatar_strip(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                  const ImageStoreHandle& store) {
  Flex strip = Flex::row().width(SizeSpec::fill()).gap(18).wrap(true);
  for (const std::string& entry : model.subscriptions) {
    const Channel* channel = find_channel(model, entry);
    if (!channel) continue;
    strip = std::move(strip).with_child(
        Flex::column()
            .width(SizeSpec::fixed(96))
            .gap(6)
            .align(Align::Center)
            .padding(6)
            .hover_paint(Paint::filled(theme.hover_fill, theme.radius_card))
            .with_action(queue, AppAction::OpenChannel{channel->id})
            .with_label(std::string(kOpenCreatorLabel) + channel->name)
            .with_child(channel_avatar_for(store, model, channel->id, channel->name, 56))
            .with_child(sized_text(channel->name, 11.5f, theme.text_color)));
  }
  return strip;
}

}  // namespace

vesk_ui::Scrollable home_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                const ImageStoreHandle& store) {
  return scroll_page(
      page_frame(page_header(theme, kIconHome, std::string(kHomeTitle), std::string(kHomeSubtitle)))
          .with_child(home_body(model, theme, queue, store)));
}

vesk_ui::Scrollable trending_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                    const ImageStoreHandle& store) {
  VideoRefs videos = all_videos(model);
  if (videos.empty()) {
    return scroll_page(
        page_frame(page_header(theme, kIconTrending, std::string(kTrendingTitle), std::string(kTrendingSubtitle)))
            .with_child(home_body(model, theme, queue, store)));
  }
  std::ranges::stable_sort(videos, [](const Video* a, const Video* b) { return a->views > b->views; });
  return scroll_page(
      page_frame(page_header(theme, kIconTrending, std::string(kTrendingTitle), std::string(kTrendingSubtitle)))
          .with_child(video_grid(theme, cards_of(model, theme, queue, store, videos))));
}

vesk_ui::Scrollable subscriptions_screen(const AppModel& model, const vesk_ui::Theme& theme,
                                         const ActionQueue& queue, const ImageStoreHandle& store) {
  const std::string subtitle = std::to_string(model.subscriptions.size()) + std::string(kChannelsSuffix);
  const VideoRefs videos = subscription_feed_videos(model);
  Flex feed = videos.empty()
                  ? notice_card(theme, std::string(kNoSubscriptionsTitle), std::string(kNoSubscriptionsBody))
                  : video_grid(theme, cards_of(model, theme, queue, store, videos));
  return scroll_page(page_frame(page_header(theme, kIconSubscriptions, std::string(kSubscriptionsTitle), subtitle))
                         .with_child(avatar_strip(model, theme, queue, store))
                         .with_child(divider(theme))
                         .with_child(sized_text(std::string(kLatestFromSubscriptions), 16))
                         .with_child(std::move(feed)));
}

}  // namespace orba
