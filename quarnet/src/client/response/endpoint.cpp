/*
 * Maps page and music-video kinds to display names and decodes browse and navigation endpoints. A
 * browse endpoint is read in its reply spelling BEp and then reshaped by from. A navigation
 * endpoint scans its object's keys once and tries only the shapes whose key is present.
 */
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
  // Reached only for a value outside the enumerators, such as one cast from a wider integer.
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
  // Non-objects have no keys to scan, so the generic untagged decoder tries all five shapes in the
  // same order.
  if (e.type() != ElementType::OBJECT)
    return decode_untagged<RecordCodec<NavWatch>, RecordCodec<NavBrowse>, RecordCodec<NavUrl>,
                           RecordCodec<NavWatchPlaylist>, RecordCodec<NavCreatePlaylist>>(e, out.value, kName, ctx);
  // Each shape requires its one key, and fails for certain without it: only the shapes whose
  // key is there are tried, in their order. Most links are one shape, and are read once.
  bool has[5] = {};
  const json::Object obj = e.get_object().value_unsafe();
  for (auto kv : obj) {
    const std::string_view k = kv.key;
    if (k == "watchEndpoint" || k == "reelWatchEndpoint") has[0] = true;
    else if (k == "browseEndpoint") has[1] = true;
    else if (k == "urlEndpoint") has[2] = true;
    else if (k == "watchPlaylistEndpoint") has[3] = true;
    else if (k == "createPlaylistEndpoint") has[4] = true;
  }
  // One mark serves every attempt: each failed shape releases its charges back to it, so after a
  // success the budget counts only the shape that won.
  const std::size_t mark = ctx.mark();
  const auto attempt = [&]<std::size_t I, class Shape>() {
    if (!has[I]) return false;
    // emplace replaces whatever an earlier failed attempt left in value before decoding into the
    // fresh alternative.
    if (RecordCodec<Shape>::decode(e, out.value.template emplace<I>(), ctx)) return true;
    ctx.release_to(mark);
    return false;
  };
  // || stops at the first success, so when both watchEndpoint and browseEndpoint are present the
  // Watch shape wins if it decodes, and Browse is tried only if Watch fails.
  const bool ok = attempt.template operator()<0, NavWatch>() || attempt.template operator()<1, NavBrowse>() ||
                  attempt.template operator()<2, NavUrl>() || attempt.template operator()<3, NavWatchPlaylist>() ||
                  attempt.template operator()<4, NavCreatePlaylist>();
  return ok || ctx.no_variant_matched(kName);
}

}  // namespace quarnet::response
