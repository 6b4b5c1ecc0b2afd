#pragma once
// `YouTubeListMapper`: a decoded list of items (search results, trending, related videos,
// channel tabs, playlist entries) as public items, with the list's continuation token and the
// corrected query it may carry. Rich items, shelves and sections are flattened in document
// order; items of kinds the model has no place for give nothing.

#include <optional>
#include <string>
#include <vector>

#include "quarnet/src/client/model.h"
#include "quarnet/src/client/response/list_item.h"

namespace quarnet {

struct MappedList {
  std::vector<YouTubeItem> items;
  std::optional<std::string> ctoken;           // the last continuation of the list
  std::optional<std::string> corrected_query;  // the first one
};

// The lists are taken apart: their texts move into the items.
class YouTubeListMapper {
 public:
  static MappedList map(response::LenientList<response::YouTubeListItem>&& list);
  // One item on its own (a nested one is not descended into).
  static std::optional<YouTubeItem> map_item(response::YouTubeListItem&& item);

  // The video items of a list, in order, and the token.
  static Paginator<VideoItem> videos(response::LenientList<response::YouTubeListItem>&& list);
};

}  // namespace quarnet
