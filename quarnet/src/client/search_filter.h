#pragma once
// A search filter and its "params" coding: a protobuf message (field 1 the sort order,
// field 2 a message of the non-zero filters: 1 upload date, 2 type, 3 length, then one
// boolean field per feature) in URL-safe base64 with "=" written "%3D".

#include <cstdint>
#include <string>
#include <vector>

namespace quarnet {

struct SearchFilter {
  enum class Sort : std::uint32_t { Relevance = 0, Rating = 1, UploadDate = 2, ViewCount = 3 };
  enum class UploadDate : std::uint32_t { Any = 0, LastHour = 1, Today = 2, ThisWeek = 3, ThisMonth = 4, ThisYear = 5 };
  enum class ItemType : std::uint32_t { Any = 0, Video = 1, Channel = 2, Playlist = 3, Movie = 4 };
  enum class Length : std::uint32_t { Any = 0, UnderFourMinutes = 1, OverTwentyMinutes = 2, FourToTwentyMinutes = 3 };
  // The value is the feature's field number.
  enum class Feature : std::uint32_t {
    Hd = 4,
    Subtitles = 5,
    CreativeCommons = 6,
    ThreeD = 7,
    Live = 8,
    Purchased = 9,
    FourK = 14,
    ThreeSixty = 15,
    Location = 23,
    Hdr = 25,
    Vr180 = 26,
  };

  Sort sort = Sort::Relevance;
  UploadDate upload_date = UploadDate::Any;
  ItemType item_type = ItemType::Any;
  Length length = Length::Any;
  std::vector<Feature> features;  // written once each, in the order given

  // Most viewed first, videos of the last week.
  static SearchFilter popular() {
    return SearchFilter{Sort::ViewCount, UploadDate::ThisWeek, ItemType::Video, Length::Any, {}};
  }

  // The "params" text; empty when nothing is set.
  std::string encode() const;
};

}  // namespace quarnet
