#pragma once
// Small pure helpers shared by the model, the backends and the screens: folding texts for
// comparison, a video's thumbnail address, the canonical form of a video-site link, and the
// short texts and placeholder colours that cards and avatars show.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/text/utf8.h"
#include "src/model/origins.h"
#include "vesk/core/color.h"

namespace orba {

struct BackendError;
struct Video;

// The longest path a canonical link may carry after the host's "/", in bytes.
inline constexpr std::size_t kWatchLinkPathLimit = 232;

// A control character: U+0000 to U+001F and U+007F to U+009F.
using text::is_control;

// Trimmed of Unicode white space at both ends, then lower-cased by the Unicode mapping.
std::string fold(std::string_view s);

// The video site's standard thumbnail of a video; empty for an empty id.
std::string thumbnail_url_for(std::string_view video_id,
                              const ServiceOrigins& origins = default_service_origins());

// The canonical bare-host form of a link on any of the video site's three web hosts, or nothing
// when the text (trimmed) is not such a link, carries no path or one longer than 232 bytes,
// holds a control character, or is not UTF-8.
std::optional<std::string> normalize_watch_link(std::string_view text);

// The id of the video a link of the video site stands for, in any form the site uses: the watch
// page ("/watch?v=…", the id among other query members), a short, live or embedded video
// ("/shorts/…", "/live/…", "/embed/…", "/v/…") on its web, mobile, music and privacy hosts,
// and the short host ("youtu.be/…"), over https, http or with no scheme. Nothing for any other
// text. An id is 11 letters, digits, '-' or '_'.
std::optional<std::string> video_id_of_watch_link(std::string_view link);
bool is_video_id(std::string_view text) noexcept;

// The DeArrow title when `dearrow_titles` is on and the video has one (even an empty one),
// else the title.
std::string_view display_title(const Video& v, bool dearrow_titles);

// A text from outside (the catalogue, yt-dlp, the services, a paired device) as one piece of a
// line that holds other text too. Laid out in one paragraph with the rest, a right-to-left
// letter, an Arabic digit or a direction control in it would move what stands beside it: a
// channel name opening with U+202E (right-to-left override) and never closing it turns
// "name · 1:00" into "00:1 · eman". Such a text comes back as a bidi isolate, U+2068 (first
// strong isolate) … U+2069 (pop directional isolate), after a U+200E (left-to-right mark) that
// keeps the line's own direction, with its own controls balanced inside: a U+2069 of its own
// that would close the isolate early is left out, and what it leaves open is closed before the
// end (U+202C for an embedding or override, U+2069 for an isolate). A line break inside it ends
// every isolate, so the text after one is isolated again; bytes that are not UTF-8 become U+FFFD
// there. Any other text comes back as it is, so the pieces of plain text lines stay as they were.
std::string isolated(std::string_view outside);

// "1.2K views"
std::string format_count(std::uint64_t views);
// A clock-style duration of whole seconds; negatives and NaN count as 0, fractions are cut
// off, and values beyond the 64-bit range saturate.
std::string format_timecode(double seconds);
// The first character of each of the first two words, ASCII letters upper-cased; "?" for none.
std::string initials_from_name(std::string_view name);
// The two placeholder colours of a picture that has not loaded, derived from the seed.
std::array<vesk::Color, 2> seed_colors(std::string_view seed);

// What a failed request tells the person who asked, in plain words: what went wrong, and then
// the failure's own text (its cause, without the words that say where it failed) as the detail
// (control characters as spaces, at most 200 bytes).
inline constexpr std::string_view kNetworkFailureText =
    "Couldn't reach the video site. Check your network connection, then try again.";
inline constexpr std::string_view kCatalogueErrorText = "The video site answered with an error.";
inline constexpr std::string_view kUnreadableAnswerText = "The video site's answer couldn't be read.";
inline constexpr std::string_view kYtDlpFailureText = "yt-dlp failed.";
inline constexpr std::string_view kProxyRefusedText = "The proxy refused the connection.";
inline constexpr std::string_view kYtDlpTimeLimitText = "yt-dlp didn't answer within its time limit.";
inline constexpr std::string_view kOtherFailureText = "The request failed.";
inline constexpr std::string_view kFailureDetailPrefix = " Details: ";
inline constexpr std::size_t kFailureDetailMaxBytes = 200;
std::string failure_text(const BackendError& error);
// " Details: " and the detail, cut to kFailureDetailMaxBytes and isolated from the words before
// it (it holds what a server or a program sent); empty for an empty detail.
std::string failure_detail_part(std::string_view detail);

// What the player says when a video has no stream, in the same form: what went wrong, then what
// yt-dlp and the Invidious instances met as the detail.
inline constexpr std::string_view kStreamNetworkFailureText =
    "Couldn't reach the network to find a stream for this video. Check your connection, then try again.";
inline constexpr std::string_view kStreamYtDlpFailureText =
    "yt-dlp couldn't get a stream for this video, and no Invidious instance served one.";
inline constexpr std::string_view kStreamProxyRefusedText =
    "The proxy refused the connection, so no stream could be found for this video.";
inline constexpr std::string_view kStreamYtDlpTimeLimitText =
    "yt-dlp didn't find a stream for this video within its time limit, and no Invidious instance served one.";
inline constexpr std::string_view kStreamOtherFailureText = "No stream could be found for this video.";
std::string stream_failure_text(const BackendError& error);

}  // namespace orba
