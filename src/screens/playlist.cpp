/*
 * Builds the playlist page as a scrollable column from the model. It looks the playlist up by id
 * and resolves the playlist's stored video ids to the videos the model holds. It then lays out a
 * header (the thumbnail beside an info column), a divider, a heading and one row per resolved
 * video. The info column gets the first resolved video, or null, and adds the "Play all" chip only
 * for a non-null one. An id the model cannot find yields a single notice card and nothing else.
 */
#include "src/screens/playlist.h"

#include <string>
#include <utility>

#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/screens/channel.h"
#include "src/screens/kit.h"
#include "vesk/core/format.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

// With the height below this makes a 16:9 box, 240 × 135.
constexpr float kPlaylistThumbnailWidth = 240.0f;
constexpr float kPlaylistThumbnailHeight = 135.0f;

// Title first, capped at kPageTitleLines, then the muted info line, then the optional chip,
// stacked with an 8-point gap.
Flex info_column(const vesk_ui::Theme& theme, const ActionQueue& queue, const PlaylistRecord& playlist,
                 const Video* first) {
  // The line is the channel name, a wide separator, the compact video count and a suffix. The
  // count is the stored video_count, not the number of ids that resolved.
  std::string info = isolated(playlist.channel_name) + std::string(kWideSeparator) +
                     vesk::format::compact_count(playlist.video_count) + std::string(kVideosSuffix);
  Flex column = Flex::column()
                    .grow(1)
                    .gap(8)
                    .align(Align::Start)
                    .with_child(sized_text(playlist.title, 26).with_max_lines(kPageTitleLines))
                    .with_child(sized_text(std::move(info), 13.5f, theme.muted_text_color));
  if (first) {
    column = std::move(column).with_child(
        chip_button(theme, queue, std::string(kPlayAll), kIconPlay, AppAction::OpenVideo{first->id}, true)
            .id(std::string(kPlayAllId)));
  }
  return column;
}

}  // namespace

vesk_ui::Scrollable playlist_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                    const ImageStoreHandle& store, std::string_view playlist_id) {
  const PlaylistRecord* playlist = find_playlist(model, playlist_id);
  if (!playlist) {
    return scroll_page(
        Flex::column().padding(24).with_child(notice_card(theme, std::string(kPlaylistUnavailable), "")));
  }
  // Ids the model has no video for are dropped here, so videos can be shorter than video_ids.
  const VideoRefs videos = resolve_video_ids(model, playlist->video_ids);

  Flex header = Flex::row()
                    .width(SizeSpec::fill())
                    .gap(18)
                    .align(Align::Start)
                    .with_child(Flex::column()
                                    .width(SizeSpec::fixed(kPlaylistThumbnailWidth))
                                    .with_child(Thumbnail(playlist->seed, 0)
                                                    .with_image(store, playlist->thumbnail_url)
                                                    .with_height(kPlaylistThumbnailHeight)
                                                    .without_badge()))
                    .with_child(info_column(theme, queue, *playlist, videos.empty() ? nullptr : videos.front()));

  Flex rows = Flex::column().width(SizeSpec::fill()).gap(8);
  // The loading card and the row loop below never both add children, because with no resolved
  // videos the loop runs zero times.
  if (videos.empty()) {
    rows = std::move(rows).with_child(
        notice_card(theme, std::string(kLoadingPlaylistTitle), std::string(kLoadingPlaylistBody)));
  }
  for (const Video* video : videos) rows = std::move(rows).with_child(video_row(model, theme, queue, store, *video));

  return scroll_page(Flex::column()
                         .id(std::string(kPlaylistPageId))
                         .width(SizeSpec::fill())
                         .padding(24)
                         .gap(18)
                         .with_child(std::move(header))
                         .with_child(divider(theme))
                         .with_child(sized_text(std::string(kVideosHeading), 16))
                         .with_child(std::move(rows)));
}

}  // namespace orba
