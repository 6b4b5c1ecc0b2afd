#pragma once
// The search and trending replies: thin chains of wrappers down to a list of items.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/list_item.h"

namespace quarnet::response {

struct TwoColumnSearchResultsRenderer {
  YouTubeListRendererWrap primary_contents;

  static constexpr std::string_view kName = "TwoColumnSearchResultsRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&TwoColumnSearchResultsRenderer::primary_contents>("primaryContents")};
  }
  bool operator==(const TwoColumnSearchResultsRenderer&) const = default;
};

namespace search {
struct Contents {
  TwoColumnSearchResultsRenderer two_column_search_results_renderer;

  static constexpr std::string_view kName = "Contents";
  static constexpr auto fields() {
    return std::tuple{field<&Contents::two_column_search_results_renderer>("twoColumnSearchResultsRenderer")};
  }
  bool operator==(const Contents&) const = default;
};
}  // namespace search

// The search reply. Its items sit at contents → twoColumnSearchResultsRenderer →
// primaryContents → sectionListRenderer → contents.
struct Search {
  std::optional<std::uint64_t> estimated_results;  // sent as a string of digits
  search::Contents contents;
  ResponseContext response_context;

  static constexpr std::string_view kName = "Search";
  static constexpr auto fields() {
    return std::tuple{
        field<&Search::estimated_results, OptCodec<DecimalStringCodec<std::uint64_t>>>("estimatedResults",
                                                                                        Presence::Optional),
        field<&Search::contents>("contents"), field<&Search::response_context>("responseContext")};
  }
  bool operator==(const Search&) const = default;

  const LenientList<YouTubeListItem>& items() const noexcept {
    return contents.two_column_search_results_renderer.primary_contents.section_list_renderer.contents;
  }
};

// One tab of the trending page: its content leads to a section list of items.
using TrendingTab = Tab<ContentRenderer<YouTubeListRendererWrap>>;

// The trending reply. Its items sit at contents → twoColumnBrowseResultsRenderer → (tabs) →
// tabRenderer → content → sectionListRenderer → contents; tabs that do not decode (those
// without content) are left out silently.
struct Trending {
  TwoColumnBrowseResults<TrendingTab> contents;

  static constexpr std::string_view kName = "Trending";
  static constexpr auto fields() { return std::tuple{field<&Trending::contents>("contents")}; }
  bool operator==(const Trending&) const = default;

  const std::vector<TrendingTab>& tabs() const noexcept { return contents.two_column_browse_results_renderer.contents; }
};

std::expected<Decoded<Search>, DecodeError> decode_search(json::Input body);
std::expected<Decoded<Trending>, DecodeError> decode_trending(json::Input body);

// Every warning of the reply's lenient lists, in document order.
std::vector<std::string> warnings_of(const Search& reply);
std::vector<std::string> warnings_of(const Trending& reply);

}  // namespace quarnet::response
