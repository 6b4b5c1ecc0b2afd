#pragma once
// src/screens/: what the window shows. One file per route screen (home and trending in
// feeds.h, subscriptions, queue, history, watch, channel, playlist, search, settings), the top
// bar, the sidebar (nav.h), the palette view, and, here, the kit they are all built from.
//
// The screen kit: the builders every route screen is made of. Each is a pure function of the
// model and the theme that returns a fresh `Flex` (or a platform widget) by value; screens nest
// them with the Flex child builders and rebuild the whole tree on every layout pass.
//
// Interactive pieces carry either an `AppAction`, which the root runs after the frame's input,
// or a control binding of the action registry in an `ActionEmitter` (the queue button, the
// navigation controls), never both. A control with an action shows the action's title as label
// and tooltip; a label set after the action replaces the accessible label only. A control
// without an action gets its label as tooltip too.
//
//   Flex page = Flex::column().width(SizeSpec::fill()).padding(24).gap(18)
//                   .with_child(page_header(theme, kIconHome, "Home", "Recent and popular"))
//                   .with_child(video_grid(theme, std::move(cards)));
//   vesk_ui::Scrollable body = scroll_page(std::move(page));
//
// The compact layouts (single-column grids, stacked headers, the three-line card text) apply
// when the theme's interface scale is 1.5 or more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/app_action.h"
#include "src/widgets/cards.h"
#include "src/widgets/controls.h"
#include "src/widgets/mod.h"
#include "vesk/core/color.h"
#include "vesk/ui/widgets/icon_widget.h"
#include "vesk/ui/widgets/scrollable.h"
#include "vesk/ui/widgets/text.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;
struct PlaylistRecord;
struct Video;

// ---- Icon numbers of the platform's icon set, by their role on the screens ----
inline constexpr std::uint32_t kIconSearch = 19;
inline constexpr std::uint32_t kIconSettings = 26;
inline constexpr std::uint32_t kIconHome = 27;
inline constexpr std::uint32_t kIconBack = 38;
inline constexpr std::uint32_t kIconShare = 42;
inline constexpr std::uint32_t kIconVerified = 57;
inline constexpr std::uint32_t kIconTrending = 58;
inline constexpr std::uint32_t kIconSubscriptions = 59;
inline constexpr std::uint32_t kIconHistory = 60;
inline constexpr std::uint32_t kIconLike = 62;
inline constexpr std::uint32_t kIconDislike = 63;
inline constexpr std::uint32_t kIconQueue = 64;
inline constexpr std::uint32_t kIconNotice = 67;
inline constexpr std::uint32_t kIconMenu = 69;
inline constexpr std::uint32_t kIconSubscribed = 73;
inline constexpr std::uint32_t kIconPlay = 74;
inline constexpr std::uint32_t kIconClear = 78;
inline constexpr std::uint32_t kIconSkip = 95;

inline constexpr std::string_view kRouteNoticesId = "route_notices";
inline constexpr std::string_view kDismissNotice = "Dismiss";
inline constexpr std::string_view kDismissNoticeIdPrefix = "dismiss_notice_";  // and the notice's place
inline constexpr std::size_t kRouteNotices = 3;

// ---- Texts ----
inline constexpr std::string_view kMetaSeparator = " \u2022 ";
inline constexpr std::string_view kOpenVideoLabel = "Open video: ";
inline constexpr std::string_view kOpenCreatorLabel = "Open creator: ";
inline constexpr std::string_view kOpenPlaylistLabel = "Open playlist: ";
inline constexpr std::string_view kSubscribersSuffix = " subscribers";
inline constexpr std::string_view kVideosSuffix = " videos";
inline constexpr std::string_view kPlaylistSuffix = " \u2022 Playlist";
inline constexpr std::string_view kInQueue = "In queue";
inline constexpr std::string_view kAddToQueue = "Add to queue";
inline constexpr std::string_view kQueueLabelSuffix = ": shared watch queue";
inline constexpr std::string_view kTryAgainId = "try_again";

// ---- Widget id stems ----
inline constexpr std::string_view kVideoCardIdPrefix = "video_card_";
inline constexpr std::string_view kQueueButtonIdPrefix = "queue_btn_";
inline constexpr std::string_view kPlaylistCardIdPrefix = "playlist_card_";
inline constexpr std::string_view kVideoGridId = "video_grid";

// Fixed colours outside the theme: white for text and icons on pictures and on the accent
// colour, and the dark fill behind such text (black at 200/255: the skip button, the playlist
// badge).
inline constexpr vesk::Color kWhite = vesk::Color::rgba(1, 1, 1);
inline constexpr vesk::Color kDarkOverlayFill = vesk::Color::rgba8(0, 0, 0, 200);

// The interface scale from which the compact layouts apply (1.5 itself is compact).
inline constexpr float kCompactScale = 1.5f;
// The most lines a title shows (cut with an ellipsis past them; the tooltip of a cut title gives
// it whole): on a card or a list row, and at the head of a page. The other lines of a card or row
// (the channel, the counts) take one.
inline constexpr std::size_t kCardTitleLines = 2;
inline constexpr std::size_t kPageTitleLines = 3;
inline constexpr std::size_t kCardDetailLines = 1;
// Thumbnail heights of cards and rows, and the width of a row's thumbnail.
inline constexpr float kCardThumbnailHeight = 169.0f;
inline constexpr float kRowThumbnailHeight = 90.0f;
inline constexpr float kRowThumbnailWidth = 160.0f;

bool is_compact(const vesk_ui::Theme& theme) noexcept;

// ---- Leaves ----
// A Text of `size`; without a colour the platform's default text colour applies.
vesk_ui::Text sized_text(std::string text, float size, std::optional<vesk::Color> color = std::nullopt);
vesk_ui::IconWidget icon(std::uint32_t glyph, float size, vesk::Color color);

// ---- Texts of counts ----
// The compact count and " views", then the trimmed published text, joined by " • "; a zero
// count and a blank text are left out (both: the empty text).
std::string video_meta_line(std::uint64_t views, std::string_view published);
// The compact count and " subscribers"; nothing for zero.
std::optional<std::string> subscriber_count_label(std::uint64_t count);

// ---- Page frame ----
// The page column (its children stretched to its width) as the only child of a scroll view with
// the view's defaults.
// The root binds the route's persisted offset to this view.
vesk_ui::Scrollable scroll_page(Flex content);
// A full-width row `size` high.
Flex spacer(float size);
// Icon, title and (regular mode) the subtitle at the far end; compact: icon and title over a
// 38-pixel gap, no subtitle.
Flex page_header(const vesk_ui::Theme& theme, std::uint32_t icon_number, std::string title, std::string subtitle);
// A centred notice: icon, title and body (an empty body still adds its Text).
Flex notice_card(const vesk_ui::Theme& theme, std::string title, std::string body);
// The watch page's notice row: the skip icon and one text, on the control fill.
Flex notice_row(const vesk_ui::Theme& theme, std::string text);
// That row's frame and icon alone, for other texts after the icon (a problem's).
Flex notice_row_start(const vesk_ui::Theme& theme);
// A problem that holds until it is mended (the library's or the history's changes not reaching
// the disk): its short title and its whole text.
struct ProblemNotice {
  std::string title;
  std::string text;
};
// The problem in the notice row's form, the title over the text.
Flex problem_row(const vesk_ui::Theme& theme, const ProblemNotice& problem);
// The notices of every route above a page other than Watch (which lists them itself): the
// newest three, each with a Dismiss button. Nothing when there are none.
std::optional<Flex> route_notices(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue);

// ---- Grids ----
// Auto-filling columns at least 300 wide, gaps 18 (compact: one column, gap 24).
Flex card_grid(const vesk_ui::Theme& theme, std::vector<Flex> cards, std::string id);
Flex video_grid(const vesk_ui::Theme& theme, std::vector<Flex> cards);
// `count` skeleton cards in the video grid.
Flex loading_grid(const vesk_ui::Theme& theme, std::size_t count);
Flex skeleton_card(const vesk_ui::Theme& theme);
Flex skeleton_bar(const vesk_ui::Theme& theme, SizeSpec width, float height, double radius);

// ---- Avatars ----
// The initials of `name`, with the picture of the model's channel of that id when there is one.
ChannelAvatar channel_avatar_for(const ImageStoreHandle& store, const AppModel& model, std::string_view channel_id,
                                 std::string_view name, float size);
// 36 pixels, initials only.
ChannelAvatar initials_avatar(std::string_view name);

// ---- Videos and playlists ----
// The title a card or row shows: the DeArrow title while DeArrow titles are on and one is known.
std::string shown_title(const AppModel& model, const Video& video);
// "video_card_{id}": thumbnail (with the progress mark when the video is the first history
// entry) and the text area; opens the video.
Flex video_card(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                const ImageStoreHandle& store, const Video& video);
// A list row: a 160 × 90 thumbnail beside title, channel and meta line; opens the video.
Flex video_row(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
               const ImageStoreHandle& store, const Video& video);
// "queue_btn_{id}": "In queue" / "Add to queue". Carries the registry's queue binding of the
// video (which flips its shared-queue membership), or nothing when there is no binding.
Flex queue_button(const AppModel& model, const vesk_ui::Theme& theme, std::string_view video_id);
// "playlist_card_{id}": thumbnail with a video-count badge, title, owner and count; opens it.
Flex playlist_card(const vesk_ui::Theme& theme, const ActionQueue& queue, const ImageStoreHandle& store,
                   const PlaylistRecord& playlist);

// ---- Buttons and chips ----
// A 40 × 40 button with one icon.
Flex icon_action_button(const vesk_ui::Theme& theme, const ActionQueue& queue, std::uint32_t icon_number,
                        AppAction action);
// A rounded chip with an optional icon and a label; active chips take `active_fill`.
// A `notice_card` for a request that failed, with a "Try again" chip (the action's title) that
// asks again.
Flex failure_card(const vesk_ui::Theme& theme, const ActionQueue& queue, std::string title, std::string body);
// The "Try again" chip (id "try_again") of a failure: it asks again for what failed.
Flex try_again_chip(const vesk_ui::Theme& theme, const ActionQueue& queue);
Flex chip_button(const vesk_ui::Theme& theme, const ActionQueue& queue, std::string label,
                 std::optional<std::uint32_t> icon_number, AppAction action, bool active);

// ---- Settings ----
Flex settings_row(const vesk_ui::Theme& theme, std::string title, std::string description, Switch control,
                  bool enabled = true);
// The same row with another control at its end (a chip).
Flex settings_row(const vesk_ui::Theme& theme, std::string title, std::string description, Flex control,
                  bool enabled = true);
// A card with a title and the rows, a divider between each two.
Flex settings_section(const vesk_ui::Theme& theme, std::string title, std::vector<Flex> rows);
Flex settings_button(const vesk_ui::Theme& theme, const ActionQueue& queue, std::string id, std::string label,
                     AppAction action, bool primary);

}  // namespace orba
