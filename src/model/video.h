#pragma once
// A catalogue video as the model keeps it, with its comments and skip segments. Plain values:
// copying one copies every text and list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/model/segment.h"

namespace orba {

struct Comment {
  std::string author;
  std::string initials;  // computed once when the comment is built (initials_from_name)
  std::string text;      // plain text
  std::uint64_t likes = 0;
  std::string time_ago;  // free text from the catalogue, shown unchanged
  bool pinned = false;
  bool hearted = false;
  std::uint32_t replies = 0;

  bool operator==(const Comment&) const = default;
  std::string debug() const;
};

struct Video {
  std::string id;
  std::string title;
  std::optional<std::string> dearrow_title;  // from DeArrow enrichment
  std::string channel_id;
  std::string channel_name;
  std::string channel_seed;  // placeholder colours of the channel's pictures
  std::string channel_avatar_url;
  std::uint64_t views = 0;
  std::string published;  // relative free text from the catalogue, shown unchanged
  std::uint32_t duration = 0;  // whole seconds
  std::string description;
  // From the catalogue (none: not known, as for a video seen only in a list); the local like is
  // added at display time.
  std::optional<std::uint64_t> likes;
  std::string seed;          // placeholder colours of the thumbnail
  std::string thumbnail_url;
  std::string category;
  bool dearrow_thumb = false;  // a DeArrow thumbnail exists
  std::vector<Segment> sponsor;
  std::vector<Comment> comments;
  bool live = false;

  bool operator==(const Video&) const = default;
  std::string debug() const;
};

}  // namespace orba
