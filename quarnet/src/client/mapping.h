#pragma once
// The reply mappers: each decoded reply as the public model, with its warnings (the
// decoder's lenient lists first, then the mapper's own). A reply that holds nothing to map
// (a watch page without its primary information, a channel without metadata, a playlist
// with neither header nor entries) is an extraction error with the reply's first alert, if it
// sent one.

#include <expected>
#include <vector>

#include "quarnet/src/client/error.h"
#include "quarnet/src/client/model.h"
#include "quarnet/src/client/request.h"

namespace quarnet {

namespace response {
struct Search;
struct Trending;
struct VideoDetails;
struct VideoComments;
struct Channel;
struct Playlist;
}  // namespace response

// The page of items of a search; the count is "estimatedResults" unless the page is the last
// one, which counts the items kept.
std::expected<Mapped<SearchResult>, Error> map_response(response::Search&& reply, const MapContext& ctx);
// The video items of every tab.
std::expected<Mapped<std::vector<VideoItem>>, Error> map_response(response::Trending&& reply, const MapContext& ctx);
// `ctx.id` is the video asked for.
std::expected<Mapped<VideoDetails>, Error> map_response(response::VideoDetails&& reply, const MapContext& ctx);
// The visitor data of the page is left to the caller.
std::expected<Mapped<Paginator<Comment>>, Error> map_response(response::VideoComments&& reply, const MapContext& ctx);
std::expected<Mapped<Channel>, Error> map_response(response::Channel&& reply, const MapContext& ctx);
// `ctx.id` is the playlist asked for.
std::expected<Mapped<Playlist>, Error> map_response(response::Playlist&& reply, const MapContext& ctx);

// Texts of the mappers' errors and warnings.
inline constexpr std::string_view kNoVideoDetails = "no video details";
inline constexpr std::string_view kNoChannelMetadata = "no channel metadata";
inline constexpr std::string_view kNoPlaylistHeader = "no playlist header";
inline constexpr std::string_view kCommentEntityMissing = "comment entity missing: ";

}  // namespace quarnet
