#pragma once
// The catalogue client's public model: what the queries hand back once a reply is mapped.
// Beside `VideoItem` (a video in a list): channels and playlists in lists, pages of items,
// a search result, a video's details, comments, a channel and a playlist. Counts the reply
// does not give are none; texts the reply does not give are none or empty as marked.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarnet/src/client/pagination.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/video_item.h"

namespace quarnet {

// The channel a video, a comment or a playlist names.
struct ChannelTag {
  std::string id;  // empty when the reply links the name to no channel page
  std::string name;
  std::vector<Thumbnail> avatar;
  Verification verification = Verification::None;
  std::optional<std::uint64_t> subscriber_count;

  bool operator==(const ChannelTag&) const = default;
};

// A channel in a list (search results).
struct ChannelItem {
  std::string id;
  std::string name;
  std::optional<std::string> handle;  // "@name"
  std::vector<Thumbnail> avatar;
  Verification verification = Verification::None;
  std::optional<std::uint64_t> subscriber_count;
  std::optional<std::uint64_t> video_count;
  std::string short_description;

  bool operator==(const ChannelItem&) const = default;
};

// A playlist in a list (search results, related items).
struct PlaylistItem {
  std::string id;
  std::string name;
  std::optional<ChannelTag> channel;
  std::vector<Thumbnail> thumbnail;  // the cover's sizes
  std::optional<std::uint64_t> video_count;

  bool operator==(const PlaylistItem&) const = default;
};

// One item of a mixed list.
using YouTubeItem = std::variant<VideoItem, PlaylistItem, ChannelItem>;

struct SearchResult {
  Paginator<YouTubeItem> items;
  std::optional<std::string> corrected_query;  // "Showing results for ..."
  std::string visitor_data;                    // the reply's, else the one the request used

  bool operator==(const SearchResult&) const = default;
};

struct Comment {
  std::string id;
  std::optional<ChannelTag> author;  // none when the reply names no author
  RichText text;
  std::optional<std::string> publish_date_txt;  // the age as shown ("2 days ago")
  std::optional<std::uint64_t> like_count;
  std::uint32_t reply_count = 0;  // saturates
  bool pinned = false;
  bool hearted = false;  // by the video's creator
  bool by_owner = false;  // written by the video's creator

  bool operator==(const Comment&) const = default;
};

struct VideoDetails {
  std::string id;  // the id asked for
  std::string name;
  std::optional<ChannelTag> channel;  // none when the reply's owner block did not decode
  std::optional<std::uint64_t> view_count;
  std::optional<std::uint64_t> like_count;
  std::optional<std::string> publish_date_txt;  // as shown ("Jan 1, 2024")
  RichText description;
  bool is_live = false;
  Paginator<VideoItem> related;  // the related videos (other related items are left out)
  // No comments: the request for the first page (its token) and the visitor data to go with
  // it.
  Paginator<Comment> top_comments;
  std::string visitor_data;  // the reply's, else the one the request used

  bool operator==(const VideoDetails&) const = default;
};

struct Channel {
  std::string id;
  std::string name;
  std::optional<std::string> handle;  // "@name"
  std::optional<std::uint64_t> subscriber_count;
  std::vector<Thumbnail> avatar;
  Verification verification = Verification::None;
  std::string description;
  std::vector<std::string> tags;
  std::vector<Thumbnail> banner;
  Paginator<VideoItem> content;  // the first page of uploads

  bool operator==(const Channel&) const = default;
};

struct Playlist {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<ChannelTag> channel;  // the owner
  std::vector<Thumbnail> thumbnail;   // the cover's sizes
  std::optional<std::uint64_t> video_count;
  Paginator<VideoItem> videos;  // the first page of entries

  bool operator==(const Playlist&) const = default;
};

}  // namespace quarnet
