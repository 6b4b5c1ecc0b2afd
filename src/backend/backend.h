#pragma once
// src/backend/: where videos come from. The backend interface (here) and its implementations:
// the live catalogue (live.h, through the catalogue client, with the conversion of its records
// in catalogue_records.h), yt-dlp (ytdlp.h) and the offline sample catalogue (sample.h); and the
// Invidious stream probe (proxy.h).
//
// The catalogue backend interface: twelve operations in a fixed order. Operations 0 to 5 are
// supplied by every implementation; 6 to 11 have defaults that an implementation may replace.
// A backend is owned by one caller and called from one thread at a time; every operation
// blocks until it has an answer and reports a failure as a `BackendError` value.

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/model/catalogue.h"
#include "src/model/playlist.h"
#include "src/model/video.h"

namespace orba {

// A directly playable stream.
struct PlaybackSource {
  std::string url;      // never empty
  std::string codec;    // container and codecs, "mp4; avc1.64001F"
  std::string quality;  // "720p", or the resolution; may be empty
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_audio = false;
  std::uint8_t fps = 1;  // at least 1

  bool operator==(const PlaybackSource&) const = default;
  std::string debug() const;
};

// A playlist with its videos in playlist order.
struct PlaylistPage {
  PlaylistRecord playlist;
  std::vector<Video> videos;

  bool operator==(const PlaylistPage&) const = default;
};

template <class T>
using BackendResult = std::expected<T, BackendError>;
using CatalogueAnswer = BackendResult<CatalogueResult>;

// Failure texts of the defaults.
inline constexpr std::string_view kNoPlaylistsMessage = "this backend cannot resolve playlists";
inline constexpr std::string_view kNoPlaybackMessage =
    "this backend cannot resolve a playback source";
inline constexpr std::string_view kNoUploadsMessage = "no uploads across subscriptions";

class Backend {
 public:
  virtual ~Backend() = default;

  // 0: a display label of the backend.
  virtual std::string name() const = 0;
  // 1: a Videos list.
  virtual CatalogueAnswer search(std::string_view query) = 0;
  // 2: one Video.
  virtual CatalogueAnswer video(std::string_view video_id) = 0;
  // 3: a Channel with its uploads.
  virtual CatalogueAnswer channel(std::string_view channel_id) = 0;
  // 4: a Videos list.
  virtual CatalogueAnswer related(std::string_view video_id) = 0;
  // 5: a Videos list.
  virtual CatalogueAnswer trending() = 0;
  // 6: default fails with kNoPlaylistsMessage.
  virtual BackendResult<PlaylistPage> playlist(std::string_view playlist_id);
  // 7: default succeeds with no comments.
  virtual BackendResult<std::vector<Comment>> comments(std::string_view video_id);
  // 8: default is this backend's own search for the topic word.
  virtual CatalogueAnswer popular_search(std::string_view topic);
  // 9: default fails with kNoPlaybackMessage.
  virtual BackendResult<PlaybackSource> resolve_playback(std::string_view video_id);
  // 10: default asks this backend's own `channel` for each id in order and interleaves the
  // non-empty upload lists; failing channels are skipped; fails with kNoUploadsMessage when
  // no channel gave uploads. No ids: an empty Videos list at once.
  virtual CatalogueAnswer subscription_feed(const std::vector<std::string>& channel_ids);
  // 11: default calls the operation the query names and returns its answer unchanged.
  virtual CatalogueAnswer run_query(const CatalogueQuery& query);

  // One request of the fetch worker, from `begin_page` to `end_page`: once `stop` is set (the
  // user left the page that asked), the operations it runs end at their next wait.
  virtual void begin_page(std::stop_token stop) { (void)stop; }
  virtual void end_page() {}
};

// One list from several: the first video of every list, then every second video, and so on,
// lists taken in the given order. Every input video appears exactly once (repeats are kept).
std::vector<Video> interleave_channel_uploads(std::vector<std::vector<Video>> lists);

}  // namespace orba
