// The trending query and the trending reply's mapping.

#include "quarnet/src/client/list_mapper.h"
#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/query_support.h"
#include "quarnet/src/client/response/search.h"

namespace quarnet {
namespace {

constexpr std::string_view kTrendingBrowseId = "FEtrending";
// Fixed params sent with the trending browse request, already in the form the request body takes.
constexpr std::string_view kTrendingParams = "4gIOGgxtb3N0X3BvcHVsYXI%3D";

}  // namespace

// Videos from every tab's section list are appended in tab order. Only each paginator's items are
// kept, so the result is one flat list with no continuation.
std::expected<Mapped<std::vector<VideoItem>>, Error> map_response(response::Trending&& reply, const MapContext&) {
  Mapped<std::vector<VideoItem>> out;
  out.warnings = response::warnings_of(reply);
  for (auto& tab : reply.contents.two_column_browse_results_renderer.contents) {
    Paginator<VideoItem> videos = YouTubeListMapper::videos(std::move(tab.tab_renderer.content.section_list_renderer.contents));
    for (auto& v : videos.items) out.value.push_back(std::move(v));
  }
  return out;
}

// This is a desktop browse request with no search text, traced under a "trending" span.
QueryResult<std::vector<VideoItem>> QuarnetQuery::trending() const {
  const QuarnetQuery q = in_span(query_span("trending"));
  return execute_request_ctx<std::vector<VideoItem>>(
      q, desktop_request("trends", "", "browse", browse_params_body(kTrendingBrowseId, kTrendingParams)),
      response::decode_trending,
      [](response::Trending&& r, const MapContext& ctx) { return map_response(std::move(r), ctx); });
}

}  // namespace quarnet
