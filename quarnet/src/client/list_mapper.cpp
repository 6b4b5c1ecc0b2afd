/*
 * Turns the site's list replies into the client's items. Each supported renderer kind has a
 * converter that moves strings out of the decoded reply, so the reply is consumed. `map_item`
 * sends one item to its converter. `map` and `videos` walk a list depth-first, opening rich items
 * and item sections in place and noting the continuation token and corrected query along the way,
 * then pass every other item on. `map` keeps every kind it can map, `videos` only the video kinds,
 * and both first reserve room from `leaf_count`.
 */
#include "quarnet/src/client/list_mapper.h"

#include <string_view>

#include "quarnet/src/client/map_readers.h"

namespace quarnet {
namespace {

namespace r = response;

// `from_shorts_lockup` strips this prefix when present, and the rest of the entity id becomes the
// item id.
constexpr std::string_view kShortsEntityPrefix = "shorts-shelf-item-";
constexpr std::string_view kLiveBadgeText = "LIVE";
// The bullet includes its surrounding spaces, so splitting "2.3bn views • 16 years ago" gives
// "2.3bn views" and "16 years ago" with no trimming needed.
constexpr std::string_view kPartSeparator = " \u2022 ";  // "views • age" in a video's info line

// No byline means no channel at all. An avatar found for the item is then dropped.
std::optional<VideoItemChannel> item_channel(std::optional<TextComponent>&& byline, std::vector<Thumbnail> avatar) {
  if (!byline) return std::nullopt;
  ChannelTag tag = channel_from_component(std::move(*byline));
  return VideoItemChannel{std::move(tag.id), std::move(tag.name), std::move(avatar)};
}

// The duration the first DEFAULT overlay shows.
std::optional<std::uint32_t> overlay_length(const std::vector<r::TimeOverlay>& overlays) {
  // Skips overlays of any other style and DEFAULT ones whose text does not parse as a duration,
  // and returns the first one that does.
  for (const auto& o : overlays) {
    const auto& t = o.thumbnail_overlay_time_status_renderer;
    if (t.style != r::TimeOverlayStyle::Default) continue;
    if (auto d = parse_duration(t.text)) return d;
  }
  return std::nullopt;
}

bool has_live_overlay(const std::vector<r::TimeOverlay>& overlays) {
  for (const auto& o : overlays)
    if (o.thumbnail_overlay_time_status_renderer.style == r::TimeOverlayStyle::Live) return true;
  return false;
}

VideoItem from_video(r::VideoRenderer&& v) {
  VideoItem item;
  item.id = std::move(v.video_id);
  item.name = std::move(v.title);
  std::vector<Thumbnail> avatar;
  // The avatar comes from the supported-renderers form first and the plain channel thumbnail
  // second. With neither, the channel gets an empty avatar.
  if (v.channel_thumbnail_supported_renderers)
    avatar = to_thumbnails(v.channel_thumbnail_supported_renderers->channel_thumbnail_with_link_renderer.thumbnail);
  else if (v.channel_thumbnail)
    avatar = to_thumbnails(*v.channel_thumbnail);
  item.channel = item_channel(std::move(v.short_byline_text), std::move(avatar));
  item.thumbnail = to_thumbnails(v.thumbnail);
  if (v.view_count_text) item.view_count = parse_count(*v.view_count_text);
  item.publish_date_text = std::move(v.published_time_text);
  // The description snippet wins. Otherwise the first detailed metadata snippet's text is used; an
  // empty snippet list gives no description.
  if (v.description_snippet)
    item.short_description = std::move(v.description_snippet);
  else if (v.detailed_metadata_snippets && !v.detailed_metadata_snippets->empty())
    item.short_description = std::move(v.detailed_metadata_snippets->front().snippet_text);
  if (v.length_text) item.length_seconds = parse_duration(*v.length_text);
  // The length text wins. The overlays are consulted only when that text was missing or did not
  // parse.
  if (!item.length_seconds) item.length_seconds = overlay_length(v.thumbnail_overlays);
  // Only live-now badges survive decoding.
  item.is_live = !v.badges.empty() || has_live_overlay(v.thumbnail_overlays);
  return item;
}

VideoItem from_reel(r::ReelItemRenderer&& v) {
  VideoItem item;
  item.id = std::move(v.video_id);
  item.name = std::move(v.headline);
  item.thumbnail = to_thumbnails(v.thumbnail);
  if (v.view_count_text) item.view_count = parse_count(*v.view_count_text);
  // The publish text comes from deep inside the reel watch endpoint's overlay header. Without an
  // endpoint it stays unset, and a reel never gets a channel or a length here.
  if (v.navigation_endpoint)
    item.publish_date_text = std::move(v.navigation_endpoint->reel_watch_endpoint.overlay.reel_player_overlay_renderer
                                 .reel_player_header_supported_renderers.reel_player_header_renderer.timestamp_text);
  return item;
}

VideoItem from_shorts_lockup(r::ShortsLockupViewModel&& v) {
  VideoItem item;
  item.id = std::move(v.entity_id);
  // For example, "shorts-shelf-item-abc" becomes "abc". An id without the prefix is kept whole.
  if (std::string_view(item.id).starts_with(kShortsEntityPrefix)) item.id.erase(0, kShortsEntityPrefix.size());
  item.name = std::move(v.overlay_metadata.primary_text);
  item.thumbnail = to_thumbnails(v.thumbnail);
  // The overlay's secondary text is read as the view count. A short lockup gets no channel, date
  // or length.
  if (v.overlay_metadata.secondary_text) item.view_count = parse_count(*v.overlay_metadata.secondary_text);
  return item;
}

VideoItem from_playlist_video(r::PlaylistVideoRenderer&& v) {
  VideoItem item;
  item.id = std::move(v.video_id);
  item.name = std::move(v.title);
  item.channel = item_channel(std::move(v.short_byline_text), {});
  item.thumbnail = to_thumbnails(v.thumbnail);
  // A length the reply states directly wins over the first DEFAULT overlay.
  item.length_seconds = v.length_seconds ? v.length_seconds : overlay_length(v.thumbnail_overlays);
  item.is_live = has_live_overlay(v.thumbnail_overlays);
  // "2.3bn views • 16 years ago"
  if (v.video_info) {
    std::string_view info = *v.video_info;
    // For "2.3bn views • 16 years ago" the separator is found, the views part is "2.3bn views" and
    // the date becomes "16 years ago". Without a separator, `substr(0, npos)` is the whole text:
    // it is still tested as views, and no date is set.
    const std::size_t sep = info.find(kPartSeparator);
    const std::string_view views = info.substr(0, sep);
    if (is_views_text(views)) item.view_count = parse_count(views);
    if (sep != std::string_view::npos) item.publish_date_text = std::string(info.substr(sep + kPartSeparator.size()));
  }
  return item;
}

PlaylistItem from_playlist(r::PlaylistRenderer&& p) {
  PlaylistItem item;
  item.id = std::move(p.playlist_id);
  item.name = std::move(p.title);
  // The first entry of the thumbnails list wins, then the single thumbnail. With neither, the
  // playlist has no picture.
  if (p.thumbnails && !p.thumbnails->empty())
    item.thumbnail = to_thumbnails(p.thumbnails->front());
  else if (p.thumbnail)
    item.thumbnail = to_thumbnails(*p.thumbnail);
  item.video_count = p.video_count;
  // An exact video count wins. The short text is parsed only when that count is missing.
  if (!item.video_count && p.video_count_short_text) item.video_count = parse_count(*p.video_count_short_text);
  if (p.short_byline_text) {
    item.channel = channel_from_component(std::move(*p.short_byline_text));
    // Verification is set on the channel just built from the byline. Without a byline the owner
    // badges are ignored.
    item.channel->verification = verification_from_badges(p.owner_badges);
  }
  return item;
}

ChannelItem from_channel(r::ChannelRenderer&& c) {
  ChannelItem item;
  item.id = std::move(c.channel_id);
  item.name = std::move(c.title);
  item.avatar = to_thumbnails(c.thumbnail);
  item.verification = verification_from_badges(c.owner_badges);
  item.short_description = std::move(c.description_snippet);
  // Today the site sends the handle where the subscriber count used to be, and the count
  // where the video count was.
  if (c.subscriber_count_text && c.subscriber_count_text->starts_with("@")) {
    // For example, a subscriber text of "@name" and a video text of "1.2M subscribers" give the
    // handle "@name" and a subscriber count parsed from the second text. The video count stays
    // unset.
    item.handle = std::move(c.subscriber_count_text);
    if (c.video_count_text) item.subscriber_count = parse_count(*c.video_count_text);
  } else {
    if (c.subscriber_count_text) item.subscriber_count = parse_count(*c.subscriber_count_text);
    if (c.video_count_text) item.video_count = parse_count(*c.video_count_text);
  }
  return item;
}

// ---- Lockups

TextComponent* part_text(r::MetadataPart& part) {
  // A part that is not plain text is read as an avatar stack's text. `std::get` throws
  // `std::bad_variant_access` if it holds anything else.
  if (auto* t = std::get_if<TextComponent>(&part.value)) return t;
  return &std::get<r::AvatarStack>(part.value).avatar_stack_view_model.text;
}

struct LockupRows {
  std::optional<ChannelTag> channel;
  std::optional<std::uint64_t> views;
  std::optional<std::string> published;
};

// Looks row by row for the first part whose text reads as a view count. That part gives the count,
// and the part right after it, when there is one, gives the publish text. For example, rows
// [["Chan"], ["12K views", "3 days ago"]] give views from row 1, "3 days ago" as published, and
// the channel from row 0.
LockupRows read_lockup_rows(std::vector<r::PhMetadataRow>& rows) {
  LockupRows out;
  // `rows.size()` marks "not found yet". The outer loop condition stops the scan once the views
  // row has been set.
  std::size_t views_row = rows.size();
  for (std::size_t ri = 0; ri < rows.size() && views_row == rows.size(); ++ri) {
    auto& parts = rows[ri].metadata_parts;
    for (std::size_t pi = 0; pi < parts.size(); ++pi) {
      const TextComponent* t = part_text(parts[pi]);
      if (!is_views_text(t->text)) continue;
      views_row = ri;
      out.views = parse_count(t->text);
      // The publish text is moved out of the part, so this reads the rows destructively.
      if (pi + 1 < parts.size()) out.published = std::move(part_text(parts[pi + 1])->text);
      break;
    }
  }
  // The first row names the channel, unless it is the views row (channel tabs send none) or
  // its first part links elsewhere ("View full playlist").
  if (!rows.empty() && views_row != 0 && !rows.front().metadata_parts.empty()) {
    TextComponent* first = part_text(rows.front().metadata_parts.front());
    // A first part with no link is also taken as the channel name. Only a link that
    // `is_channel_link` rejects suppresses it.
    if (!first->link || is_channel_link(*first->link)) out.channel = channel_from_component(std::move(*first));
  }
  return out;
}

// Calls `each` with the text of every badge on the picture, in order.
template <class F>
void for_each_badge_text(const r::ImageViewOl& image, F&& each) {
  for (const auto& overlay : image.overlays)
    for (const auto& badge : overlay.thumbnail_overlay_badge_view_model.thumbnail_badges)
      each(std::string_view(badge.thumbnail_badge_view_model.text));
}

// A plain image is used as it is. Otherwise the collection's primary thumbnail supplies the
// picture and badges.
r::ImageViewOl& lockup_image(r::ContentImage& image) {
  if (auto* plain = std::get_if<r::ImageViewOl>(&image.value)) return *plain;
  return std::get<r::CollectionThumbnailViewModel>(image.value).primary_thumbnail.thumbnail_view_model;
}

// Rows and image are read once for both kinds. An Unknown content type maps to nothing, so the
// caller drops the item.
std::optional<YouTubeItem> from_lockup(r::LockupViewModel&& l) {
  auto& meta = l.metadata.lockup_metadata_view_model;
  LockupRows rows = read_lockup_rows(meta.metadata.content_metadata_view_model.metadata_rows);
  r::ImageViewOl& image = lockup_image(l.content_image);
  switch (l.content_type) {
    case r::LockupContentType::Video: {
      VideoItem item;
      item.id = std::move(l.content_id);
      item.name = std::move(meta.title);
      // A lockup video's channel has an id and a name but never an avatar.
      if (rows.channel) item.channel = VideoItemChannel{std::move(rows.channel->id), std::move(rows.channel->name), {}};
      item.thumbnail = to_thumbnails(image.image);
      item.view_count = rows.views;
      item.publish_date_text = std::move(rows.published);
      for_each_badge_text(image, [&](std::string_view text) {
        if (text == kLiveBadgeText) item.is_live = true;
        // "LIVE" sets `is_live`. The first badge containing a colon, such as "12:34", is parsed as
        // the length, and other badges are ignored.
        if (!item.length_seconds && text.find(':') != std::string_view::npos) item.length_seconds = parse_duration(text);
      });
      return item;
    }
    case r::LockupContentType::Playlist: {
      PlaylistItem item;
      item.id = std::move(l.content_id);
      item.name = std::move(meta.title);
      item.channel = std::move(rows.channel);
      item.thumbnail = to_thumbnails(image.image);
      for_each_badge_text(image, [&](std::string_view text) {
        // The first badge that reads as a video count sets the count, and later ones are ignored.
        if (!item.video_count && is_video_count_text(text)) item.video_count = parse_count(text);
      });
      return item;
    }
    case r::LockupContentType::Unknown:
      break;
  }
  return std::nullopt;
}

}  // namespace

// Containers, continuations, corrected queries and unknown kinds have no branch and give nothing.
// An Unknown lockup type also gives nothing.
std::optional<YouTubeItem> YouTubeListMapper::map_item(r::YouTubeListItem&& item) {
  return std::visit(
      [](auto& v) -> std::optional<YouTubeItem> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, r::VideoRenderer>) return from_video(std::move(v));
        else if constexpr (std::is_same_v<T, r::ReelItemRenderer>) return from_reel(std::move(v));
        else if constexpr (std::is_same_v<T, r::ShortsLockupViewModel>) return from_shorts_lockup(std::move(v));
        else if constexpr (std::is_same_v<T, r::PlaylistVideoRenderer>) return from_playlist_video(std::move(v));
        else if constexpr (std::is_same_v<T, r::PlaylistRenderer>) return from_playlist(std::move(v));
        else if constexpr (std::is_same_v<T, r::ChannelRenderer>) return from_channel(std::move(v));
        else if constexpr (std::is_same_v<T, r::LockupViewModel>) return from_lockup(std::move(v));
        else return std::nullopt;
      },
      item.value);
}

namespace {

// The items a list holds once rich items and sections are opened: room for its mapped items.
std::size_t leaf_count(const r::YouTubeListItem& item) {
  // Mirrors the walk below: a rich item without content counts 0, a section counts the sum of its
  // nested items, and anything else counts 1. Continuation and corrected-query items also count 1
  // yet yield no item, so the reservation is an upper bound.
  if (const auto* rich = std::get_if<r::RichItemRenderer>(&item.value))
    return rich->content.has_value() ? leaf_count(*rich->content) : 0;
  if (const auto* section = std::get_if<r::ItemSectionRenderer>(&item.value)) {
    std::size_t n = 0;
    for (const auto& nested : section->contents.items) n += leaf_count(nested);
    return n;
  }
  return 1;
}

std::size_t leaf_count(const r::LenientList<r::YouTubeListItem>& list) {
  std::size_t n = 0;
  for (const auto& item : list.items) n += leaf_count(item);
  return n;
}

// One item, and the items nested in it where they stand: document order. `add` is handed
// every item that is neither a container nor the list's tail.
template <class Add>
void walk(r::YouTubeListItem& item, MappedList& out, Add& add) {
  // A rich item or section is opened in place, so nested items keep document order.
  if (auto* rich = std::get_if<r::RichItemRenderer>(&item.value)) {
    if (rich->content.has_value()) walk(*rich->content, out, add);
  } else if (auto* section = std::get_if<r::ItemSectionRenderer>(&item.value)) {
    for (auto& nested : section->contents.items) walk(nested, out, add);
  } else if (auto* c = std::get_if<r::ContinuationItemRenderer>(&item.value)) {
    // A later continuation with a token overrides an earlier one, and one without a token leaves
    // the earlier token in place.
    if (auto token = continuation_token(c->continuation_endpoint)) out.ctoken = std::move(token);
  } else if (auto* q = std::get_if<r::ShowingResultsForRenderer>(&item.value)) {
    // The first corrected query wins, and later ones are ignored.
    if (!out.corrected_query) out.corrected_query = std::move(q->corrected_query);
  } else {
    add(item);
  }
}

// The video an item maps to, straight into `out`; items of other kinds give nothing.
void add_video(r::YouTubeListItem& item, std::vector<VideoItem>& out) {
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, r::VideoRenderer>) out.push_back(from_video(std::move(v)));
        else if constexpr (std::is_same_v<T, r::ReelItemRenderer>) out.push_back(from_reel(std::move(v)));
        else if constexpr (std::is_same_v<T, r::ShortsLockupViewModel>) out.push_back(from_shorts_lockup(std::move(v)));
        else if constexpr (std::is_same_v<T, r::PlaylistVideoRenderer>) out.push_back(from_playlist_video(std::move(v)));
        else if constexpr (std::is_same_v<T, r::LockupViewModel>) {
          // Non-video lockups are rejected before mapping. From here `from_lockup` can only return
          // a `VideoItem` or nothing, so the `std::get` below sees only that alternative.
          if (v.content_type != r::LockupContentType::Video) return;
          if (auto mapped = from_lockup(std::move(v))) out.push_back(std::move(std::get<VideoItem>(*mapped)));
        }
      },
      item.value);
}

}  // namespace

// Walks every top-level item in order and appends each mapped item. Items `map_item` cannot map
// are dropped without a warning.
MappedList YouTubeListMapper::map(r::LenientList<r::YouTubeListItem>&& list) {
  MappedList out;
  out.items.reserve(leaf_count(list));
  auto add = [&](r::YouTubeListItem& item) {
    if (auto mapped = map_item(std::move(item))) out.items.push_back(std::move(*mapped));
  };
  for (auto& item : list.items) walk(item, out, add);
  return out;
}

// The same walk as `map`, keeping only videos: each goes into the page as it is mapped, with
// no list of mixed items in between.
Paginator<VideoItem> YouTubeListMapper::videos(r::LenientList<r::YouTubeListItem>&& list) {
  Paginator<VideoItem> out;
  out.items.reserve(leaf_count(list));
  // `tail` is scratch space that `walk` fills with the continuation token and corrected query.
  // Only the token is carried into the page; the corrected query is discarded.
  MappedList tail;
  auto add = [&](r::YouTubeListItem& item) { add_video(item, out.items); };
  for (auto& item : list.items) walk(item, tail, add);
  out.ctoken = std::move(tail.ctoken);
  return out;
}

}  // namespace quarnet
