/*
 * Builds the Watch page for one video and, on each build, pushes that video's sponsor marks and
 * the quality entry into the shared player. `watch_screen` looks the video up, turns its segments
 * into marks scaled to the stream's length, and picks the skip button's segment from the model's
 * playback position. It then stacks the player section over a padded body: the main column
 * (toolbar, notices, title, actions, channel, description, comments) and the up-next list, side by
 * side or one above the other depending on width. The marks are counted before they are moved into
 * the player, because the timeline id depends on that count.
 */
#include "src/screens/watch.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "src/widgets/player_host.h"
#include "vesk/core/format.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

// A white outline at alpha 40 of 255, so the skip button's edge shows faintly against the dark
// overlay fill.
constexpr vesk::Color kSkipBorder = vesk::Color::rgba8(255, 255, 255, 40);

// The note's line, its detail and its chip on one dark panel.
Flex player_note(const vesk_ui::Theme& theme, const ActionQueue& queue, const PlayerNote& note) {
  // The panel's accessibility label joins the line and the detail with one space, or is the line
  // alone when there is no detail, so a screen reader gets everything the panel shows.
  std::string label = note.text;
  if (!note.detail.empty()) label += " " + note.detail;
  return Flex::column()
      .id(std::string(kPlayerNoteId))
      .gap(8)
      .padding_xy(16, 12)
      .align(Align::Center)
      .paint(Paint::filled(kDarkOverlayFill, theme.radius_control))
      .with_label(std::move(label))
      .with_child(sized_text(note.text, 14, kWhite))
      .with_child_if(!note.detail.empty(), sized_text(note.detail, 12.5f, kWhite))
      .with_child_if(note.try_again, try_again_chip(theme, queue));
}

// Player section: the player (with the skip button over it) centred in a full-width row.
Flex player_section(const vesk_ui::Theme& theme, const ActionQueue& queue, const vesk::media::SharedPlayer& player,
                    PlayerSize size, const Segment* skip, bool has_marks, const PlayerNote& note) {
  // The frame is fixed at the player's size, so the note and skip overlays, which fill the frame,
  // cover exactly the player's area.
  const auto w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  Flex frame = Flex::column().width(SizeSpec::fixed(w)).height(SizeSpec::fixed(h));
  // Without a player the frame stays empty but keeps its size, so the page below does not move
  // when a player arrives.
  if (player) frame = std::move(frame).with_child(PlayerHost(player, h));
  if (!note.text.empty()) {
    // Over the player's upper part, clear of its controls, so Play is never the only answer.
    frame = std::move(frame).with_child(Flex::column()
                                            .overlay(true)
                                            .width(SizeSpec::fill())
                                            .height(SizeSpec::fill())
                                            .padding(24)
                                            .padding_bottom(60)
                                            .align(Align::Center)
                                            .justify(Justify::Center)
                                            .with_child(player_note(theme, queue, note)));
  }
  // The skip button is anchored bottom-right by the overlay's End alignment, offset by the
  // padding. Its action carries the segment's end, so pressing it asks to jump past the segment
  // rather than by a fixed amount.
  if (skip) {
    const std::string text = std::string(kSkipPrefix) + std::string(sponsor_category_label(skip->category));
    Flex button = Flex::row()
                      .id(std::string(kSkipButtonId))
                      .gap(6)
                      .padding_xy(13, 8)
                      .align(Align::Center)
                      .paint(Paint::filled(kDarkOverlayFill, theme.radius_control).with_border(1, kSkipBorder))
                      .hover_paint(Paint::filled(theme.accent_color, theme.radius_control))
                      .with_action(queue, AppAction::SkipSegment{skip->end})
                      .with_label(text)
                      .with_child(sized_text(text, 13, kWhite))
                      .with_child(icon(kIconSkip, 14, kWhite));
    frame = std::move(frame).with_child(Flex::column()
                                            .overlay(true)
                                            .width(SizeSpec::fill())
                                            .height(SizeSpec::fill())
                                            .padding_right(16)
                                            .padding_bottom(52)
                                            .align(Align::End)
                                            .justify(Justify::End)
                                            .with_child(std::move(button)));
  }
  Flex section = Flex::column().width(SizeSpec::fill());
  // The timeline id is set only when at least one mark exists, so the id is present only when the
  // player has segments to show.
  if (has_marks) section = std::move(section).id(std::string(kTimelineId));
  return std::move(section).with_child(
      Flex::row().width(SizeSpec::fill()).justify(Justify::Center).with_child(std::move(frame)));
}

Flex toolbar(const vesk_ui::Theme& theme, const ActionQueue& queue) {
  return Flex::row()
      .width(SizeSpec::fill())
      .gap(12)
      .align(Align::Center)
      .with_child(grow_row())
      .with_child(icon_action_button(theme, queue, kIconSettings, AppAction::Navigate{Route::Settings{}})
                      .id(std::string(kWatchSettingsId)));
}

// The pointers refer to strings held by the model, so the model must outlive this call; the rows
// keep the order that `watch_notices` produced.
Flex notices(const std::vector<const std::string*>& texts, const vesk_ui::Theme& theme) {
  Flex column = Flex::column().id(std::string(kNoticesId)).width(SizeSpec::fill()).gap(6);
  for (const std::string* text : texts) column = std::move(column).with_child(notice_row(theme, *text));
  return column;
}

// The compact count, or a dash while it is not known (never a "0" it does not know).
std::string count_or_dash(std::optional<std::uint64_t> count) {
  return count ? vesk::format::compact_count(*count) : std::string(kUnknownCount);
}

Flex dislike_pill(const AppModel& model, const vesk_ui::Theme& theme, const Video& video) {
  // The count is optional; when nothing is known the pill shows the dash from `count_or_dash`,
  // never zero.
  const auto count = dislike_count_for(model, video.id);
  return Flex::row()
      .id(std::string(kDislikePillId))
      .gap(8)
      .padding_xy(16, 9)
      .align(Align::Center)
      .paint(Paint::filled(theme.control_fill, theme.radius_control).with_border(1, theme.border_color))
      .with_child(icon(kIconDislike, 16, theme.text_color))
      .with_child(sized_text(count_or_dash(count), 14, theme.text_color));
}

// The row wraps, so in a narrow body the buttons after the spacer drop to a new line instead of
// squeezing the views line. The like count includes the user's own local like, and the dislike
// pill appears only when that setting is on.
Flex action_row(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue, const Video& video) {
  return Flex::row()
      .width(SizeSpec::fill())
      .gap(12)
      .wrap(true)
      .align(Align::Center)
      .with_child(sized_text(format_count(video.views) + std::string(kMetaSeparator) + isolated(video.published), 13,
                             theme.muted_text_color))
      .with_child(grow_row())
      .with_child(chip_button(theme, queue, count_or_dash(like_count_with_local(model, video)),
                              kIconLike, AppAction::ToggleLike{video.id}, is_video_liked(model, video.id))
                      .id(std::string(kLikeButtonId)))
      .with_child_if(model.settings.return_dislike, dislike_pill(model, theme, video))
      .with_child(queue_button(model, theme, video.id))
      .with_child(chip_button(theme, queue, std::string(kShare), kIconShare, AppAction::Share{video.id}, false)
                      .id(std::string(kShareButtonId)));
}

Flex channel_row(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                 const ImageStoreHandle& store, const Video& video) {
  const Channel* channel = find_channel(model, video.channel_id);
  // There is no subscriber line when the channel is not in the model, and also when
  // `subscriber_count_label` itself returns nothing.
  const std::optional<std::string> subscribers =
      channel ? subscriber_count_label(channel->subscribers) : std::nullopt;
  const bool subscribed = is_subscribed(model, video.channel_id);
  Flex creator = Flex::column()
                     .grow(1)
                     .gap(2)
                     .with_action(queue, AppAction::OpenChannel{video.channel_id})
                     .with_label(std::string(kOpenCreatorLabel) + video.channel_name)
                     .with_child(sized_text(video.channel_name, 15));
  if (subscribers) creator = std::move(creator).with_child(sized_text(*subscribers, 12, theme.muted_text_color));
  const AppAction toggle = AppAction::ToggleSubscription{video.channel_id};
  // Both states send the same toggle action, so one press flips whichever state is current. Only
  // the text, the icon and the last chip argument differ between them.
  Flex subscribe = subscribed ? chip_button(theme, queue, std::string(kSubscribed), kIconSubscribed, toggle, false)
                              : chip_button(theme, queue, std::string(kSubscribe), std::nullopt, toggle, true);
  return Flex::row()
      .width(SizeSpec::fill())
      .gap(12)
      .align(Align::Center)
      .with_child(channel_avatar_for(store, model, video.channel_id, video.channel_name, 48))
      .with_child(std::move(creator))
      .with_child(std::move(subscribe).id(std::string(kSubscribeButtonId)));
}

Flex description_card(const vesk_ui::Theme& theme, const Video& video) {
  return Flex::column()
      .width(SizeSpec::fill())
      .gap(6)
      .padding(14)
      .paint(Paint::filled(theme.surface_fill, theme.radius_card).with_border(1, theme.border_color))
      .with_child(sized_text(video.description, 13.5f, theme.muted_text_color));
}

Flex comment_row(const vesk_ui::Theme& theme, const Comment& comment) {
  Flex meta = Flex::row().gap(8).align(Align::Center);
  if (comment.pinned) {
    meta = std::move(meta).with_child(Flex::row()
                                          .padding_xy(6, 2)
                                          .paint(Paint::filled(theme.control_fill, 4))
                                          .with_child(sized_text(std::string(kPinned), 10.5f, theme.muted_text_color)));
  }
  meta = std::move(meta)
             .with_child(sized_text(comment.author, 13, theme.text_color))
             .with_child(sized_text(comment.time_ago, 11.5f, theme.muted_text_color))
             .with_child_if(comment.hearted, icon(kIconLike, 12, theme.emphasis_color));
  Flex footer = Flex::row()
                    .gap(6)
                    .align(Align::Center)
                    .with_child(icon(kIconLike, 13, theme.muted_text_color))
                    .with_child(sized_text(vesk::format::compact_count(comment.likes), 11.5f, theme.muted_text_color))
                    .with_child(fixed_size_row(8, 1));
  // A reply count of zero is left out instead of reading "0 replies".
  if (comment.replies != 0) {
    footer = std::move(footer).with_child(
        sized_text(std::to_string(comment.replies) + std::string(kRepliesSuffix), 11.5f, theme.muted_text_color));
  }
  return Flex::row()
      .width(SizeSpec::fill())
      .gap(12)
      .align(Align::Start)
      .with_child(initials_avatar(comment.author))
      .with_child(Flex::column()
                      .grow(1)
                      .gap(4)
                      .with_child(std::move(meta))
                      .with_child(sized_text(comment.text, 13.5f))
                      .with_child(std::move(footer)));
}

Flex comments(const AppModel& model, const vesk_ui::Theme& theme, const Video& video) {
  // The header counts the comments loaded into the video, not any site-wide total.
  Flex column =
      Flex::column()
          .width(SizeSpec::fill())
          .gap(14)
          .with_child(Flex::row().gap(10).align(Align::Center).with_child(sized_text(
              vesk::format::compact_count(video.comments.size()) + std::string(kCommentsSuffix), 18)));
  // With comments hidden the header and its count still show; only the rows are replaced by the
  // hidden message.
  if (!model.settings.show_comments) {
    return std::move(column).with_child(sized_text(std::string(kCommentsHidden), 13, theme.muted_text_color));
  }
  for (const Comment& c : video.comments) column = std::move(column).with_child(comment_row(theme, c));
  return column;
}

Flex up_next(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
             const ImageStoreHandle& store, const Video& video) {
  Flex column =
      Flex::column().gap(10).with_child(
          Flex::row()
              .width(SizeSpec::fill())
              .gap(10)
              .align(Align::Center)
              .with_child(sized_text(std::string(kUpNext), 16))
              .with_child(grow_row())
              .with_child(Flex::row()
                              .gap(8)
                              .align(Align::Center)
                              .with_child(sized_text(std::string(kAutoplay), 12.5f, theme.muted_text_color))
                              .with_child(Switch(queue, AppAction::ToggleSetting{FeatureToggle::Autoplay},
                                                 model.settings.autoplay)
                                              .with_label(std::string(kAutoplay)))));
  const VideoRefs related = related_result_videos(model, video.id);
  // At most `kUpNextRows` related videos are listed; fewer when fewer are found.
  const std::size_t n = std::min(related.size(), kUpNextRows);
  for (std::size_t i = 0; i < n; ++i) column = std::move(column).with_child(video_row(model, theme, queue, store, *related[i]));
  return column;
}

// Hands the player this video's marks, then the quality entry: two short exclusive borrows.
void update_player(const vesk::media::SharedPlayer& player, std::vector<vesk::media::SponsorMark> marks,
                   const AppSettings& settings) {
  // With no player there is nothing to update; the page is still built.
  if (!player) return;
  // Each `borrow_mut` lasts only until the end of its statement, so the two borrows never overlap.
  player->borrow_mut()->set_sponsor_marks(std::move(marks));
  player->borrow_mut()->set_setting(quality_setting(settings));
}

}  // namespace

// Marks are fractions of the duration. For example, a 30 to 45 s segment in a 600 s video gives
// 0.05 to 0.075. When SponsorBlock is off, or no segment category is visible, the list is empty.
// Colours go from 0 to 255 channels down to 0 to 1, with full opacity.
std::vector<vesk::media::SponsorMark> sponsor_marks_for(const AppSettings& settings, const Video& video,
                                                        std::optional<double> stream_duration) {
  std::vector<vesk::media::SponsorMark> marks;
  if (!settings.sponsorblock) return marks;
  // A zero catalogue duration falls back to 1 to avoid dividing by zero. A stream duration that is
  // finite and positive takes precedence, because it is the length the player actually plays.
  double duration = video.duration == 0 ? 1.0 : static_cast<double>(video.duration);
  if (stream_duration && std::isfinite(*stream_duration) && *stream_duration > 0) duration = *stream_duration;
  for (const Segment& s : video.sponsor) {
    if (!segment_visible(settings, s.category)) continue;
    const vesk::Color c = sponsor_category_color(s.category);
    marks.push_back({static_cast<float>(s.start / duration), static_cast<float>(s.end / duration),
                     static_cast<float>(c.r8()) / 255.0f, static_cast<float>(c.g8()) / 255.0f,
                     static_cast<float>(c.b8()) / 255.0f, 1.0f});
  }
  return marks;
}

// The selected index starts at 0, so a preferred quality that is not in the list selects the first
// choice. If a quality appears twice, the last match wins, because the loop keeps overwriting
// `selected`.
vesk::media::PlayerSetting quality_setting(const AppSettings& settings) {
  vesk::media::PlayerSetting entry;
  entry.key = std::string(kQualitySettingKey);
  entry.label = std::string(kQualitySettingLabel);
  std::size_t selected = 0;
  for (std::size_t i = 0; i < kPreferredQualities.size(); ++i) {
    entry.choices.emplace_back(kPreferredQualities[i]);
    if (kPreferredQualities[i] == settings.preferred_quality) selected = i;
  }
  entry.selected = std::min(selected, kPreferredQualities.size() - 1);
  entry.section = 1;
  entry.presentation = 9;
  return entry;
}

// This video's own notices come first, and only when they were recorded for this video id; the
// general notices follow. Truncating to `kWatchNotices` therefore drops general notices before
// video ones.
std::vector<const std::string*> watch_notices(const AppModel& model, std::string_view video_id) {
  std::vector<const std::string*> shown;
  if (model.video_notices_for == video_id) {
    for (const std::string& text : model.video_notices) shown.push_back(&text);
  }
  for (const std::string& text : model.notices) shown.push_back(&text);
  if (shown.size() > kWatchNotices) shown.resize(kWatchNotices);
  return shown;
}

// The first segment in list order whose range holds the position wins. The range includes the
// start and excludes the end, so at exactly `s.end` the button is already gone; for example, with
// a segment from 10 to 20, a position of 20 shows no button.
const Segment* current_skip_segment(const AppSettings& settings, const Video& video, double position) {
  for (const Segment& s : video.sponsor) {
    if (skip_shows_button(settings, s.category) && s.start <= position && position < s.end) return &s;
  }
  return nullptr;
}

// The width is the 16:9 width of 65% of the window height, capped by the content width. For
// example, a 1000 px high window with 1400 px of content gives 1155.6 × 650; with 800 px of
// content it gives 800 × 450. Both sides are at least 1.
PlayerSize player_size(double content_width, double window_height) noexcept {
  // fmin takes the other side when one is not a number; max(1, NaN) is 1.
  const double w = std::max(1.0, std::fmin(window_height * 0.65 * 16.0 / 9.0, content_width));
  const double h = std::max(1.0, w * 9.0 / 16.0);
  return {w, h};
}

vesk_ui::Scrollable watch_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                 const ImageStoreHandle& store, std::string_view video_id,
                                 const vesk::media::SharedPlayer& player, double content_width,
                                 double window_height, const PlayerNote& note) {
  // An id with no video in the model gets a page holding only the unavailable notice, and the
  // player is not updated.
  const Video* video = find_video(model, video_id);
  if (!video) {
    return scroll_page(Flex::column().padding(24).with_child(
        notice_card(theme, std::string(kVideoUnavailable), std::string())));
  }
  const auto* watch = model.route.get_if<Route::Watch>();
  // The model's stream duration is used only while the route is watching this same video, so a
  // duration left over from another stream never scales these marks.
  const bool stream_is_this = watch && watch->video_id == video_id;
  std::vector<vesk::media::SponsorMark> marks =
      sponsor_marks_for(model.settings, *video, stream_is_this ? model.stream_duration : std::nullopt);
  // Whether any marks exist is read before `marks` is moved into the player.
  const bool has_marks = !marks.empty();
  update_player(player, std::move(marks), model.settings);
  const Segment* skip = current_skip_segment(model.settings, *video, model.playback_position);

  const std::vector<const std::string*> shown_notices = watch_notices(model, video_id);
  Flex main = Flex::column()
                  .gap(14)
                  .with_child(toolbar(theme, queue))
                  .with_child_if(!shown_notices.empty(), notices(shown_notices, theme))
                  .with_child(sized_text(shown_title(model, *video), 22).with_max_lines(kPageTitleLines))
                  .with_child(action_row(model, theme, queue, *video))
                  .with_child(divider(theme))
                  .with_child(channel_row(model, theme, queue, store, *video))
                  .with_child(description_card(theme, *video))
                  .with_child(divider(theme))
                  .with_child(comments(model, theme, *video));
  Flex next = up_next(model, theme, queue, store, *video);

  // The 40 subtracted is the body's 20 px padding on each side. For example, with 1100 px of
  // content the body has 1060 px, and the layout goes side by side only if that reaches
  // `kSideBySideWidth`.
  const bool side_by_side = std::max(content_width - 40.0, 0.0) >= kSideBySideWidth;
  Flex body = side_by_side ? Flex::row()
                                 .width(SizeSpec::fill())
                                 .gap(24)
                                 .align(Align::Start)
                                 .with_child(std::move(main).grow(1))
                                 .with_child(std::move(next).width(SizeSpec::fixed(360)))
                           : Flex::column()
                                 .width(SizeSpec::fill())
                                 .gap(24)
                                 .with_child(std::move(main))
                                 .with_child(std::move(next).width(SizeSpec::fill()));
  // The player section sits outside the padded column, so its centred row spans the full content
  // width while the body below keeps its 20 px padding.
  return scroll_page(
      Flex::column()
          .width(SizeSpec::fill())
          .with_child(player_section(theme, queue, player, player_size(content_width, window_height), skip, has_marks,
                                     note))
          .with_child(Flex::column().width(SizeSpec::fill()).padding(20).with_child(std::move(body))));
}

}  // namespace orba
