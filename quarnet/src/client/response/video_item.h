#pragma once
// The catalogue client's model of one video in a list (search results, trending, channel
// uploads), as the response mappers fill it, and its picture record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnet {

// One size of a picture. The address may be scheme-relative ("//host/path"); a size the reply
// does not give is 0.
struct Thumbnail {
  std::string url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Thumbnail&) const = default;
};

// The channel a list item names.
struct VideoItemChannel {
  std::string id;
  std::string name;
  std::vector<Thumbnail> avatar;  // avatar sizes, any order

  bool operator==(const VideoItemChannel&) const = default;
};

struct VideoItem {
  std::string id;
  std::string name;  // the title
  std::optional<VideoItemChannel> channel;
  std::vector<Thumbnail> thumbnail;  // the video's own picture sizes
  std::optional<std::uint64_t> view_count;
  std::optional<std::string> publish_date_text;  // the site's relative age text ("3 days ago")
  std::optional<std::string> short_description;
  std::optional<std::uint32_t> length_seconds;
  bool is_live = false;

  bool operator==(const VideoItem&) const = default;
};

}  // namespace quarnet
