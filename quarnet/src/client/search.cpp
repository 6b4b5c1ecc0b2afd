// The search queries and the search reply's mapping.

#include "quarnet/src/client/list_mapper.h"
#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/query_support.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/search_filter.h"

namespace quarnet {
namespace {

// Every search asks for results of all kinds ("8AEB").
constexpr std::string_view kSearchParams = "8AEB";

// Shared by both search entry points: they differ only in the operation name and the params text.
QueryResult<SearchResult> run_search(const QuarnetQuery& query, std::string_view operation, std::string_view text,
                                     std::string_view params) {
  // The rest runs under a span named after the operation and tagged with the search text.
  const QuarnetQuery q = query.in_span(query_span(operation, {{"query", text}}));
  // The desktop "search" request is decoded by decode_search, then passed through the map_response
  // overload below with the request's context.
  return execute_request_ctx<SearchResult>(q, desktop_request(operation, text, "search", search_body(text, params)),
                                           response::decode_search,
                                           [](response::Search&& r, const MapContext& ctx) { return map_response(std::move(r), ctx); });
}

}  // namespace

// The search reply's section list is handed whole to the list mapper, which splits it into items,
// a continuation token and any corrected query.
std::expected<Mapped<SearchResult>, Error> map_response(response::Search&& reply, const MapContext& ctx) {
  Mapped<SearchResult> out;
  out.warnings = response::warnings_of(reply);
  MappedList list = YouTubeListMapper::map(
      std::move(reply.contents.two_column_search_results_renderer.primary_contents.section_list_renderer.contents));
  auto& page = out.value.items;
  page.items = std::move(list.items);
  // The ctoken decides the count below. For example, a page of 7 items with no ctoken gets count
  // 7, while a page with a ctoken takes estimated_results, which may be absent.
  page.ctoken = std::move(list.ctoken);
  // The last page counts what it holds; others say how many there are in all.
  page.count = page.ctoken ? reply.estimated_results : std::optional<std::uint64_t>(page.items.size());
  page.visitor_data = ctx.visitor_data;
  out.value.corrected_query = std::move(list.corrected_query);
  // Visitor data the reply carries wins; otherwise the request's own is kept.
  out.value.visitor_data = reply.response_context.visitor_data.value_or(ctx.visitor_data);
  return out;
}

// Every plain search sends the fixed all-kinds params.
QueryResult<SearchResult> QuarnetQuery::search(std::string_view query) const {
  return run_search(*this, "search", query, kSearchParams);
}

// A filter with nothing set encodes to an empty string, and that empty text is what is sent as
// params.
QueryResult<SearchResult> QuarnetQuery::search_filter(std::string_view query, const SearchFilter& filter) const {
  return run_search(*this, "search_filter", query, filter.encode());
}

}  // namespace quarnet
