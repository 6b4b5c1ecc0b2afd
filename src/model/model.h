#pragma once
// The application's data model, `AppModel`: the catalogue records it holds, the user's state
// (subscriptions, queue, history, likes, settings), the route in view and what the screens show
// of work in flight. Each record has a header of its own (`video.h`, `channel.h`, `playlist.h`,
// `segment.h`, `settings.h`, `route.h`; the backends' queries and answers in `catalogue.h`), so
// a file that reads one record rebuilds only when that record changes. All are plain values
// (copying one copies every text and list). The model is searched through `lookup.h` and
// changed through `update.h`; none of their operations fails or blocks.
//
// Ids are compared as texts by byte equality. An optional text keeps "nothing" apart from
// "empty", and the merge rules depend on the difference.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/model/channel.h"
#include "src/model/playlist.h"
#include "src/model/route.h"
#include "src/model/settings.h"
#include "src/model/video.h"

namespace orba {

// The catalogue-source line of the top bar.
struct SourceStatus {
  std::string label;
  bool live = false;  // the label describes a live catalogue source

  bool operator==(const SourceStatus&) const = default;
};

// The result-type filter of the search screen.
struct ResultFilter {
  bool videos = true;
  bool playlists = true;
  bool channels = true;
  bool all_types = true;

  bool operator==(const ResultFilter&) const = default;
};

// The owner id until the application sets the real history owner identity.
inline constexpr std::string_view kLocalProfileOwner = "profile:local";
// The status label of a model that has no catalogue source yet.
inline constexpr std::string_view kInitialStatusLabel = "sample data";
inline constexpr std::size_t kHistoryLimit = 50;
inline constexpr std::size_t kNoticeLimit = 8;

struct AppModel {
  std::vector<Video> videos;  // ids unique
  std::vector<Channel> channels;  // ids unique
  std::vector<PlaylistRecord> playlists;  // ids unique
  // Each entry a channel id, a handle, or the site's canonical channel link.
  std::vector<std::string> subscriptions;
  // When each entry was last subscribed or unsubscribed here or on a paired device (Unix
  // seconds), for the entries whose time is known; an entry here that is not subscribed was
  // unsubscribed then.
  std::map<std::string, std::int64_t> subscription_times;
  std::vector<std::string> queue;
  std::string owner_id{kLocalProfileOwner};
  std::vector<std::string> history;  // most recent first, no duplicates, at most 50
  std::optional<std::string> history_problem;
  std::optional<std::string> library_problem;  // the shared library's changes are not reaching the disk
  AppSettings settings = default_settings();
  Route route;
  std::string search_query;
  double playback_position = 0;
  bool playing = false;
  std::vector<std::string> liked_videos;
  std::map<std::string, bool> comment_likes;
  // Notices of every route (what an action taken anywhere made of it), newest first, at most 8.
  std::vector<std::string> notices;
  // Notices about one video (its skips), newest first, at most 8: shown on that video's page
  // only, and dropped when another video's come.
  std::string video_notices_for;
  std::vector<std::string> video_notices;
  // The notice posted last, of either kind, for assistive technology to announce.
  std::string latest_notice;
  // How far the last played video got (its id and the played share of its length), for the
  // progress mark of its card. A video opened but never played has none.
  std::string played_video;
  double played_fraction = 0;
  // The length of the Watch video's stream once the player knows it (the catalogue's length
  // may be of another cut, or wrong).
  std::optional<double> stream_duration;
  bool palette_open = false;
  std::string palette_query;
  SourceStatus status{std::string(kInitialStatusLabel), false};
  std::string results_query;  // the query the three result lists belong to
  std::vector<std::string> result_video_ids;
  std::vector<std::string> result_playlist_ids;
  std::vector<std::string> result_channel_ids;
  ResultFilter result_filter;
  std::string related_for;  // the video id related_ids belongs to
  std::vector<std::string> related_ids;
  std::map<std::string, std::uint64_t> dislikes;
  std::map<std::string, std::string> dearrow_thumbnails;  // video id -> address
  bool home_loading = false;
  std::optional<std::string> home_error;
  bool search_loading = false;
  std::optional<std::string> search_error;
  // The Channel page's uploads: the channel they were last asked for, whether the answer is on
  // its way, and why it could not be had.
  std::string channel_asked;
  bool channel_loading = false;
  std::optional<std::string> channel_error;

  bool operator==(const AppModel&) const = default;
};

AppModel initial_model();

}  // namespace orba
