/*
 * Shared building blocks for the screens: text and icon helpers, the page frame and header, notice
 * and problem rows, card grids and their skeletons, avatars, video and playlist cards, and
 * buttons, chips and settings rows. Each function builds and returns a new widget value by
 * chaining builder calls on moved values, and keeps nothing between calls. `is_compact` decides
 * the layout in several places: the header, the grids and the video card all change shape when the
 * theme's scale reaches `kCompactScale`. Cards look up channels, history and settings in the model
 * passed in, so every screen rebuilds them from the current model.
 */
#include "src/screens/kit.h"

#include <utility>

#include "lib/text/unicode.h"
#include "src/actions/registry.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "vesk/core/format.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

// Takes the cards by value and moves each one into the grid in vector order, so the caller's order
// is the order shown.
Flex grid_of(Flex grid, std::vector<Flex> cards) {
  for (Flex& card : cards) grid = std::move(grid).with_child(std::move(card));
  return grid;
}

// The thumbnail of a card or row: seed colours, duration, live flag and the shown picture.
Thumbnail video_thumbnail(const AppModel& model, const ImageStoreHandle& store, const Video& video, float height) {
  return Thumbnail(video.seed, video.duration)
      .with_image(store, display_thumbnail_url(model, video))
      .with_live(video.live)
      .with_height(height);
}

}  // namespace

// The comparison is at-or-above, so a scale exactly equal to `kCompactScale` already counts as
// compact.
bool is_compact(const vesk_ui::Theme& theme) noexcept { return theme.ui_scale >= kCompactScale; }

// Without a colour the text keeps whatever colour `Text` has by default, which lets callers use
// the theme's plain colour for titles without passing it.
vesk_ui::Text sized_text(std::string text, float size, std::optional<vesk::Color> color) {
  vesk_ui::Text t = vesk_ui::Text(std::move(text)).with_size(size);
  if (color) t = std::move(t).with_color(*color);
  return t;
}

vesk_ui::IconWidget icon(std::uint32_t glyph, float size, vesk::Color color) {
  return vesk_ui::IconWidget(glyph, size).with_color(color);
}

// Views of 0 are left out, and the date is trimmed of surrounding whitespace. The separator goes
// in only when both parts are present. For example, 0 views and " 3 days ago " give "3 days ago",
// and 0 views with a blank date give an empty line.
std::string video_meta_line(std::uint64_t views, std::string_view published) {
  std::string line;
  if (views != 0) line = format_count(views);
  const std::string_view when = text::trim(published);
  if (!when.empty()) {
    if (!line.empty()) line += kMetaSeparator;
    line += when;
  }
  return line;
}

// A count of 0 gives no label instead of "0" plus the suffix, so callers can leave the line out.
std::optional<std::string> subscriber_count_label(std::uint64_t count) {
  if (count == 0) return std::nullopt;
  return vesk::format::compact_count(count) + std::string(kSubscribersSuffix);
}

// ---- Page frame ----

// Block layout would stack the children at full width but drop the page's gaps, so the page
// stays a flex column whose children stretch to its width: stacked, full width, gaps kept.
vesk_ui::Scrollable scroll_page(Flex content) {
  return vesk_ui::Scrollable::with_child(std::move(content).align(Align::Stretch));
}

// Fills the width and has a fixed height, so in a column it adds a vertical gap of `size`.
Flex spacer(float size) { return Flex::row().width(SizeSpec::fill()).height(SizeSpec::fixed(size)); }

Flex page_header(const vesk_ui::Theme& theme, std::uint32_t icon_number, std::string title, std::string subtitle) {
  Flex row = Flex::row()
                 .width(SizeSpec::fill())
                 .gap(10)
                 .align(Align::Center)
                 .with_child(icon(icon_number, 22, theme.accent_color))
                 .with_child(sized_text(std::move(title), 21));
  // In compact mode the subtitle is dropped. The title row is stacked above a fixed 1-by-38 row
  // that holds space under it.
  if (is_compact(theme)) {
    return Flex::column().width(SizeSpec::fill()).with_child(std::move(row)).with_child(fixed_size_row(1, 38));
  }
  // The grow row takes up the free width, which pushes the subtitle to the right edge of the
  // header.
  return std::move(row).with_child(grow_row()).with_child(sized_text(std::move(subtitle), 13, theme.muted_text_color));
}

Flex notice_card(const vesk_ui::Theme& theme, std::string title, std::string body) {
  return Flex::column()
      .width(SizeSpec::fill())
      .gap(8)
      .padding(48)
      .align(Align::Center)
      .justify(Justify::Center)
      .with_child(icon(kIconNotice, 40, theme.muted_text_color))
      .with_child(sized_text(std::move(title), 18))
      .with_child(sized_text(std::move(body), 13, theme.muted_text_color));
}

// The common start of notice and problem rows: a filled, rounded row with a leading icon. Callers
// set the width and add the content after it.
Flex notice_row_start(const vesk_ui::Theme& theme) {
  return Flex::row()
      .gap(8)
      .padding_xy(12, 8)
      .align(Align::Center)
      .paint(Paint::filled(theme.control_fill, theme.radius_control))
      .with_child(icon(kIconSkip, 14, theme.accent_color));
}

Flex notice_row(const vesk_ui::Theme& theme, std::string text) {
  return notice_row_start(theme)
      .width(SizeSpec::fill())
      .with_child(sized_text(std::move(text), 12.5f, theme.text_color));
}

// The title and text are stacked in a growing column, so long problem text wraps inside the row
// instead of widening it.
Flex problem_row(const vesk_ui::Theme& theme, const ProblemNotice& problem) {
  return notice_row_start(theme)
      .width(SizeSpec::fill())
      .with_child(Flex::column()
                      .grow(1)
                      .gap(2)
                      .with_child(sized_text(problem.title, 12.5f, theme.text_color))
                      .with_child(sized_text(problem.text, 12.5f, theme.muted_text_color)));
}

// Returns nothing when there are no notices, so callers can leave the whole block out. Only the
// first `kRouteNotices` notices are shown, in model order. Each dismiss control's id ends in the
// notice's position, but its action carries the notice's text rather than its index.
std::optional<Flex> route_notices(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue) {
  if (model.notices.empty()) return std::nullopt;
  Flex column = Flex::column().id(std::string(kRouteNoticesId)).width(SizeSpec::fill()).gap(6).padding_xy(20, 10);
  const std::size_t n = std::min(model.notices.size(), kRouteNotices);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& text = model.notices[i];
    // The text is copied into the action and the label, because the row may outlive this loop's
    // reference into `model.notices`.
    column = std::move(column).with_child(
        Flex::row()
            .width(SizeSpec::fill())
            .gap(10)
            .padding_xy(12, 6)
            .align(Align::Center)
            .paint(Paint::filled(theme.control_fill, theme.radius_control).with_border(1, theme.border_color))
            .with_child(icon(kIconNotice, 16, theme.accent_color))
            .with_child(Flex::column().grow(1).with_child(sized_text(text, 13, theme.text_color)))
            .with_child(Flex::row()
                            .id(std::string(kDismissNoticeIdPrefix) + std::to_string(i))
                            .padding_xy(10, 5)
                            .align(Align::Center)
                            .hover_paint(Paint::filled(theme.hover_fill, theme.radius_control))
                            .with_action(queue, AppAction::DismissNotice{text})
                            .with_label(std::string(kDismissNotice) + ": " + text)
                            .with_child(sized_text(std::string(kDismissNotice), 12.5f, theme.muted_text_color))));
  }
  return column;
}

// ---- Grids ----

Flex card_grid(const vesk_ui::Theme& theme, std::vector<Flex> cards, std::string id) {
  // Compact mode stacks the cards in one column with a gap of 24. Otherwise the row lays out grid
  // columns at least 300 wide with a gap of 18, and `Align::Start` keeps cards of different
  // heights aligned at their tops.
  if (is_compact(theme)) {
    return grid_of(Flex::column().id(std::move(id)).width(SizeSpec::fill()).gap(24), std::move(cards));
  }
  return grid_of(
      Flex::row().id(std::move(id)).width(SizeSpec::fill()).grid_min_column(300).gap(18).align(Align::Start),
      std::move(cards));
}

Flex video_grid(const vesk_ui::Theme& theme, std::vector<Flex> cards) {
  return card_grid(theme, std::move(cards), std::string(kVideoGridId));
}

// Goes through `video_grid`, so the skeletons get the same id and column layout as the real cards
// that replace them.
Flex loading_grid(const vesk_ui::Theme& theme, std::size_t count) {
  std::vector<Flex> cards;
  cards.reserve(count);
  for (std::size_t i = 0; i < count; ++i) cards.push_back(skeleton_card(theme));
  return video_grid(theme, std::move(cards));
}

// Mirrors the shape of a wide video card: a thumbnail bar at the card's thumbnail height, a round
// 36 bar where the avatar goes (a radius of 18 on a 36 square), and three text bars at 92, 60 and
// 40 percent of the width.
Flex skeleton_card(const vesk_ui::Theme& theme) {
  return Flex::column()
      .width(SizeSpec::fill())
      .gap(9)
      .padding(6)
      .with_child(skeleton_bar(theme, SizeSpec::fill(), kCardThumbnailHeight, theme.radius_card))
      .with_child(Flex::row()
                      .width(SizeSpec::fill())
                      .gap(10)
                      .align(Align::Start)
                      .with_child(skeleton_bar(theme, SizeSpec::fixed(36), 36, 18))
                      .with_child(Flex::column()
                                      .grow(1)
                                      .gap(7)
                                      .with_child(skeleton_bar(theme, SizeSpec::fraction(0.92f), 12, 4))
                                      .with_child(skeleton_bar(theme, SizeSpec::fraction(0.6f), 11, 4))
                                      .with_child(skeleton_bar(theme, SizeSpec::fraction(0.4f), 11, 4))));
}

Flex skeleton_bar(const vesk_ui::Theme& theme, SizeSpec width, float height, double radius) {
  return Flex::row().width(width).height(SizeSpec::fixed(height)).paint(Paint::filled(theme.control_fill, radius));
}

// ---- Avatars ----

ChannelAvatar channel_avatar_for(const ImageStoreHandle& store, const AppModel& model, std::string_view channel_id,
                                 std::string_view name, float size) {
  // For a channel the model does not hold, the avatar gets an empty URL and only the name.
  const Channel* channel = find_channel(model, channel_id);
  return ChannelAvatar(store, channel ? channel->avatar_url : std::string(), name, size);
}

// No image store and no URL are passed, so this avatar draws only from the name, at a fixed size
// of 36.
ChannelAvatar initials_avatar(std::string_view name) { return ChannelAvatar(nullptr, std::string(), name, 36); }

// ---- Videos and playlists ----

std::string shown_title(const AppModel& model, const Video& video) {
  // The model's `dearrow_titles_on` setting decides which title `display_title` returns. Cards,
  // rows and their labels all use this, so they agree.
  return std::string(display_title(video, dearrow_titles_on(model.settings)));
}

Flex video_card(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                const ImageStoreHandle& store, const Video& video) {
  std::string title = shown_title(model, video);
  // Progress shows only what was played: the video watched last, when it was played in this run.
  const bool last_watched = !model.history.empty() && model.history.front() == video.id &&
                            model.played_video == video.id && model.played_fraction > 0;
  // The card always shows both parts, even "0 views" and a blank date.
  std::string meta = format_count(video.views) + std::string(kMetaSeparator) + isolated(video.published);

  Flex text_area = Flex::column();
  // Compact cards hand the title, channel name and meta line to `LargeVideoMeta`, without the
  // avatar or verified mark. Wide cards lay these out beside a 36 avatar.
  if (is_compact(theme)) {
    text_area = Flex::column().width(SizeSpec::fill()).with_child(
        LargeVideoMeta(title, video.channel_name, std::move(meta)));
  } else {
    // The verified icon needs the channel to be in the model. A video whose channel is not loaded
    // shows no mark even if that channel is verified.
    const Channel* channel = find_channel(model, video.channel_id);
    const bool verified = channel && channel->verified;
    text_area =
        Flex::row()
            .width(SizeSpec::fill())
            .gap(10)
            .align(Align::Start)
            .with_child(channel_avatar_for(store, model, video.channel_id, video.channel_name, 36))
            .with_child(
                Flex::column()
                    .grow(1)
                    .gap(3)
                    .with_child(sized_text(title, 14.5f).with_max_lines(kCardTitleLines))
                    .with_child(
                        Flex::row()
                            .width(SizeSpec::fill())
                            .gap(5)
                            .align(Align::Center)
                            .with_child(grow_row().with_child(
                                sized_text(video.channel_name, 12.5f, theme.muted_text_color)
                                    .with_max_lines(kCardDetailLines)))
                            .with_child_if(verified, icon(kIconVerified, 12, theme.muted_text_color)))
                    .with_child(
                        sized_text(std::move(meta), 12.5f, theme.muted_text_color).with_max_lines(kCardDetailLines)));
  }

  // The card's id is the prefix plus the video id. Clicking it queues `OpenVideo` for the same id.
  // The thumbnail gets a progress value only in the `last_watched` case, and otherwise gets none.
  return Flex::column()
      .id(std::string(kVideoCardIdPrefix) + video.id)
      .width(SizeSpec::fill())
      .gap(9)
      .padding(6)
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_card))
      .with_action(queue, AppAction::OpenVideo{video.id})
      .with_label(std::string(kOpenVideoLabel) + title)
      .with_child(video_thumbnail(model, store, video, kCardThumbnailHeight)
                      .with_progress(last_watched ? std::optional<float>(static_cast<float>(model.played_fraction))
                                                  : std::nullopt))
      .with_child(std::move(text_area));
}

Flex video_row(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
               const ImageStoreHandle& store, const Video& video) {
  // A row, unlike a card, uses `video_meta_line`, so the meta line disappears when there are no
  // views and no date instead of showing "0 views" and a blank.
  std::string title = shown_title(model, video);
  std::string meta = video_meta_line(video.views, video.published);
  const bool has_meta = !meta.empty();
  return Flex::row()
      .width(SizeSpec::fill())
      .gap(10)
      .padding(6)
      .align(Align::Start)
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_small))
      .with_action(queue, AppAction::OpenVideo{video.id})
      .with_label(std::string(kOpenVideoLabel) + title)
      .with_child(Flex::column()
                      .width(SizeSpec::fixed(kRowThumbnailWidth))
                      .with_child(video_thumbnail(model, store, video, kRowThumbnailHeight)))
      .with_child(Flex::column()
                      .grow(1)
                      .gap(4)
                      .with_child(sized_text(std::move(title), 13).with_max_lines(kCardTitleLines))
                      .with_child(sized_text(video.channel_name, 12, theme.muted_text_color).with_max_lines(kCardDetailLines))
                      .with_child_if(has_meta, sized_text(std::move(meta), 11.5f, theme.muted_text_color)
                                                   .with_max_lines(kCardDetailLines)));
}

// Whether the video is queued decides the text and colours. A queued video uses the active fill,
// with text in the second colour of that fill's contrast pair. The button has no action of its
// own; it can be activated only when `video_queue_binding` gives one.
Flex queue_button(const AppModel& model, const vesk_ui::Theme& theme, std::string_view video_id) {
  const bool queued = is_queued(model, video_id);
  const std::string_view text = queued ? kInQueue : kAddToQueue;
  vesk::Color text_color = theme.text_color;
  Paint paint = Paint::filled(theme.control_fill, theme.radius_control).with_border(1, theme.border_color);
  Paint hover = Paint::filled(theme.hover_fill, theme.radius_control).with_border(1, theme.border_color);
  if (queued) {
    text_color = contrast_pair(theme.active_fill).second;
    paint = Paint::filled(theme.active_fill, theme.radius_control);
    hover = Paint::filled(theme.active_hover_fill, theme.radius_control);
  }
  Flex button = Flex::row()
                    .id(std::string(kQueueButtonIdPrefix) + std::string(video_id))
                    .gap(6)
                    .padding_xy(12, 8)
                    .align(Align::Center)
                    .paint(std::move(paint))
                    .hover_paint(std::move(hover))
                    .with_label(std::string(text) + std::string(kQueueLabelSuffix))
                    .with_child(icon(kIconQueue, 15, text_color))
                    .with_child(sized_text(std::string(text), 12.5f, text_color));
  if (auto binding = video_queue_binding(model, video_id)) {
    button = std::move(button).with_control(vesk_actions::ActionEmitter(std::move(*binding)));
  }
  return button;
}

// The count is built once and shown twice: as a badge over the thumbnail and as the last info
// line.
Flex playlist_card(const vesk_ui::Theme& theme, const ActionQueue& queue, const ImageStoreHandle& store,
                   const PlaylistRecord& playlist) {
  const std::string count = vesk::format::compact_count(playlist.video_count) + std::string(kVideosSuffix);
  Flex badge = Flex::row()
                   .gap(5)
                   .padding_xy(8, 4)
                   .align(Align::Center)
                   .paint(Paint::filled(kDarkOverlayFill, 6))
                   .with_child(icon(kIconQueue, 12, kWhite))
                   .with_child(sized_text(count, 11, kWhite));
  // The thumbnail is given a duration of 0 and has its own badge turned off. An overlay column
  // aligned to the end on both axes then places the count badge in the thumbnail's far corner.
  Flex thumbnail_area =
      Flex::column()
          .width(SizeSpec::fill())
          .height(SizeSpec::fixed(kCardThumbnailHeight))
          .with_child(Thumbnail(playlist.seed, 0)
                          .with_image(store, playlist.thumbnail_url)
                          .with_height(kCardThumbnailHeight)
                          .without_badge())
          .with_child(Flex::column()
                          .overlay(true)
                          .width(SizeSpec::fill())
                          .height(SizeSpec::fill())
                          .padding(8)
                          .align(Align::End)
                          .justify(Justify::End)
                          .with_child(std::move(badge)));
  Flex info = Flex::row()
                  .width(SizeSpec::fill())
                  .gap(10)
                  .align(Align::Start)
                  .with_child(icon(kIconQueue, 22, theme.accent_color))
                  .with_child(Flex::column()
                                  .grow(1)
                                  .gap(3)
                                  .with_child(sized_text(playlist.title, 14.5f).with_max_lines(kCardTitleLines))
                                  .with_child(sized_text(isolated(playlist.channel_name) + std::string(kPlaylistSuffix),
                                                         12.5f, theme.muted_text_color)
                                                  .with_max_lines(kCardDetailLines))
                                  .with_child(sized_text(count, 12.5f, theme.muted_text_color)));
  return Flex::column()
      .id(std::string(kPlaylistCardIdPrefix) + playlist.id)
      .width(SizeSpec::fill())
      .gap(9)
      .padding(6)
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_card))
      .with_action(queue, AppAction::OpenPlaylist{playlist.id})
      .with_label(std::string(kOpenPlaylistLabel) + playlist.title)
      .with_child(std::move(thumbnail_area))
      .with_child(std::move(info));
}

// ---- Buttons and chips ----

Flex icon_action_button(const vesk_ui::Theme& theme, const ActionQueue& queue, std::uint32_t icon_number,
                        AppAction action) {
  return Flex::row()
      .width(SizeSpec::fixed(40))
      .height(SizeSpec::fixed(40))
      .align(Align::Center)
      .justify(Justify::Center)
      .paint(Paint::filled(theme.control_fill, theme.radius_control))
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_control))
      .with_action(queue, std::move(action))
      .with_child(icon(icon_number, 20, theme.text_color));
}

// For an active chip the hover paint equals the normal paint, so hovering does not change it.
// Inactive chips use the control and hover fills, each with a border.
Flex chip_button(const vesk_ui::Theme& theme, const ActionQueue& queue, std::string label,
                 std::optional<std::uint32_t> icon_number, AppAction action, bool active) {
  vesk::Color text_color = theme.text_color;
  Paint paint = Paint::filled(theme.control_fill, theme.radius_control).with_border(1, theme.border_color);
  Paint hover = Paint::filled(theme.hover_fill, theme.radius_control).with_border(1, theme.border_color);
  if (active) {
    text_color = contrast_pair(theme.active_fill).second;
    paint = Paint::filled(theme.active_fill, theme.radius_control);
    hover = paint;
  }
  // `with_label` copies `label` here, before `sized_text` moves it below. Reversing the two would
  // leave one of them with a moved-from string.
  Flex chip = Flex::row()
                  .gap(8)
                  .padding_xy(16, 9)
                  .align(Align::Center)
                  .paint(std::move(paint))
                  .hover_paint(std::move(hover))
                  .with_action(queue, std::move(action))
                  .with_label(label);
  // When given, the icon comes before the text and is drawn in the same text colour.
  if (icon_number) chip = std::move(chip).with_child(icon(*icon_number, 16, text_color));
  return std::move(chip).with_child(sized_text(std::move(label), 14, text_color));
}

// The chip's text comes from `action_title` for `TryAgain`, so it matches what the action registry
// calls that action. The fixed `kTryAgainId` gives every failure card's chip the same id.
Flex try_again_chip(const vesk_ui::Theme& theme, const ActionQueue& queue) {
  const AppAction again = AppAction::TryAgain{};
  return chip_button(theme, queue, std::string(action_title(again)), std::nullopt, again, false)
      .id(std::string(kTryAgainId));
}

// A notice card with a try-again chip added below the body, inside a row padded 8 above and below.
Flex failure_card(const vesk_ui::Theme& theme, const ActionQueue& queue, std::string title, std::string body) {
  return notice_card(theme, std::move(title), std::move(body))
      .with_child(Flex::row().padding_xy(0, 8).with_child(try_again_chip(theme, queue)));
}

// ---- Settings ----

namespace {

// The row's texts; the control follows.
Flex settings_row_texts(const vesk_ui::Theme& theme, std::string title, std::string description, bool enabled) {
  // A disabled row dims only its title, since the description is always muted. The control
  // appended by `settings_row` is not dimmed here.
  const vesk::Color title_color = enabled ? theme.text_color : theme.muted_text_color;
  return Flex::row()
      .width(SizeSpec::fill())
      .padding_xy(0, 10)
      .gap(16)
      .align(Align::Center)
      .with_child(Flex::column()
                      .grow(1)
                      .gap(3)
                      .with_child(sized_text(std::move(title), 14.5f, title_color))
                      .with_child(sized_text(std::move(description), 12.5f, theme.muted_text_color)));
}

}  // namespace

// The two overloads differ only in the type of control they accept, a `Switch` or a `Flex`. Both
// put the control to the right of the growing text column.
Flex settings_row(const vesk_ui::Theme& theme, std::string title, std::string description, Switch control,
                  bool enabled) {
  return settings_row_texts(theme, std::move(title), std::move(description), enabled).with_child(std::move(control));
}

Flex settings_row(const vesk_ui::Theme& theme, std::string title, std::string description, Flex control,
                  bool enabled) {
  return settings_row_texts(theme, std::move(title), std::move(description), enabled).with_child(std::move(control));
}

// The title is followed by a fixed 1-by-8 spacer row. A divider goes before every row but the
// first, so 3 rows get 2 dividers and an empty list gives just the title.
Flex settings_section(const vesk_ui::Theme& theme, std::string title, std::vector<Flex> rows) {
  Flex section = Flex::column()
                     .width(SizeSpec::fill())
                     .gap(2)
                     .padding_xy(20, 18)
                     .paint(Paint::filled(theme.surface_fill, theme.radius_card).with_border(1, theme.border_color))
                     .with_child(sized_text(std::move(title), 16))
                     .with_child(fixed_size_row(1, 8));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) section = std::move(section).with_child(divider(theme));
    section = std::move(section).with_child(std::move(rows[i]));
  }
  return section;
}

Flex settings_button(const vesk_ui::Theme& theme, const ActionQueue& queue, std::string id, std::string label,
                     AppAction action, bool primary) {
  // A primary button uses the emphasis colour for both its text and its border. The fill stays the
  // control fill in both cases.
  const vesk::Color text_color = primary ? theme.emphasis_color : theme.text_color;
  const vesk::Color border_color = primary ? theme.emphasis_color : theme.border_color;
  return Flex::row()
      .id(std::move(id))
      .padding_xy(13, 8)
      .align(Align::Center)
      .justify(Justify::Center)
      .paint(Paint::filled(theme.control_fill, theme.radius_control).with_border(1, border_color))
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_control).with_border(1, border_color))
      .with_action(queue, std::move(action))
      .with_label(label)
      .with_child(sized_text(std::move(label), 12.5f, text_color));
}

}  // namespace orba
