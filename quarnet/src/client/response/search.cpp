/*
 * Decodes the search and trending replies through the shared decode_text and gathers the warnings
 * of their lenient lists. For trending, the warnings of every tab's section list go into one
 * vector, in tab order.
 */
#include "quarnet/src/client/response/search.h"

namespace quarnet::response {

std::expected<Decoded<Search>, DecodeError> decode_search(json::Input body) { return response::decode_text<Search>(body); }

std::expected<Decoded<Trending>, DecodeError> decode_trending(json::Input body) { return response::decode_text<Trending>(body); }

std::vector<std::string> warnings_of(const Search& reply) {
  std::vector<std::string> out;
  collect_warnings(reply.items(), out);
  return out;
}

std::vector<std::string> warnings_of(const Trending& reply) {
  std::vector<std::string> out;
  for (const auto& tab : reply.tabs()) collect_warnings(tab.tab_renderer.content.section_list_renderer.contents, out);
  return out;
}

}  // namespace quarnet::response
