#pragma once
// The application's data model: catalogue records, user settings, the route in view, the model
// itself, and the records through which the catalogue backends are asked and answer. All are
// plain values (copying one copies every text and list). The model is searched through
// `lookup.h` and changed through `update.h`; none of their operations fails or blocks.
//
// Ids are compared as texts by byte equality. An optional text keeps "nothing" apart from
// "empty", and the merge rules depend on the difference.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/color.h"

namespace orba {

// ---- Skip segments ----------------------------------------------------------------------

enum class SegmentCategory : std::uint8_t {
  Sponsor,
  SelfPromo,
  Interaction,
  Intro,
  Outro,
  Preview,
  MusicOfftopic,
  Filler,
};
inline constexpr std::array<SegmentCategory, 8> kSegmentCategories = {
    SegmentCategory::Sponsor, SegmentCategory::SelfPromo,     SegmentCategory::Interaction,
    SegmentCategory::Intro,   SegmentCategory::Outro,         SegmentCategory::Preview,
    SegmentCategory::MusicOfftopic, SegmentCategory::Filler,
};

// The variant name ("Sponsor", "SelfPromo", ...): the category's name inside the program's
// own serialised records and debug forms.
std::string_view segment_category_name(SegmentCategory c) noexcept;
// The segment service's name ("sponsor", "selfpromo", ..., "music_offtopic", "filler"); also
// the key of the settings map.
std::string_view sponsor_category_api_name(SegmentCategory c) noexcept;
// The label the settings and the watch page show ("Sponsor", "Self-promo", ...).
std::string_view sponsor_category_label(SegmentCategory c) noexcept;
// The colour of the category's marks on the player's timeline (opaque).
vesk::Color sponsor_category_color(SegmentCategory c) noexcept;
// The category whose API name equals the text exactly (case-sensitive), or nothing.
std::optional<SegmentCategory> parse_sponsor_category(std::string_view api_name) noexcept;

// What the player does at a segment of a category.
enum class SegmentAction : std::uint8_t { Skip, Show, Disabled };
std::string_view segment_action_name(SegmentAction a) noexcept;  // "Skip", "Show", "Disabled"
std::string_view segment_action_label(SegmentAction a) noexcept;  // "Auto-skip", "Show", "Off"

struct Segment {
  SegmentCategory category = SegmentCategory::Sponsor;
  double start = 0;  // seconds from the beginning of the video
  double end = 0;
  std::int64_t votes = 0;  // the vote score as the segment service reports it

  bool operator==(const Segment&) const = default;
  std::string debug() const;
};

// ---- Catalogue records ------------------------------------------------------------------

struct Comment {
  std::string author;
  std::string initials;  // computed once when the comment is built (initials_from_name)
  std::string text;      // plain text
  std::uint64_t likes = 0;
  std::string time_ago;  // free text from the catalogue, shown unchanged
  bool pinned = false;
  bool hearted = false;
  std::uint32_t replies = 0;

  bool operator==(const Comment&) const = default;
  std::string debug() const;
};

struct Video {
  std::string id;
  std::string title;
  std::optional<std::string> dearrow_title;  // from DeArrow enrichment
  std::string channel_id;
  std::string channel_name;
  std::string channel_seed;  // placeholder colours of the channel's pictures
  std::string channel_avatar_url;
  std::uint64_t views = 0;
  std::string published;  // relative free text from the catalogue, shown unchanged
  std::uint32_t duration = 0;  // whole seconds
  std::string description;
  std::uint64_t likes = 0;  // from the catalogue; the local like is added at display time
  std::string seed;          // placeholder colours of the thumbnail
  std::string thumbnail_url;
  std::string category;
  bool dearrow_thumb = false;  // a DeArrow thumbnail exists
  std::vector<Segment> sponsor;
  std::vector<Comment> comments;
  bool live = false;

  bool operator==(const Video&) const = default;
  std::string debug() const;
};

struct Channel {
  std::string id;
  std::string name;
  std::string handle;  // for a channel stub, the channel id
  std::uint64_t subscribers = 0;
  bool verified = false;
  std::string description;
  std::string seed;
  std::string avatar_url;
  std::string banner_url;

  bool operator==(const Channel&) const = default;
  std::string debug() const;
};

struct PlaylistRecord {
  std::string id;
  std::string title;
  std::string channel_id;
  std::string channel_name;  // "Unknown" when the catalogue names none
  std::string thumbnail_url;
  std::string seed;
  std::uint64_t video_count = 0;
  std::vector<std::string> video_ids;  // empty until the playlist page has been loaded

  bool operator==(const PlaylistRecord&) const = default;
  std::string debug() const;
};

// ---- Settings ---------------------------------------------------------------------------

enum class FeatureToggle : std::uint8_t {
  SponsorBlock,
  DeArrow,
  DeArrowTitles,
  DeArrowThumbnails,
  ReturnDislike,
  Autoplay,
  ShowComments,
};
inline constexpr std::array<FeatureToggle, 7> kFeatureToggles = {
    FeatureToggle::SponsorBlock,  FeatureToggle::DeArrow,  FeatureToggle::DeArrowTitles,
    FeatureToggle::DeArrowThumbnails, FeatureToggle::ReturnDislike, FeatureToggle::Autoplay,
    FeatureToggle::ShowComments,
};
std::string_view feature_toggle_name(FeatureToggle t) noexcept;  // "SponsorBlock", ...

// The preferred qualities a user can choose, in the settings' cycle order.
inline constexpr std::array<std::string_view, 4> kPreferredQualities = {"1080p", "720p", "480p",
                                                                        "auto"};
// The quality after `current` in that cycle (wrapping); "720p" for any other text.
std::string_view next_preferred_quality(std::string_view current) noexcept;

struct AppSettings {
  bool sponsorblock = true;
  // Category API name -> action; one entry per category.
  std::map<std::string, SegmentAction> sponsor_categories;
  bool dearrow = true;
  bool dearrow_titles = true;
  bool dearrow_thumbnails = true;
  bool return_dislike = true;
  bool autoplay = true;
  bool show_comments = true;
  std::string preferred_quality = "1080p";

  bool operator==(const AppSettings&) const = default;
};

AppSettings default_settings();

// The switch a toggle selects.
bool& feature_flag(AppSettings& s, FeatureToggle t) noexcept;
bool feature_flag(const AppSettings& s, FeatureToggle t) noexcept;

// Disabled while the SponsorBlock switch is off; else the category's stored action, Skip when
// none is stored.
SegmentAction category_segment_action(const AppSettings& s, SegmentCategory c);
bool segment_visible(const AppSettings& s, SegmentCategory c);    // action is not Disabled
bool skip_shows_button(const AppSettings& s, SegmentCategory c);  // action is Show
// Whether DeArrow titles / thumbnails are shown: the DeArrow switch and its own both on.
bool dearrow_titles_on(const AppSettings& s) noexcept;
bool dearrow_thumbnails_on(const AppSettings& s) noexcept;

// ---- Route ------------------------------------------------------------------------------

// The screen in view. Watch, Channel, Playlist and Search always carry a text (possibly empty).
struct Route {
  struct Home {
    bool operator==(const Home&) const = default;
  };
  struct Trending {
    bool operator==(const Trending&) const = default;
  };
  struct Subscriptions {
    bool operator==(const Subscriptions&) const = default;
  };
  struct Queue {
    bool operator==(const Queue&) const = default;
  };
  struct Watch {
    std::string video_id;
    bool operator==(const Watch&) const = default;
  };
  struct Channel {
    std::string channel_id;
    bool operator==(const Channel&) const = default;
  };
  struct Playlist {
    std::string playlist_id;
    bool operator==(const Playlist&) const = default;
  };
  struct Search {
    std::string query;
    bool operator==(const Search&) const = default;
  };
  struct History {
    bool operator==(const History&) const = default;
  };
  struct Settings {
    bool operator==(const Settings&) const = default;
  };
  using Value = std::variant<Home, Trending, Subscriptions, Queue, Watch, Channel, Playlist,
                             Search, History, Settings>;

  Value value;

  Route() = default;
  template <class T>
    requires std::is_constructible_v<Value, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, Route>)
  Route(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  std::size_t index() const noexcept { return value.index(); }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value);
  }
  // The variant name ("Home", "Watch", ...).
  std::string_view name() const noexcept;
  // The carried text of Watch, Channel, Playlist and Search; nothing for the others.
  std::optional<std::string_view> text() const noexcept;

  bool operator==(const Route&) const = default;
  std::string debug() const;  // Home, Watch("id")
};

// ---- The model --------------------------------------------------------------------------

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

  bool operator==(const AppModel&) const = default;
};

AppModel initial_model();

// ---- Catalogue queries and answers ------------------------------------------------------

// One query handed to a catalogue backend.
struct CatalogueQuery {
  struct Search {
    std::string query;
    bool operator==(const Search&) const = default;
  };
  struct Video {
    std::string video_id;
    bool operator==(const Video&) const = default;
  };
  struct Channel {
    std::string channel_id;
    bool operator==(const Channel&) const = default;
  };
  struct Related {
    std::string video_id;
    bool operator==(const Related&) const = default;
  };
  struct Trending {
    bool operator==(const Trending&) const = default;
  };
  struct SubscriptionFeed {
    std::vector<std::string> channel_ids;
    bool operator==(const SubscriptionFeed&) const = default;
  };
  using Value = std::variant<Search, Video, Channel, Related, Trending, SubscriptionFeed>;

  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, CatalogueQuery>)
  CatalogueQuery(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  bool operator==(const CatalogueQuery&) const = default;
  // Search("q"), SubscriptionFeed(["a", "b"]), Trending
  std::string debug() const;
};

// The answer of a backend.
struct CatalogueResult {
  struct Videos {
    std::vector<::orba::Video> videos;
    bool operator==(const Videos&) const = default;
  };
  struct Video {
    ::orba::Video video;
    bool operator==(const Video&) const = default;
  };
  struct Channel {
    ::orba::Channel channel;
    std::vector<::orba::Video> uploads;
    bool operator==(const Channel&) const = default;
  };
  using Value = std::variant<Videos, Video, Channel>;

  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, CatalogueResult>)
  CatalogueResult(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  bool operator==(const CatalogueResult&) const = default;
  // Videos([Video { .. }]), Video(Video { .. }), Channel { channel: Channel { .. }, uploads: [..] }
  std::string debug() const;
};

// What kind of failure a backend met, as far as the person waiting for the answer is
// concerned: the network could not be reached, the catalogue answered with an error, its
// answer could not be read, or yt-dlp failed.
enum class BackendFailure : std::uint8_t { Other, Network, CatalogueError, Unreadable, YtDlp };

// A backend failure: one message, and its kind.
struct BackendError {
  std::string message;
  BackendFailure kind = BackendFailure::Other;

  const std::string& display() const noexcept { return message; }
  std::string debug() const;  // BackendError("message")
  bool operator==(const BackendError&) const = default;
};

}  // namespace orba
