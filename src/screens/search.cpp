/*
 * Builds the search page. A row of three type chips always comes first, then exactly one main
 * block. That block is chosen from the model's loading and error state, the query, and the results
 * gathered for the filters that are on. Results go into one struct whose count drives both the
 * nothing-to-show notice and the summary line. They are then laid out as creator cards, a playlist
 * grid and videos. Each chip's active state is read from a ResultFilter flag through a member
 * pointer, and pressing a chip queues a toggle for its result kind.
 */
#include "src/screens/search.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "lib/text/unicode.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

// Ties a result kind to its chip's label and widget id, and to the ResultFilter member that says
// whether that kind is shown.
struct TypeChip {
  SearchResultKind kind;
  std::string_view label;
  std::string_view id;
  bool ResultFilter::*flag;
};
// The on-screen chip order follows this array: Video, Playlist, Creator. The Creator chip reads
// the channels flag.
constexpr std::array<TypeChip, 3> kTypeChips = {{
    {SearchResultKind::Video, "Video", "type_chip_video", &ResultFilter::videos},
    {SearchResultKind::Playlist, "Playlist", "type_chip_playlist", &ResultFilter::playlists},
    {SearchResultKind::Creator, "Creator", "type_chip_creator", &ResultFilter::channels},
}};

// Active chips take `active_fill` (and `active_hover_fill` while hovered), inactive ones
// `control_fill`; neither has a border.
Flex type_chip(const vesk_ui::Theme& theme, const ActionQueue& queue, const TypeChip& chip, bool active) {
  // Active text takes the second value of contrast_pair for active_fill; inactive text uses the
  // theme's normal text colour.
  const vesk::Color text_color = active ? contrast_pair(theme.active_fill).second : theme.text_color;
  return Flex::row()
      .id(std::string(chip.id))
      .padding_xy(14, 7)
      .align(Align::Center)
      .paint(Paint::filled(active ? theme.active_fill : theme.control_fill, theme.radius_control))
      .hover_paint(Paint::filled(active ? theme.active_hover_fill : theme.hover_fill, theme.radius_control))
      .with_action(queue, AppAction::ToggleResultType{chip.kind})
      .with_label(std::string(chip.label))
      .with_child(sized_text(std::string(chip.label), 13, text_color));
}

Flex chip_row(const vesk_ui::Theme& theme, const ActionQueue& queue, const ResultFilter& filter) {
  Flex row = Flex::row().id(std::string(kSearchChipsId)).width(SizeSpec::fill()).gap(8);
  // filter.*chip.flag reads the flag the member pointer names; for the Playlist chip that is
  // filter.playlists.
  for (const TypeChip& chip : kTypeChips) row = std::move(row).with_child(type_chip(theme, queue, chip, filter.*chip.flag));
  return row;
}

// The handle when it says more than the id, and the subscriber count, as far as each exists.
std::string creator_subtitle(const Channel& channel) {
  std::string subtitle;
  // A handle identical to the id adds nothing and is dropped. If there is also no subscriber
  // label, the subtitle stays empty and the card shows no second line.
  if (!channel.handle.empty() && channel.handle != channel.id) subtitle = isolated(channel.handle);
  if (auto subscribers = subscriber_count_label(channel.subscribers)) {
    // The separator goes in only when both parts exist, so it never leads or trails.
    if (!subtitle.empty()) subtitle += kCreatorSubtitleSeparator;
    subtitle += *subscribers;
  }
  return subtitle;
}

Flex creator_card(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                  const ImageStoreHandle& store, const Channel& channel) {
  // The emptiness is taken before subtitle is moved into the text widget, because the string
  // cannot be checked after the move.
  std::string subtitle = creator_subtitle(channel);
  const bool has_subtitle = !subtitle.empty();
  return Flex::row()
      .id(std::string(kCreatorCardIdPrefix) + channel.id)
      .width(SizeSpec::fill())
      .gap(14)
      .padding(8)
      .align(Align::Center)
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_small))
      .with_action(queue, AppAction::OpenChannel{channel.id})
      .with_label(std::string(kOpenCreatorLabel) + channel.name)
      .with_child(channel_avatar_for(store, model, channel.id, channel.name, 56))
      .with_child(Flex::column()
                      .grow(1)
                      .gap(3)
                      .with_child(Flex::row()
                                      .gap(6)
                                      .align(Align::Center)
                                      .with_child(sized_text(channel.name, 16).with_max_lines(kCardTitleLines))
                                      .with_child_if(channel.verified, icon(kIconVerified, 14, theme.muted_text_color)))
                      .with_child_if(has_subtitle, sized_text(std::move(subtitle), 12.5f, theme.muted_text_color)
                                                       .with_max_lines(kCardDetailLines)))
      // The page names no state for this chip, so it shows inactive.
      .with_child(chip_button(theme, queue, std::string(kViewChip), std::nullopt, AppAction::OpenChannel{channel.id},
                              false));
}

// Holds only the lists whose filter flag was on; the others stay empty and add zero to count().
struct Results {
  VideoRefs videos;
  std::vector<const PlaylistRecord*> playlists;
  std::vector<const Channel*> channels;

  // The sum over all three kinds; it picks the no-results notice, the summary text and the
  // single-video layout.
  std::size_t count() const noexcept { return videos.size() + playlists.size() + channels.size(); }
};

// With every filter off, all three lists stay empty, so a non-blank query shows the no-results
// notice.
Results results_for(const AppModel& model, std::string_view query) {
  Results r;
  if (model.result_filter.videos) r.videos = search_result_videos(model, query);
  if (model.result_filter.playlists) r.playlists = search_result_playlists(model, query);
  if (model.result_filter.channels) r.channels = search_result_channels(model, query);
  return r;
}

Flex results_column(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                    const ImageStoreHandle& store, const Results& results) {
  // Sections go creators, then playlists, then videos, which differs from the chip order. An empty
  // list adds no section.
  Flex column = Flex::column().width(SizeSpec::fill()).gap(18);
  if (!results.channels.empty()) {
    // Full width, so each card's "View" chip sits at the page's end.
    Flex creators = Flex::column().id(std::string(kCreatorResultsId)).width(SizeSpec::fill()).gap(8);
    for (const Channel* channel : results.channels) {
      creators = std::move(creators).with_child(creator_card(model, theme, queue, store, *channel));
    }
    column = std::move(column).with_child(std::move(creators));
  }
  if (!results.playlists.empty()) {
    std::vector<Flex> cards;
    // Playlists are laid out as cards in a grid with its own id.
    for (const PlaylistRecord* playlist : results.playlists) cards.push_back(playlist_card(theme, queue, store, *playlist));
    column = std::move(column).with_child(card_grid(theme, std::move(cards), std::string(kPlaylistGridId)));
  }
  if (!results.videos.empty()) {
    // A count of 1 with a video present means that video is the only result of any kind. It is
    // then centred at a fixed width of 440 instead of stretched across a grid.
    if (results.count() == 1) {
      column = std::move(column).with_child(
          Flex::row()
              .id(std::string(kSparseVideoId))
              .width(SizeSpec::fill())
              .justify(Justify::Center)
              .with_child(Flex::column()
                              .width(SizeSpec::fixed(440))
                              .with_child(video_card(model, theme, queue, store, *results.videos.front()))));
    } else {
      std::vector<Flex> cards;
      for (const Video* video : results.videos) cards.push_back(video_card(model, theme, queue, store, *video));
      column = std::move(column).with_child(video_grid(theme, std::move(cards)));
    }
  }
  return column;
}

}  // namespace

std::string results_shown(std::size_t count) {
  // Only exactly 1 takes the singular form; 0 gives "0 results shown".
  return std::to_string(count) + (count == 1 ? " result shown" : " results shown");
}

vesk_ui::Scrollable search_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                  const ImageStoreHandle& store, std::string_view query) {
  // The chip row is built before any early return, so the filters stay reachable while loading,
  // after an error and with no results.
  Flex page = Flex::column()
                  .width(SizeSpec::fill())
                  .padding(24)
                  .gap(18)
                  .with_child(chip_row(theme, queue, model.result_filter));
  // Each check returns early, in order: loading wins over an error, an error over a blank query,
  // and a blank query over the lookup. No search is evaluated while loading, failed or blank.
  if (model.search_loading) {
    return scroll_page(std::move(page).with_child(loading_grid(theme, kSearchSkeletonCards)));
  }
  if (model.search_error) {
    // The error text is shown as stored, under a fixed title, in the failure card that offers a
    // retry through the queue.
    return scroll_page(
        std::move(page).with_child(failure_card(theme, queue, std::string(kSearchDelayedTitle), *model.search_error)));
  }
  // A query of only whitespace counts as blank after trimming.
  if (text::trim(query).empty()) {
    return scroll_page(
        std::move(page).with_child(notice_card(theme, std::string(kSearchOrbaTitle), std::string(kSearchOrbaBody))));
  }
  const Results results = results_for(model, query);
  if (results.count() == 0) {
    return scroll_page(
        std::move(page).with_child(notice_card(theme, std::string(kNoResultsTitle), std::string(kNoResultsBody))));
  }
  return scroll_page(std::move(page)
                         .with_child(Flex::column()
                                         .id(std::string(kSearchSummaryId))
                                         .gap(3)
                                         .with_child(sized_text(std::string(kSearchResultsTitle), 20))
                                         .with_child(sized_text(results_shown(results.count()), 13,
                                                                theme.muted_text_color)))
                         .with_child(results_column(model, theme, queue, store, results)));
}

}  // namespace orba
