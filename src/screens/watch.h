#pragma once
// The Watch page: the shared player with the skip-segment marks and, while the playback
// position is inside a segment set to Show, a skip button over it; then the video's title,
// counts and controls, the channel, the description, the comments and the notices, beside or
// under the "Up next" list.
//
// Like every screen it is a pure function of the model, with one exception the player needs:
// each build of a known video hands the player its timeline marks and its quality menu entry,
// each under its own short exclusive borrow of the shared cell (released before the rest of
// the page is built). Neither raises a setting-change event, so a rebuild never looks like a
// user's choice. An unknown video leaves the player alone. A player note (a stream is being
// looked for, or there is none to play and why, with a way to try again) is written over the
// player.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/app_action.h"
#include "src/widgets/cards.h"
#include "vesk/media/player_cell.h"
#include "vesk/media/video_player.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;
struct AppSettings;
struct Segment;
struct Video;

inline constexpr std::string_view kVideoUnavailable = "Video unavailable";
inline constexpr std::string_view kSkipPrefix = "Skip ";
// What the like chip and the dislike pill read while their count is not known.
inline constexpr std::string_view kUnknownCount = "\u2014";
inline constexpr std::string_view kSubscribe = "Subscribe";
inline constexpr std::string_view kSubscribed = "Subscribed";
inline constexpr std::string_view kShare = "Share";
inline constexpr std::string_view kCommentsSuffix = " Comments";
inline constexpr std::string_view kRepliesSuffix = " replies";
inline constexpr std::string_view kPinned = "Pinned";
inline constexpr std::string_view kCommentsHidden = "Comments hidden (enable in settings).";
inline constexpr std::string_view kUpNext = "Up next";
inline constexpr std::string_view kAutoplay = "Autoplay";

inline constexpr std::string_view kTimelineId = "sb_timeline";
inline constexpr std::string_view kSkipButtonId = "sb_skip_btn";
inline constexpr std::string_view kWatchSettingsId = "watch_settings";
inline constexpr std::string_view kLikeButtonId = "like_btn";
inline constexpr std::string_view kDislikePillId = "dislike_pill";
inline constexpr std::string_view kShareButtonId = "share_btn";
inline constexpr std::string_view kSubscribeButtonId = "subscribe_btn";
inline constexpr std::string_view kNoticesId = "notices";
inline constexpr std::string_view kPlayerNoteId = "player_note";

// What the player says when the offline sample catalogue, which has no streams, is shown; the
// second when the demo video plays the generated clip ("--play-demo"), named by its title.
inline constexpr std::string_view kSampleNoStream =
    "The offline sample catalogue has no stream for this video. Start Orba with --play-demo to play a generated "
    "clip.";
inline constexpr std::string_view kSampleNoStreamBesideDemo =
    "The offline sample catalogue has no stream for this video. The generated clip plays on \u201c{}\u201d.";
// What the player says while the live application looks for the video's stream, and when it
// found none (the reason follows, with "Try again").
inline constexpr std::string_view kFindingStream = "Finding a stream for this video\u2026";
inline constexpr std::string_view kNoStreamTitle = "Can't play this video";

// What is written over the player: a line, an optional detail under it, and a "Try again" chip
// when asking again may help. Nothing when the line is empty.
struct PlayerNote {
  std::string text;
  std::string detail;
  bool try_again = false;
};

// The player's quality menu entry.
inline constexpr std::string_view kQualitySettingKey = "resolution";
inline constexpr std::string_view kQualitySettingLabel = "Resolution";

inline constexpr std::size_t kWatchNotices = 4;
inline constexpr std::size_t kUpNextRows = 6;
// Content widths (less the page padding of 2 × 20) from which the body goes side by side.
inline constexpr double kSideBySideWidth = 900;

// The timeline marks of the video's visible segments (none while SponsorBlock is off): start
// and end over the duration (0 counts as 1), unclamped, in the category's colour. The duration
// is the stream's when it is known, else the catalogue's: the player's timeline is the stream's.
std::vector<vesk::media::SponsorMark> sponsor_marks_for(const AppSettings& settings, const Video& video,
                                                        std::optional<double> stream_duration = std::nullopt);
// The quality menu entry with the preferred quality selected (0 when it is none of them).
vesk::media::PlayerSetting quality_setting(const AppSettings& settings);
// The notices the page lists, at most four: this video's own (its skips), then those of every
// route. Another video's notices are not about this one and stay off.
std::vector<const std::string*> watch_notices(const AppModel& model, std::string_view video_id);
// The first segment set to Show with start <= position < end.
const Segment* current_skip_segment(const AppSettings& settings, const Video& video, double position);

struct PlayerSize {
  double width = 1;
  double height = 1;
};
// 16:9, at most 65 % of the window's height high and the content's width wide, at least 1 × 1.
PlayerSize player_size(double content_width, double window_height) noexcept;

vesk_ui::Scrollable watch_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                 const ImageStoreHandle& store, std::string_view video_id,
                                 const vesk::media::SharedPlayer& player, double content_width,
                                 double window_height, const PlayerNote& player_note = {});

}  // namespace orba
