/*
 * Writes the catalogue client's mapped public model as JSON, one write overload per result type,
 * each producing a single object value after whatever key the caller wrote. Every field is written
 * and absent optionals become null, so an object's keys don't depend on the data. Some fields are
 * reduced rather than copied: picture lists and tags become counts, continuation tokens become
 * "present" or null, and rich text becomes plain text. page writes a Paginator with a per-item
 * writer, and item sends each YouTubeItem alternative to the video, playlist or channel writer.
 */
#include "tools/quarnet-map/model_json.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace quarnet_map {
namespace {

using namespace quarnet;

// Each opt writes its key and then either the value or null, so the key is present either way.
void opt(json::Writer& w, std::string_view k, const std::optional<std::string>& v) {
  w.key(k);
  v ? w.string(*v) : w.null();
}
void opt(json::Writer& w, std::string_view k, const std::optional<std::uint64_t>& v) {
  w.key(k);
  v ? w.number(*v) : w.null();
}
void opt(json::Writer& w, std::string_view k, const std::optional<std::uint32_t>& v) {
  w.key(k);
  // Widened so every number goes through the writer's 64-bit overload.
  v ? w.number(static_cast<std::uint64_t>(*v)) : w.null();
}
// Only whether a token exists is shown, never its text.
void token(json::Writer& w, std::string_view k, const std::optional<std::string>& v) {
  w.key(k);
  v ? w.string("present") : w.null();
}
void text(json::Writer& w, std::string_view k, std::string_view v) { w.key(k).string(v); }
void pictures(json::Writer& w, std::string_view k, const std::vector<Thumbnail>& v) {
  // Only the number of pictures is written, not their addresses or sizes.
  w.key(k).number(static_cast<std::uint64_t>(v.size()));
}
void verification(json::Writer& w, Verification v) { w.key("verification").string(verification_name(v)); }

// The channel is a nested object or null; its avatar becomes a count as elsewhere.
void item_channel(json::Writer& w, const std::optional<VideoItemChannel>& c) {
  w.key("channel");
  if (!c) {
    w.null();
    return;
  }
  w.begin_object();
  text(w, "id", c->id);
  text(w, "name", c->name);
  pictures(w, "avatar", c->avatar);
  w.end_object();
}

// Takes the key because it serves both "channel" and "author".
void channel_tag(json::Writer& w, std::string_view k, const std::optional<ChannelTag>& c) {
  w.key(k);
  if (!c) {
    w.null();
    return;
  }
  w.begin_object();
  text(w, "id", c->id);
  text(w, "name", c->name);
  pictures(w, "avatar", c->avatar);
  verification(w, c->verification);
  opt(w, "subscriber_count", c->subscriber_count);
  w.end_object();
}

void video_item(json::Writer& w, const VideoItem& v) {
  w.begin_object();
  // The "kind" tag tells the three item shapes apart in a mixed list.
  w.key("kind").string("video");
  text(w, "id", v.id);
  text(w, "name", v.name);
  item_channel(w, v.channel);
  pictures(w, "thumbnail", v.thumbnail);
  opt(w, "view_count", v.view_count);
  opt(w, "publish_date_text", v.publish_date_text);
  opt(w, "short_description", v.short_description);
  opt(w, "length_seconds", v.length_seconds);
  w.key("is_live").boolean(v.is_live);
  w.end_object();
}

void playlist_item(json::Writer& w, const PlaylistItem& p) {
  w.begin_object();
  w.key("kind").string("playlist");
  text(w, "id", p.id);
  text(w, "name", p.name);
  channel_tag(w, "channel", p.channel);
  pictures(w, "thumbnail", p.thumbnail);
  opt(w, "video_count", p.video_count);
  w.end_object();
}

void channel_item(json::Writer& w, const ChannelItem& c) {
  w.begin_object();
  w.key("kind").string("channel");
  text(w, "id", c.id);
  text(w, "name", c.name);
  opt(w, "handle", c.handle);
  pictures(w, "avatar", c.avatar);
  verification(w, c.verification);
  opt(w, "subscriber_count", c.subscriber_count);
  opt(w, "video_count", c.video_count);
  text(w, "short_description", c.short_description);
  w.end_object();
}

// Any alternative other than VideoItem and PlaylistItem is written as a channel item.
void item(json::Writer& w, const YouTubeItem& i) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, VideoItem>) video_item(w, v);
        else if constexpr (std::is_same_v<T, PlaylistItem>) playlist_item(w, v);
        else channel_item(w, v);
      },
      i);
}

void comment(json::Writer& w, const Comment& c) {
  w.begin_object();
  text(w, "id", c.id);
  channel_tag(w, "author", c.author);
  text(w, "text", c.text.to_plaintext());
  // The key follows the field's own spelling, unlike video_item's "publish_date_text".
  opt(w, "publish_date_txt", c.publish_date_txt);
  opt(w, "like_count", c.like_count);
  // reply_count is not optional, so it is always a number, never null.
  w.key("reply_count").number(static_cast<std::uint64_t>(c.reply_count));
  w.key("pinned").boolean(c.pinned);
  w.key("hearted").boolean(c.hearted);
  w.key("by_owner").boolean(c.by_owner);
  w.end_object();
}

// A page: its count, the number of its items, the items, the token and visitor data.
template <class T, class F>
void page(json::Writer& w, std::string_view k, const Paginator<T>& p, F&& each) {
  w.key(k).begin_object();
  opt(w, "count", p.count);
  // "length" is the items actually held, beside the reported "count" (null when absent), so a page
  // reporting 1200 but holding 20 shows both.
  w.key("length").number(static_cast<std::uint64_t>(p.items.size()));
  w.key("items").begin_array();
  for (const auto& i : p.items) each(w, i);
  w.end_array();
  token(w, "ctoken", p.ctoken);
  opt(w, "visitor_data", p.visitor_data);
  w.end_object();
}

}  // namespace

void write(json::Writer& w, const SearchResult& v) {
  w.begin_object();
  // Search results mix item kinds, so each goes through item's dispatch.
  page(w, "items", v.items, item);
  opt(w, "corrected_query", v.corrected_query);
  text(w, "visitor_data", v.visitor_data);
  w.end_object();
}

// Trending is a plain list with no paginator, so only its length and items are written.
void write(json::Writer& w, const std::vector<VideoItem>& v) {
  w.begin_object();
  w.key("length").number(static_cast<std::uint64_t>(v.size()));
  w.key("items").begin_array();
  for (const auto& i : v) video_item(w, i);
  w.end_array();
  w.end_object();
}

void write(json::Writer& w, const VideoDetails& v) {
  w.begin_object();
  text(w, "id", v.id);
  text(w, "name", v.name);
  channel_tag(w, "channel", v.channel);
  opt(w, "view_count", v.view_count);
  opt(w, "like_count", v.like_count);
  opt(w, "publish_date_txt", v.publish_date_txt);
  text(w, "description", v.description.to_plaintext());
  w.key("is_live").boolean(v.is_live);
  // Related entries are video items and top comments use comment, each in its own page object.
  page(w, "related", v.related, video_item);
  page(w, "top_comments", v.top_comments, comment);
  text(w, "visitor_data", v.visitor_data);
  w.end_object();
}

// The comments page is wrapped under "comments" so the value is an object like the other results.
void write(json::Writer& w, const Paginator<Comment>& v) {
  w.begin_object();
  page(w, "comments", v, comment);
  w.end_object();
}

void write(json::Writer& w, const Channel& v) {
  w.begin_object();
  text(w, "id", v.id);
  text(w, "name", v.name);
  opt(w, "handle", v.handle);
  opt(w, "subscriber_count", v.subscriber_count);
  pictures(w, "avatar", v.avatar);
  verification(w, v.verification);
  text(w, "description", v.description);
  // Tags are written only as a count.
  w.key("tags").number(static_cast<std::uint64_t>(v.tags.size()));
  pictures(w, "banner", v.banner);
  page(w, "content", v.content, video_item);
  w.end_object();
}

void write(json::Writer& w, const Playlist& v) {
  w.begin_object();
  text(w, "id", v.id);
  text(w, "name", v.name);
  opt(w, "description", v.description);
  channel_tag(w, "channel", v.channel);
  pictures(w, "thumbnail", v.thumbnail);
  opt(w, "video_count", v.video_count);
  // Playlist videos are a page of video items, with count, length and token as in page.
  page(w, "videos", v.videos, video_item);
  w.end_object();
}

}  // namespace quarnet_map
