#pragma once
// Finding records in the model and the lists the screens show, derived from it. Every search
// is a linear scan from the front of a list; the first match wins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orba {

struct AppModel;
struct Channel;
struct PlaylistRecord;
struct Video;

// The first record with the id; const-ness follows the list.
template <class List>
auto find_by_id(List& list, std::string_view id) -> decltype(list.data()) {
  for (auto& item : list) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// ---- Lookups ----------------------------------------------------------------------------
// Lists are searched from the front; the first match is the one found.

const Video* find_video(const AppModel& m, std::string_view id);
Video* find_video(AppModel& m, std::string_view id);
const Channel* find_channel(const AppModel& m, std::string_view id);
Channel* find_channel(AppModel& m, std::string_view id);
const PlaylistRecord* find_playlist(const AppModel& m, std::string_view id);
PlaylistRecord* find_playlist(AppModel& m, std::string_view id);
bool is_video_liked(const AppModel& m, std::string_view id);
bool is_queued(const AppModel& m, std::string_view id);
// The first subscription entry that stands for the channel (see `entry_stands_for`).
const std::string* find_subscription(const AppModel& m, std::string_view channel_id);
bool is_subscribed(const AppModel& m, std::string_view channel_id);
// Every subscription entry that stands for the channel, in list order (one channel may be kept
// under two names: its id, and the link another device sent).
std::vector<std::string> subscription_entries_for(const AppModel& m, std::string_view channel_id);
// The catalogue's count with the local like added; none while the catalogue's count is not known.
std::optional<std::uint64_t> like_count_with_local(const AppModel& m, const Video& v);
std::optional<std::uint64_t> dislike_count_for(const AppModel& m, std::string_view video_id);
// The DeArrow thumbnail while DeArrow thumbnails are on and one is known, else the video's own.
const std::string& display_thumbnail_url(const AppModel& m, const Video& v);

// ---- Derived lists ----------------------------------------------------------------------
// Computed afresh on every call; pointers into the model, valid until it next changes. Ids the
// model does not hold are skipped.

using VideoRefs = std::vector<const Video*>;

VideoRefs resolve_video_ids(const AppModel& m, const std::vector<std::string>& ids);
VideoRefs channel_videos_local(const AppModel& m, std::string_view channel_id);
VideoRefs subscription_feed_videos(const AppModel& m);
VideoRefs history_videos(const AppModel& m);
// The stored result of that query when it names a loaded video, else the local search.
VideoRefs search_result_videos(const AppModel& m, std::string_view query);
std::vector<const PlaylistRecord*> search_result_playlists(const AppModel& m,
                                                           std::string_view query);
std::vector<const Channel*> search_result_channels(const AppModel& m, std::string_view query);
// Videos whose lower-cased title, channel name or category contains the folded query; every
// video for a query that folds to nothing.
VideoRefs search_videos_locally(const AppModel& m, std::string_view query);
// The stored related list of that video when it names a loaded video, else related_by_category.
VideoRefs related_result_videos(const AppModel& m, std::string_view video_id);
// Every other video: those of the same category first, then the rest, each in model order.
VideoRefs related_by_category(const AppModel& m, std::string_view video_id);

// ---- Subscription entries ----------------------------------------------------------------
// An entry of the subscription list names a channel in one of four forms; every reader of the
// list (the strip, the feed, the Subscribe button, unsubscribing, device-sync imports) matches
// entries to channels with this one rule.

// The channel id of the site's canonical channel link ("https://youtube.com/channel/<id>", with
// or without one trailing "/"), or nothing for any other text. Only the canonical bare-host
// form counts, and only an id of letters, digits, '_' and '-'.
std::optional<std::string_view> channel_id_of_link(std::string_view entry);

// Whether an entry stands for the channel with this id (`channel`: its record, when the model
// holds it): the entry is the id, or the canonical link of the id; or, only when the record is
// known, its handle, or the canonical link of the handle without its leading '/'.
bool entry_stands_for(std::string_view entry, std::string_view channel_id, const Channel* channel);

// The model's channel that a subscription entry stands for, or none.
const Channel* channel_of_subscription(const AppModel& m, std::string_view entry);

// The id of the channel a subscription entry stands for, when it is known: the channel of a
// link of an id (on any of the site's web hosts), the model's channel whose id, handle or handle
// link the entry is, or the entry itself when it is a bare id (neither a link nor a handle). None
// for a handle or a link of a channel the model does not hold.
std::optional<std::string> subscription_channel_id(const AppModel& m, std::string_view entry);

}  // namespace orba
