/*
 * Holds the out-of-line parts of the playlist reply: one explicit instantiation of each decoder
 * that playlist.h declares extern, the header's single-key decode, the tab accessor and the
 * warning gatherer, which walks the entry lists through for_each_entry_list.
 */
#include "quarnet/src/client/response/playlist.h"

namespace quarnet::response {

// Each line matches an extern template declaration, so these decoders are compiled here only.
template std::expected<Decoded<Playlist>, DecodeError> decode_text<Playlist>(json::Input);
template std::expected<Decoded<playlist::Header>, DecodeError> decode_text<playlist::Header>(json::Input);
template std::expected<Decoded<playlist::Header>, DecodeError> decode_element<playlist::Header>(Element, std::size_t);
template std::expected<Decoded<playlist::Sidebar>, DecodeError> decode_text<playlist::Sidebar>(json::Input);
template std::expected<Decoded<playlist::Sidebar>, DecodeError> decode_element<playlist::Sidebar>(Element, std::size_t);
template std::expected<Decoded<playlist::ItemSection>, DecodeError> decode_text<playlist::ItemSection>(json::Input);
template std::expected<Decoded<SidebarItemPrimary>, DecodeError> decode_text<SidebarItemPrimary>(json::Input);
template std::expected<Decoded<ButtonAction>, DecodeError> decode_text<ButtonAction>(json::Input);

bool playlist::Header::decode(Element e, Header& out, Ctx& ctx) { return decode_single_key<Header>(e, out.value, ctx); }

const std::vector<PlaylistTab>& Playlist::tabs() const noexcept {
  // A function-local static, so the returned reference stays valid when contents is absent.
  static const std::vector<PlaylistTab> kNone;
  return contents ? contents->two_column_browse_results_renderer.contents : kNone;
}

std::expected<Decoded<Playlist>, DecodeError> decode_playlist(json::Input body) { return response::decode_text<Playlist>(body); }

std::vector<std::string> warnings_of(const Playlist& reply) {
  // Warnings are appended list by list, in the order for_each_entry_list visits the lists.
  std::vector<std::string> out;
  for_each_entry_list(reply, [&](const LenientList<YouTubeListItem>& list) { collect_warnings(list, out); });
  return out;
}

}  // namespace quarnet::response
