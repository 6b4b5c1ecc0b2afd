// Records of the data model: defaults, names, the segment-category table and debug forms, for
// every record header of this folder (segment, video, channel, playlist, settings, route,
// catalogue) and the model itself.
#include "src/model/model.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "lib/text/debug.h"
#include "src/model/catalogue.h"
#include "src/model/route_table.h"

namespace orba {
namespace {

// The names, settings key, shown label and timeline colour of one segment category. `row` picks a
// row by the category's enum value, so the table's order must follow the enum's.
struct CategoryRow {
  std::string_view name;
  std::string_view api_name;
  std::string_view label;
  std::uint8_t r, g, b;
};

// One row per category, in category order.
constexpr std::array<CategoryRow, 8> kCategoryRows{{
    {"Sponsor", "sponsor", "Sponsor", 0, 212, 0},
    {"SelfPromo", "selfpromo", "Self-promo", 255, 255, 0},
    {"Interaction", "interaction", "Interaction reminder", 204, 0, 255},
    {"Intro", "intro", "Intermission / intro", 0, 255, 255},
    {"Outro", "outro", "Endcards / outro", 2, 2, 237},
    {"Preview", "preview", "Preview / recap", 0, 143, 214},
    {"MusicOfftopic", "music_offtopic", "Non-music section", 255, 148, 0},
    {"Filler", "filler", "Filler tangent", 122, 0, 255},
}};

// Indexes by the category's underlying value, wrapped modulo 8. Intro (3) gives the fourth row,
// and a value of 9 would give row 1 rather than read past the array.
const CategoryRow& row(SegmentCategory c) noexcept {
  return kCategoryRows[static_cast<std::size_t>(c) % kCategoryRows.size()];
}

// A variant name as a debug form; with one payload as `Name(payload)`.
template <class T>
std::string tuple1(std::string_view name, const T& payload) {
  return text::DebugTuple(name).field(payload).finish();
}

}  // namespace

std::string_view segment_category_name(SegmentCategory c) noexcept { return row(c).name; }
std::string_view sponsor_category_api_name(SegmentCategory c) noexcept { return row(c).api_name; }
std::string_view sponsor_category_label(SegmentCategory c) noexcept { return row(c).label; }
vesk::Color sponsor_category_color(SegmentCategory c) noexcept {
  const CategoryRow& r = row(c);
  return vesk::Color::rgba8(r.r, r.g, r.b);
}

// Linear search over the eight categories, comparing API names byte for byte. "music_offtopic"
// gives MusicOfftopic, while "Sponsor" or " sponsor" gives nothing.
std::optional<SegmentCategory> parse_sponsor_category(std::string_view api_name) noexcept {
  for (SegmentCategory c : kSegmentCategories) {
    if (sponsor_category_api_name(c) == api_name) return c;
  }
  return std::nullopt;
}

// The return after the switch covers a value matching none of the three enumerators; it then names
// the first action.
std::string_view segment_action_name(SegmentAction a) noexcept {
  switch (a) {
    case SegmentAction::Skip: return "Skip";
    case SegmentAction::Show: return "Show";
    case SegmentAction::Disabled: return "Disabled";
  }
  return "Skip";
}

std::string_view feature_toggle_name(FeatureToggle t) noexcept {
  switch (t) {
    case FeatureToggle::SponsorBlock: return "SponsorBlock";
    case FeatureToggle::DeArrow: return "DeArrow";
    case FeatureToggle::DeArrowTitles: return "DeArrowTitles";
    case FeatureToggle::DeArrowThumbnails: return "DeArrowThumbnails";
    case FeatureToggle::ReturnDislike: return "ReturnDislike";
    case FeatureToggle::Autoplay: return "Autoplay";
    case FeatureToggle::ShowComments: return "ShowComments";
  }
  return "SponsorBlock";
}

// ---- Settings ---------------------------------------------------------------------------

AppSettings default_settings() {
  // Every category starts on Skip except Filler, which starts Disabled. The map is keyed by each
  // category's API name, the same key `category_segment_action` looks up.
  AppSettings s;
  for (SegmentCategory c : kSegmentCategories) {
    s.sponsor_categories.emplace(
        std::string(sponsor_category_api_name(c)),
        c == SegmentCategory::Filler ? SegmentAction::Disabled : SegmentAction::Skip);
  }
  return s;
}

namespace {
// The switch each toggle selects, in toggle order.
constexpr std::array<bool AppSettings::*, 7> kToggleFields = {
    &AppSettings::sponsorblock,       &AppSettings::dearrow,        &AppSettings::dearrow_titles,
    &AppSettings::dearrow_thumbnails, &AppSettings::return_dislike, &AppSettings::autoplay,
    &AppSettings::show_comments,
};
}  // namespace

// Selects the switch through the member-pointer array, so the array must list the fields in the
// toggle enum's order. The value wraps modulo 7, and the returned reference lets a caller flip the
// setting in place.
bool& feature_flag(AppSettings& s, FeatureToggle t) noexcept {
  return s.*kToggleFields[static_cast<std::size_t>(t) % kToggleFields.size()];
}

bool feature_flag(const AppSettings& s, FeatureToggle t) noexcept {
  return s.*kToggleFields[static_cast<std::size_t>(t) % kToggleFields.size()];
}

// The master SponsorBlock switch overrides the map: while it is off, every category reads
// Disabled. Otherwise the API-name key is looked up, and a category absent from the map counts as
// Skip. With default settings, Sponsor gives Skip and Filler gives Disabled.
SegmentAction category_segment_action(const AppSettings& s, SegmentCategory c) {
  if (!s.sponsorblock) return SegmentAction::Disabled;
  auto it = s.sponsor_categories.find(std::string(sponsor_category_api_name(c)));
  return it == s.sponsor_categories.end() ? SegmentAction::Skip : it->second;
}

// Skip and Show both leave the segment visible; only Disabled hides it.
bool segment_visible(const AppSettings& s, SegmentCategory c) {
  return category_segment_action(s, c) != SegmentAction::Disabled;
}

// True only for Show. Skip, Disabled, and every category while SponsorBlock is off give false.
bool skip_shows_button(const AppSettings& s, SegmentCategory c) {
  return category_segment_action(s, c) == SegmentAction::Show;
}

// Each DeArrow part counts as on only while the master DeArrow switch is also on, so turning
// DeArrow off keeps the part switches' own values.
bool dearrow_titles_on(const AppSettings& s) noexcept { return s.dearrow && s.dearrow_titles; }
bool dearrow_thumbnails_on(const AppSettings& s) noexcept {
  return s.dearrow && s.dearrow_thumbnails;
}

// ---- Route ------------------------------------------------------------------------------

std::string_view Route::name() const noexcept { return route_row(*this).name; }

// Returns a view into the route's own string, valid only while this route lives unchanged. A
// Search with an empty query still yields an empty view, not nothing.
std::optional<std::string_view> Route::text() const noexcept {
  if (auto* w = get_if<Watch>()) return w->video_id;
  if (auto* c = get_if<Channel>()) return c->channel_id;
  if (auto* p = get_if<Playlist>()) return p->playlist_id;
  if (auto* s = get_if<Search>()) return s->query;
  return std::nullopt;
}

// Routes with a text take the one-field tuple form, so Watch with id "abc" becomes tuple1("Watch",
// "abc"). The rest give their bare name, such as "Home".
std::string Route::debug() const {
  if (auto t = text()) return tuple1(name(), *t);
  return std::string(name());
}

// Every field comes from AppModel's member initialisers: default settings, the local profile
// owner, the "sample data" status, and Home as the variant's first alternative.
AppModel initial_model() { return AppModel{}; }

// ---- Debug forms ------------------------------------------------------------------------

std::string Segment::debug() const {
  // The category is written through raw_field with its variant name rather than its enum value.
  return text::DebugStruct("Segment")
      .raw_field("category", segment_category_name(category))
      .field("start", start)
      .field("end", end)
      .field("votes", votes)
      .finish();
}

std::string Comment::debug() const {
  return text::DebugStruct("Comment")
      .field("author", author)
      .field("initials", initials)
      .field("text", text)
      .field("likes", likes)
      .field("time_ago", time_ago)
      .field("pinned", pinned)
      .field("hearted", hearted)
      .field("replies", replies)
      .finish();
}

// A field added to Video appears in this form only once it is added to this chain.
std::string Video::debug() const {
  return text::DebugStruct("Video")
      .field("id", id)
      .field("title", title)
      .field("dearrow_title", dearrow_title)
      .field("channel_id", channel_id)
      .field("channel_name", channel_name)
      .field("channel_seed", channel_seed)
      .field("channel_avatar_url", channel_avatar_url)
      .field("views", views)
      .field("published", published)
      .field("duration", duration)
      .field("description", description)
      .field("likes", likes)
      .field("seed", seed)
      .field("thumbnail_url", thumbnail_url)
      .field("category", category)
      .field("dearrow_thumb", dearrow_thumb)
      .field("sponsor", sponsor)
      .field("comments", comments)
      .field("live", live)
      .finish();
}

std::string Channel::debug() const {
  return text::DebugStruct("Channel")
      .field("id", id)
      .field("name", name)
      .field("handle", handle)
      .field("subscribers", subscribers)
      .field("verified", verified)
      .field("description", description)
      .field("seed", seed)
      .field("avatar_url", avatar_url)
      .field("banner_url", banner_url)
      .finish();
}

std::string PlaylistRecord::debug() const {
  return text::DebugStruct("PlaylistRecord")
      .field("id", id)
      .field("title", title)
      .field("channel_id", channel_id)
      .field("channel_name", channel_name)
      .field("thumbnail_url", thumbnail_url)
      .field("seed", seed)
      .field("video_count", video_count)
      .field("video_ids", video_ids)
      .finish();
}

// One visitor case per query alternative. Each names its alternative with its one payload, while
// Trending, having none, gives its bare name. std::visit does not compile if an alternative lacks
// a case.
std::string CatalogueQuery::debug() const {
  struct Visit {
    std::string operator()(const Search& q) const { return tuple1("Search", q.query); }
    std::string operator()(const Video& q) const { return tuple1("Video", q.video_id); }
    std::string operator()(const Channel& q) const { return tuple1("Channel", q.channel_id); }
    std::string operator()(const Related& q) const { return tuple1("Related", q.video_id); }
    std::string operator()(const Trending&) const { return "Trending"; }
    std::string operator()(const SubscriptionFeed& q) const {
      return tuple1("SubscriptionFeed", q.channel_ids);
    }
  };
  return std::visit(Visit{}, value);
}

// Channel results carry two parts, so they take the struct form with named fields instead of the
// one-payload tuple.
std::string CatalogueResult::debug() const {
  struct Visit {
    std::string operator()(const Videos& r) const { return tuple1("Videos", r.videos); }
    std::string operator()(const Video& r) const { return tuple1("Video", r.video); }
    std::string operator()(const Channel& r) const {
      return text::DebugStruct("Channel")
          .field("channel", r.channel)
          .field("uploads", r.uploads)
          .finish();
    }
  };
  return std::visit(Visit{}, value);
}

std::string BackendError::debug() const { return tuple1("BackendError", message); }

// Cycles through kPreferredQualities: the entry after the current one, wrapping from the last back
// to the first. For a list a, b, c, "b" gives "c" and "c" gives "a". A text not in the list gives
// "720p".
std::string_view next_preferred_quality(std::string_view current) noexcept {
  const auto it = std::ranges::find(kPreferredQualities, current);
  if (it == kPreferredQualities.end()) return "720p";
  const auto next = std::next(it);
  return next == kPreferredQualities.end() ? kPreferredQualities.front() : *next;
}

// An unlisted value falls back to Skip's label, as in `segment_action_name`.
std::string_view segment_action_label(SegmentAction a) noexcept {
  switch (a) {
    case SegmentAction::Skip: return "Auto-skip";
    case SegmentAction::Show: return "Show";
    case SegmentAction::Disabled: return "Off";
  }
  return "Auto-skip";
}

}  // namespace orba
