/*
 * Turns the catalogue client's records into the application's Video, Channel, PlaylistRecord and
 * Comment values. Shared helpers fill the fields that every shape has in common, and the public
 * converters add what their own source shape carries. A missing value becomes zero, an empty
 * string or kUnknownChannelName rather than a failure. Every image URL comes from
 * best_thumbnail_url, which picks the largest candidate.
 */
#include "src/backend/catalogue_records.h"

#include <utility>

#include "quarnet/src/client/model.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/video_item.h"
#include "src/model/channel.h"
#include "src/model/display.h"
#include "src/model/playlist.h"
#include "src/model/video.h"

namespace orba {

namespace {

// The fields every catalogue shape of a video gives alike: ids, title, channel, views, age and
// whether it is live. What differs between a list item and a watch page is the caller's.
template <class ChannelRecord>
Video video_record(std::string id, std::string title, std::optional<ChannelRecord> channel,
                   std::optional<std::uint64_t> views, std::optional<std::string> published, bool live,
                   const Origins& origins) {
  Video v;
  // Thumbnail and seed read id before the move below; the same order holds for the channel id, and
  // in channel_record and playlist_record.
  v.thumbnail_url = thumbnail_url_for(id, origins.services);
  v.seed = id;
  v.id = std::move(id);
  v.title = std::move(title);
  if (channel) {
    v.channel_avatar_url = best_thumbnail_url(channel->avatar);
    v.channel_seed = channel->id;
    v.channel_id = std::move(channel->id);
    v.channel_name = std::move(channel->name);
  } else {
    v.channel_name = kUnknownChannelName;
  }
  v.views = views.value_or(0);
  v.published = std::move(published).value_or("");
  v.live = live;
  return v;
}

Channel channel_record(std::string id, std::string name, const std::optional<std::string>& handle,
                       std::optional<std::uint64_t> subscribers, quarnet::Verification verification,
                       std::string description, const std::vector<quarnet::Thumbnail>& avatar) {
  Channel c;
  c.handle = handle.value_or(id);
  c.seed = id;
  c.id = std::move(id);
  c.name = std::move(name);
  c.subscribers = subscribers.value_or(0);
  c.verified = verification != quarnet::Verification::None;
  c.description = std::move(description);
  c.avatar_url = best_thumbnail_url(avatar);
  return c;
}

}  // namespace

std::string best_thumbnail_url(const std::vector<quarnet::Thumbnail>& candidates) {
  const quarnet::Thumbnail* best = nullptr;
  std::uint64_t best_area = 0;
  for (const quarnet::Thumbnail& t : candidates) {
    const std::uint64_t area = std::uint64_t{t.width} * t.height;
    // Using >= makes the later of equal-sized candidates win; 120x90 (10800) loses to 320x180
    // (57600), and the product is taken in 64 bits.
    if (best == nullptr || area >= best_area) {
      best = &t;
      best_area = area;
    }
  }
  // No candidates give an empty URL, and a scheme-relative URL beginning with "//" is prefixed
  // with "https:".
  if (best == nullptr) return {};
  if (best->url.starts_with("//")) return "https:" + best->url;
  return best->url;
}

std::string rich_text_to_plain(const quarnet::RichText& text, const quarnet::Origins& origins) {
  return text.to_plaintext_yt_host(origins.web);
}

Video video_from_item(quarnet::VideoItem item, const Origins& origins) {
  Video v = video_record(std::move(item.id), std::move(item.name), std::move(item.channel), item.view_count,
                         std::move(item.publish_date_text), item.is_live, origins);
  // A missing length becomes 0 and a missing short description becomes an empty string; list items
  // are tagged kSearchCategory.
  v.duration = item.length_seconds.value_or(0);
  v.description = std::move(item.short_description).value_or("");
  v.category = kSearchCategory;
  return v;
}

Video video_from_details(quarnet::VideoDetails details, const Origins& origins) {
  Video v = video_record(std::move(details.id), std::move(details.name), std::move(details.channel),
                         details.view_count, std::move(details.publish_date_txt), details.is_live, origins);
  // The duration is always 0 here, and the description is rendered from rich text against the
  // catalogue origins.
  v.duration = 0;
  v.description = rich_text_to_plain(details.description, origins.catalogue);
  v.likes = details.like_count;
  v.category = kVideoCategory;
  return v;
}

// In both channel converters only the description is moved out of c, so c's description field must
// not be relied on after the call.
Channel channel_from_page(quarnet::Channel& c) {
  return channel_record(c.id, c.name, c.handle, c.subscriber_count, c.verification, std::move(c.description), c.avatar);
}

Channel channel_from_item(quarnet::ChannelItem& c) {
  return channel_record(c.id, c.name, c.handle, c.subscriber_count, c.verification, std::move(c.short_description),
                        c.avatar);
}

PlaylistRecord playlist_record(std::string id, std::string title, const std::optional<quarnet::ChannelTag>& owner,
                               const std::vector<quarnet::Thumbnail>& cover, std::optional<std::uint64_t> count) {
  PlaylistRecord p;
  p.seed = id;
  p.id = std::move(id);
  p.title = std::move(title);
  // With no owner only the channel name is set, to kUnknownChannelName; a missing count becomes 0.
  if (owner) {
    p.channel_id = owner->id;
    p.channel_name = owner->name;
  } else {
    p.channel_name = kUnknownChannelName;
  }
  p.thumbnail_url = best_thumbnail_url(cover);
  p.video_count = count.value_or(0);
  return p;
}

Comment comment_from_catalogue(const quarnet::Comment& c, const quarnet::Origins& origins) {
  Comment out;
  // Initials are derived from the final author text, so a comment with no author gets the initials
  // of kUnknownChannelName.
  out.author = c.author ? c.author->name : std::string(kUnknownChannelName);
  out.initials = initials_from_name(out.author);
  out.text = rich_text_to_plain(c.text, origins);
  out.likes = c.like_count.value_or(0);
  out.time_ago = c.publish_date_txt.value_or("");
  out.pinned = c.pinned;
  out.hearted = c.hearted;
  out.replies = c.reply_count;
  return out;
}

}  // namespace orba
