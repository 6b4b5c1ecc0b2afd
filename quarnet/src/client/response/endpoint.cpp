#include "quarnet/src/client/response/endpoint.h"

namespace quarnet::response {

std::string_view page_type_name(PageType t) noexcept {
  switch (t) {
    case PageType::Artist: return "Artist";
    case PageType::Album: return "Album";
    case PageType::Channel: return "Channel";
    case PageType::Playlist: return "Playlist";
    case PageType::Podcast: return "Podcast";
    case PageType::Episode: return "Episode";
    case PageType::Unknown: return "Unknown";
  }
  return "Unknown";
}

std::string_view music_video_type_name(MusicVideoType t) noexcept {
  switch (t) {
    case MusicVideoType::Video: return "Video";
    case MusicVideoType::Track: return "Track";
    case MusicVideoType::Episode: return "Episode";
  }
  return "Video";
}

BrowseEndpoint BrowseEndpoint::from(BEp raw) {
  BrowseEndpoint out;
  if (raw.configs) out.page_type = raw.configs->browse_endpoint_context_music_config.page_type;
  // A playlist page is browsed as "VL" + the playlist id; keep the playlist id itself.
  if (out.page_type == PageType::Playlist && raw.browse_id.starts_with("VL"))
    out.browse_id = raw.browse_id.substr(2);
  else
    out.browse_id = std::move(raw.browse_id);
  out.params = std::move(raw.params);
  return out;
}

bool BrowseEndpoint::decode(Element e, BrowseEndpoint& out, Ctx& ctx) {
  BEp raw;
  if (!decode_record_entry(e, raw, ctx)) return false;
  out = from(std::move(raw));
  return true;
}

bool NavigationEndpoint::decode(Element e, NavigationEndpoint& out, Ctx& ctx) {
  return decode_untagged<RecordCodec<NavWatch>, RecordCodec<NavBrowse>, RecordCodec<NavUrl>,
                         RecordCodec<NavWatchPlaylist>, RecordCodec<NavCreatePlaylist>>(e, out.value, kName, ctx);
}

}  // namespace quarnet::response
