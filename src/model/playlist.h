#pragma once
// A catalogue playlist as the model keeps it: its own fields and, once its page has been
// loaded, the ids of its videos in order.

#include <cstdint>
#include <string>
#include <vector>

namespace orba {

struct PlaylistRecord {
  std::string id;
  std::string title;
  std::string channel_id;
  std::string channel_name;  // "Unknown" when the catalogue names none
  std::string thumbnail_url;
  std::string seed;
  std::uint64_t video_count = 0;
  std::vector<std::string> video_ids;  // empty until the playlist page has been loaded

  bool operator==(const PlaylistRecord&) const = default;
  std::string debug() const;
};

}  // namespace orba
