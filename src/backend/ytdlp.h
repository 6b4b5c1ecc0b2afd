#pragma once
// The yt-dlp backend: each operation is one run of the external yt-dlp program through the
// bounded subprocess runner, and what it prints is mapped to the model's records. It never
// touches the network itself.
//
// Ids reach yt-dlp inside addresses, where they would change what yt-dlp fetches (another
// host, a path, an option). Every id is checked before any run: video, playlist and "UC"
// channel ids are [A-Za-z0-9_-]; a handle holds letters, digits, "_-." and non-ASCII
// characters other than white space and controls; an "http" id must lie under the site's web
// origin or one of its canonical link prefixes. Anything else fails with "unsafe id for
// yt-dlp: ..." and runs nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/origins.h"
#include "quarnet/src/util/time.h"
#include "src/backend/backend.h"
#include "src/backend/origins.h"

namespace orba {

inline constexpr std::string_view kYtDlpProgram = "yt-dlp";
// Entries asked for in searches, trending, channel uploads and playlists.
inline constexpr unsigned kYtDlpEntries = 30;
// The format choice of playback resolution: a progressive https stream with audio first.
inline constexpr std::string_view kYtDlpFormatSelector =
    "best[protocol^=https][vcodec!=none][acodec!=none]/best[ext=mp4][protocol^=https]/best[protocol^=https]/best";

struct YtDlpLimits {
  std::size_t version_output = 65'536;
  std::size_t output = 8'388'608;
  std::chrono::milliseconds version{3'000};
  std::chrono::milliseconds listing{30'000};  // search and trending
  std::chrono::milliseconds details{45'000};  // video details and playback resolution
  std::chrono::milliseconds playlist{60'000};
  std::chrono::milliseconds channel{90'000};
};

struct YtDlpOptions {
  std::string program{kYtDlpProgram};  // a bare name is looked up on PATH
  YtDlpLimits limits;
  Origins origins = default_origins();
  // The wall clock of the published texts ("3 days ago"); the system's when empty.
  std::shared_ptr<const quarnet::WallClock> clock{};
  // Setting it kills a running yt-dlp at once.
  std::stop_token stop{};
};

class YtDlpBackend final : public Backend {
 public:
  // Runs "yt-dlp --version". Fails with "yt-dlp not runnable: {}" when it cannot start, with
  // the runner's own message when the runner ended it, and with "yt-dlp --version failed" on
  // a non-zero exit status.
  static BackendResult<std::unique_ptr<YtDlpBackend>> create(YtDlpOptions options = {});

  const std::string& version() const noexcept { return version_; }

  std::string name() const override;  // "yt-dlp {version}"
  CatalogueAnswer search(std::string_view query) override;
  CatalogueAnswer video(std::string_view video_id) override;
  CatalogueAnswer channel(std::string_view channel_id) override;
  CatalogueAnswer related(std::string_view video_id) override;  // always empty; runs nothing
  CatalogueAnswer trending() override;
  BackendResult<PlaylistPage> playlist(std::string_view playlist_id) override;
  BackendResult<PlaybackSource> resolve_playback(std::string_view video_id) override;
  // A running yt-dlp is killed once the request's token is set.
  void begin_page(std::stop_token stop) override;
  void end_page() override;

 private:
  YtDlpBackend(YtDlpOptions options, std::string version);
  std::int64_t today() const;  // days since 1970-01-01 by the options' clock
  YtDlpOptions options_;
  std::string version_;
  std::stop_token page_;  // the request in progress
};

// ---- What yt-dlp printed, as records -------------------------------------------------------
//
// The backend runs yt-dlp and hands what a successful run printed to these; they do no I/O,
// so any bytes can be fed to them directly. Text that is not UTF-8 reads with U+FFFD for what
// does not decode. `today` (days since 1970-01-01) dates the published texts; `origins` gives
// the thumbnail address of a video that lists none.

// A JSON listing (`-J --flat-playlist`) of search or trending: its entries that have an id,
// each of category `kind`. At most kYtDlpEntries are kept, as many as were asked for: a longer
// listing is cut, with a WARN line. Fails with "yt-dlp JSON parse: ..." on what is not JSON;
// a listing without "entries" is an empty list.
CatalogueAnswer ytdlp_videos(std::string_view printed, std::string_view kind, std::int64_t today,
                             const ServiceOrigins& origins);
// A channel's JSON listing: the channel's record and its uploads (cut as above), each upload
// carrying the channel's id and, where the entry names none, its name.
CatalogueAnswer ytdlp_channel(std::string_view printed, std::int64_t today, const ServiceOrigins& origins);
// A playlist's JSON listing; `playlist_id` stands for a listing that names no id.
BackendResult<PlaylistPage> ytdlp_playlist(std::string_view printed, std::string_view playlist_id, std::int64_t today,
                                           const ServiceOrigins& origins);
// The tab-separated line of a video's fields that `--print` wrote (only the first line is
// read): one JSON value per field, where a piece that does not parse ("NA") or is missing
// reads as null and extra pieces are ignored.
CatalogueAnswer ytdlp_video(std::string_view printed, std::int64_t today, const ServiceOrigins& origins);
// The line of the chosen format's fields; fails with "no directly-playable https format for
// {video_id} ..." when it has no address.
BackendResult<PlaybackSource> ytdlp_playback(std::string_view printed, std::string_view video_id);

// ---- Pieces of the mapping (pure; exposed for tests) -------------------------------------

// The last line of a text: lines end at "\n" (a final one ends the last line), a "\r" before
// it is dropped; empty for a text without a line.
std::string_view last_line(std::string_view text);
std::string_view first_line(std::string_view text);

// "Mar 5, 2024", "today", "3 days ago", ... from yt-dlp's "YYYYMMDD", for `today` (days since
// 1970-01-01). Anything but an eight-digit date with a month 1-12 and a day 1-31 is returned
// as it stands; the day is not checked against the month's length.
std::string published_text(std::string_view upload_date, std::int64_t today);

// The search filter of yt-dlp's own "ytsearch" (videos only), as a search address carries it:
// yt-dlp decodes the address once and sends the rest as it stands.
inline constexpr std::string_view kYtDlpVideosOnly = "EgIQAQ%253D%253D";
// The search address handed to yt-dlp: the site's results page with the query form-encoded,
// so that no byte of the query is white space, a comment mark or a line end, and the filter
// above, so that it lists videos only as "ytsearch" does.
std::string ytdlp_search_address(std::string_view query, const quarnet::Origins& origins);
// The addresses handed to yt-dlp, or "unsafe id for yt-dlp: ..." (see above).
BackendResult<std::string> ytdlp_watch_address(std::string_view video_id, const quarnet::Origins& origins);
BackendResult<std::string> ytdlp_channel_address(std::string_view channel_id, const quarnet::Origins& origins);
BackendResult<std::string> ytdlp_playlist_address(std::string_view playlist_id, const quarnet::Origins& origins);

}  // namespace orba
