#pragma once
// From the catalogue client's records to the model's: the one place where a catalogue video
// (a list item or a watch page), channel, playlist or comment becomes a `Video`, `Channel`,
// `PlaylistRecord` or `Comment`. The catalogue's types are only named here; the backends that
// convert include their definitions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/origins.h"
#include "src/backend/origins.h"

namespace quarnet {
struct Thumbnail;
struct VideoItem;
struct VideoDetails;
struct Channel;
struct ChannelItem;
struct ChannelTag;
struct Comment;
struct RichText;
}  // namespace quarnet

namespace orba {

struct Channel;
struct Comment;
struct PlaylistRecord;
struct Video;

// The channel name of a video whose catalogue record names no channel.
inline constexpr std::string_view kUnknownChannelName = "Unknown";
// The category of videos that came from a search or another list.
inline constexpr std::string_view kSearchCategory = "Search";
// The category of a video read from its own watch page.
inline constexpr std::string_view kVideoCategory = "Video";

// The address of the largest picture (64-bit area; the later one wins a tie), with "https:" put
// before a scheme-relative address; empty for no candidates.
std::string best_thumbnail_url(const std::vector<quarnet::Thumbnail>& candidates);
// The catalogue client's rich text as plain text, every link rendered by its address resolved
// against the site's web address (used for comment texts and descriptions).
std::string rich_text_to_plain(const quarnet::RichText& text,
                               const quarnet::Origins& origins = quarnet::default_origins());

// A catalogue list item (search, trending, uploads, related) as a `Video`: the thumbnail is the
// standard one of its id (the item's own pictures are not used), the category "Search", the
// channel "Unknown" when it names none.
Video video_from_item(quarnet::VideoItem item, const Origins& origins = default_origins());
// A video read from its watch page: category "Video", the page's likes and full description.
Video video_from_details(quarnet::VideoDetails details, const Origins& origins);

Channel channel_from_page(quarnet::Channel& c);
Channel channel_from_item(quarnet::ChannelItem& c);
// The record of a playlist without its entries; its owner is "Unknown" when it names none.
PlaylistRecord playlist_record(std::string id, std::string title, const std::optional<quarnet::ChannelTag>& owner,
                               const std::vector<quarnet::Thumbnail>& cover, std::optional<std::uint64_t> count);
Comment comment_from_catalogue(const quarnet::Comment& c, const quarnet::Origins& origins);

}  // namespace orba
