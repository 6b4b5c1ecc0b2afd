/*
 * Instantiates the channel reply's decoders once, gives the header its single-key decode, and
 * reads a decoded reply: tabs() reaches the tab list through the optional contents, and
 * warnings_of walks those tabs to gather their list warnings.
 */
#include "quarnet/src/client/response/channel.h"

namespace quarnet::response {

template std::expected<Decoded<Channel>, DecodeError> decode_text<Channel>(json::Input);
template std::expected<Decoded<channel::Header>, DecodeError> decode_text<channel::Header>(json::Input);
template std::expected<Decoded<TabRendererWrap>, DecodeError> decode_text<TabRendererWrap>(json::Input);

bool channel::Header::decode(Element e, Header& out, Ctx& ctx) { return decode_single_key<Header>(e, out.value, ctx); }

const std::vector<TabRendererWrap>& Channel::tabs() const noexcept {
  // Returning a reference needs an object that outlives the call, so one static empty vector
  // serves every reply that has no contents.
  static const std::vector<TabRendererWrap> kNone;
  return contents ? contents->two_column_browse_results_renderer.contents : kNone;
}

std::expected<Decoded<Channel>, DecodeError> decode_channel(json::Input body) { return response::decode_text<Channel>(body); }

std::vector<std::string> warnings_of(const Channel& reply) {
  std::vector<std::string> out;
  for (const auto& tab : reply.tabs()) {
    const auto& content = tab.tab_renderer.content;
    if (!content) continue;
    if (content->section_list_renderer) collect_warnings(content->section_list_renderer->contents, out);
    if (content->rich_grid_renderer) collect_warnings(content->rich_grid_renderer->contents, out);
  }
  return out;
}

}  // namespace quarnet::response
