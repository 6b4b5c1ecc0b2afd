#include "src/screens/feeds.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/model/origins.h"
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

// What the feed Home and Trending share shows; a failure is named after the page it is on.
Flex feed_body(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
               const ImageStoreHandle& store, std::string_view failure_title) {
  if (!model.videos.empty()) return video_grid(theme, cards_of(model, theme, queue, store, all_videos(model)));
  if (model.home_loading) return loading_grid(theme, kHomeSkeletonCards);
  if (model.home_error) return failure_card(theme, queue, std::string(failure_title), *model.home_error);
  if (text::to_lower(model.status.label).find("offline") != std::string::npos) {
    return notice_card(theme, std::string(kOfflineTitle), std::string(kOfflineBody));
  }
  return notice_card(theme, std::string(kNothingYetTitle), std::string(kNothingYetBody));
}

// What an entry names when the model has no channel for it: the id of a channel link, another
// link without the site's address, else the entry itself.
std::string_view entry_name(std::string_view entry) {
  if (const auto id = channel_id_of_link(entry)) return *id;
  if (entry.starts_with(kCanonicalLinkPrefix)) entry.remove_prefix(kCanonicalLinkPrefix.size());
  return entry.empty() ? std::string_view(kUnnamedChannel) : entry;
}

// What a tile fits under its avatar: an entry's name beyond that ends in "…".
std::string tile_name(std::string_view name) {
  std::size_t count = 0, cut = 0;
  const text::CodePoints points(name);
  for (auto it = points.begin(); it != points.end(); ++it) {
    if (count == kTileNameChars - 1) cut = it.offset();
    if (++count > kTileNameChars) return std::string(name.substr(0, cut)) + "\u2026";
  }
  return std::string(name);
}

// A channel id can be opened (the live application then loads the channel); a handle or
// another link cannot.
bool names_channel_id(std::string_view name) {
  return !name.starts_with('@') && name.find('/') == std::string_view::npos && name != kUnnamedChannel;
}

Flex channel_tile(const AppModel& model, const vesk_ui::Theme& theme, const ImageStoreHandle& store,
                  std::string_view id, std::string_view name) {
  return Flex::column()
      .width(SizeSpec::fixed(96))
      .gap(6)
      .align(Align::Center)
      .padding(6)
      .with_child(channel_avatar_for(store, model, id, name, 56))
      .with_child(sized_text(std::string(name), 11.5f, theme.text_color).with_max_lines(kCardTitleLines));
}

// One subscribed channel of the strip: the model's channel, else what its entry names.
struct StripEntry {
  const Channel* channel = nullptr;
  std::string_view id;  // the channel's id, else the entry's name
};

// A channel for every entry, once: a channel kept under two entries (its id and another
// device's link of it) is one channel, shown and counted once.
std::vector<StripEntry> strip_entries(const AppModel& model) {
  std::vector<StripEntry> out;
  for (const std::string& entry : model.subscriptions) {
    const Channel* channel = channel_of_subscription(model, entry);
    const std::string_view id = channel ? std::string_view(channel->id) : entry_name(entry);
    if (std::ranges::none_of(out, [&](const StripEntry& e) { return e.id == id; })) out.push_back({channel, id});
  }
  return out;
}

// A tile for every subscribed channel, so the strip lists what the header counts: a channel the
// model holds by its name, any other by what its entry names (a channel not loaded yet).
Flex avatar_strip(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                  const ImageStoreHandle& store, const std::vector<StripEntry>& entries) {
  Flex strip = Flex::row().width(SizeSpec::fill()).gap(18).wrap(true);
  for (const auto& [channel, id] : entries) {
    const std::string name = channel ? channel->name : tile_name(id);
    Flex tile = channel_tile(model, theme, store, id, name);
    if (channel || names_channel_id(id)) {
      tile = std::move(tile)
                 .hover_paint(Paint::filled(theme.hover_fill, theme.radius_card))
                 .with_action(queue, AppAction::OpenChannel{std::string(id)})
                 .with_label(std::string(kOpenCreatorLabel) + std::string(channel ? name : id));
    }
    strip = std::move(strip).with_child(std::move(tile));
  }
  return strip;
}

// "1 channel", "2 channels".
std::string channel_count(std::size_t n) {
  return std::to_string(n) + std::string(n == 1 ? kChannelSuffix : kChannelsSuffix);
}

// The feed, or why it is empty: no subscriptions, or none of their videos loaded yet.
Flex subscription_feed(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                       const ImageStoreHandle& store) {
  const VideoRefs videos = subscription_feed_videos(model);
  if (!videos.empty()) return video_grid(theme, cards_of(model, theme, queue, store, videos));
  if (model.subscriptions.empty()) {
    return notice_card(theme, std::string(kNoSubscriptionsTitle), std::string(kNoSubscriptionsBody));
  }
  return notice_card(theme, std::string(kNoChannelVideosTitle), std::string(kNoChannelVideosBody));
}

}  // namespace

vesk_ui::Scrollable home_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                const ImageStoreHandle& store) {
  return scroll_page(
      page_frame(page_header(theme, kIconHome, std::string(kHomeTitle), std::string(kHomeSubtitle)))
          .with_child(feed_body(model, theme, queue, store, kHomeErrorTitle)));
}

vesk_ui::Scrollable trending_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                    const ImageStoreHandle& store) {
  VideoRefs videos = all_videos(model);
  if (videos.empty()) {
    return scroll_page(
        page_frame(page_header(theme, kIconTrending, std::string(kTrendingTitle), std::string(kTrendingSubtitle)))
            .with_child(feed_body(model, theme, queue, store, kTrendingErrorTitle)));
  }
  std::ranges::stable_sort(videos, [](const Video* a, const Video* b) { return a->views > b->views; });
  return scroll_page(
      page_frame(page_header(theme, kIconTrending, std::string(kTrendingTitle), std::string(kTrendingSubtitle)))
          .with_child(video_grid(theme, cards_of(model, theme, queue, store, videos))));
}

vesk_ui::Scrollable subscriptions_screen(const AppModel& model, const vesk_ui::Theme& theme,
                                         const ActionQueue& queue, const ImageStoreHandle& store) {
  const std::vector<StripEntry> channels = strip_entries(model);
  return scroll_page(page_frame(page_header(theme, kIconSubscriptions, std::string(kSubscriptionsTitle),
                                            channel_count(channels.size())))
                         .with_child(avatar_strip(model, theme, queue, store, channels))
                         .with_child(divider(theme))
                         .with_child(sized_text(std::string(kLatestFromSubscriptions), 16))
                         .with_child(subscription_feed(model, theme, queue, store)));
}

}  // namespace orba
