#pragma once
// Changing the model: inserting and merging records by id, the home feed, history, notices,
// likes and subscriptions. Each rule is a short function of its own in update.cpp.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orba {

struct AppModel;
struct Channel;
struct PlaylistRecord;
struct Video;

// Insert or merge by id. A merged video keeps its stored segments, comments, DeArrow title and
// thumbnail where the new record has none; a channel its avatar and banner; a playlist its
// video ids. Everything else is overwritten, zeros and empty texts included.
void upsert_video(AppModel& m, Video v);
void upsert_channel(AppModel& m, Channel c);
void upsert_playlist(AppModel& m, PlaylistRecord p);
// Appends a placeholder channel (handle and seed = the id) unless the id is empty or known.
void ensure_channel_stub(AppModel& m, std::string_view channel_id, std::string_view name);
void set_channel_avatar_if_missing(AppModel& m, std::string_view channel_id, std::string_view url);
// Gives the address to every channel without avatar that has the id or the same folded name.
bool fill_channel_avatars(AppModel& m, std::string_view channel_id, std::string_view name,
                          std::string_view url);
// Channels without avatar take the avatar of the first channel with the same folded name.
void share_channel_avatars(AppModel& m);
// Makes sure the model has the video's channel (a stub when unknown) and gives it the video's
// avatar; `store_video` does that, then inserts or merges the video.
void register_video_channel(AppModel& m, const Video& v);
void store_video(AppModel& m, Video v);
// A new home feed: replaces every video (what was merged into the old ones is dropped), makes
// stubs and avatars for its channels, forgets the search and related lists except the result
// playlist and channel ids, and sets a live status with the label.
void replace_videos(AppModel& m, std::vector<Video> videos, std::string_view label);
void record_history_id(AppModel& m, std::string_view video_id);
// History from (video id -> watched time in ms): newest first, equal times by id, at most 50.
void set_history_from_entries(AppModel& m, const std::map<std::string, std::uint64_t>& entries);
// A notice of every route: shown where the action was taken, whatever the route, until the
// user dismisses it or eight newer ones push it out. Failures anywhere in the app (a refused
// pairing, a library that could not be saved) go here.
void push_notice(AppModel& m, std::string text);
// A notice about one video (a skip in it): shown on that video's page only. A notice about
// another video than the last ones drops theirs.
void push_video_notice(AppModel& m, std::string_view video_id, std::string text);
// Removes the first notice of every route with this text; false when there is none.
bool dismiss_notice(AppModel& m, std::string_view text);
void toggle_liked(AppModel& m, std::string_view video_id);
// Removes every entry that stands for the channel (`entry_stands_for`), else appends the id.
void toggle_subscription(AppModel& m, std::string_view channel_id);

// Whether a channel's details are worth asking for in one pass over a list: the id is not
// empty, not yet in `seen` (this pass), and the model lacks the channel or its avatar. A
// channel that is worth asking for is added to `seen`.
bool channel_needs_details(const AppModel& m, std::string_view channel_id,
                           std::set<std::string, std::less<>>& seen);

}  // namespace orba
