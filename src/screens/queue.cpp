/*
 * Builds the shared-queue page. The queue's ids are resolved to videos, each becomes a video row
 * stacked over its queue button, and ids that did not resolve are summed into one trailing line.
 * The heading and the empty state each have a wide form and a compact, stacked form, chosen by
 * is_compact(theme). Both compact forms take the same fixed width from compact_queue_width, so
 * they line up. The heading counts every queued id, resolved or not, and words the count by
 * whether the library is saved.
 */
#include "src/screens/queue.h"

#include <algorithm>
#include <string>
#include <utility>

#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

// A full-width row holding one text, its content centred (the compact empty state) or not.
Flex text_row(vesk_ui::Text text, bool centred) {
  Flex row = Flex::row().width(SizeSpec::fill());
  if (centred) row = std::move(row).justify(Justify::Center);
  return std::move(row).with_child(std::move(text));
}

// One gives "1 saved video"; any other count gets a plural s, so 0 gives "0 saved videos" and 3
// gives "3 saved videos".
std::string saved_videos(std::size_t count) {
  return std::to_string(count) + std::string(kSavedVideo) + (count == 1 ? "" : "s");
}

// Picks a whole singular or plural suffix rather than appending "s": 1 gives "1 video, not saved
// yet" and 2 gives "2 videos, not saved yet".
std::string unsaved_videos(std::size_t count) {
  return std::to_string(count) + std::string(count == 1 ? kVideoNotSaved : kVideosNotSaved);
}

Flex empty_state(const vesk_ui::Theme& theme, float compact_width) {
  // The wide form reuses the shared notice card. Both forms carry kQueueEmptyStateId, so the empty
  // state is found by one id in either layout.
  if (!is_compact(theme)) {
    return notice_card(theme, std::string(kQueueEmptyTitle), std::string(kQueueEmptyBody))
        .id(std::string(kQueueEmptyStateId));
  }
  return Flex::column()
      .id(std::string(kQueueEmptyStateId))
      .width(SizeSpec::fixed(compact_width))
      .gap(12)
      .padding(48)
      .align(Align::Center)
      .justify(Justify::Center)
      .with_child(icon(kIconNotice, 40, theme.muted_text_color))
      .with_child(text_row(sized_text(std::string(kQueueEmptyCompactTitle), 18).with_id("queue_empty_title"), true))
      .with_child(text_row(sized_text(std::string(kQueueEmptyCompactAdd), 13, theme.muted_text_color)
                               .with_id("queue_empty_add"),
                           true))
      .with_child(text_row(sized_text(std::string(kQueueEmptyCompactSync), 13, theme.muted_text_color)
                               .with_id("queue_empty_sync"),
                           true));
}

// `saved`: the library's changes reach the disk.
Flex heading(const vesk_ui::Theme& theme, std::size_t length, bool saved, float compact_width) {
  if (!is_compact(theme)) {
    return Flex::column()
        .id(std::string(kQueueHeadingId))
        .width(SizeSpec::fill())
        .gap(8)
        .with_child(page_header(theme, kIconQueue, std::string(kQueueTitle),
                                saved ? saved_videos(length) : unsaved_videos(length)))
        .with_child(sized_text(std::string(kQueueExplanation), 13, theme.muted_text_color));
  }
  // The compact form splits the wide form's single explanation into separate membership and order
  // lines, set off by a 1 × 8 fixed row. In saved mode it shortens the count to a number plus "
  // saved".
  const vesk::Color muted = theme.muted_text_color;
  return Flex::column()
      .id(std::string(kQueueHeadingId))
      .width(SizeSpec::fixed(compact_width))
      .gap(8)
      .with_child(Flex::row()
                      .gap(10)
                      .align(Align::Center)
                      .with_child(icon(kIconQueue, 22, theme.accent_color))
                      .with_child(sized_text(std::string(kQueueTitle), 21).with_id("queue_heading_title")))
      .with_child(text_row(sized_text(saved ? std::to_string(length) + std::string(kSavedCompact)
                                           : unsaved_videos(length),
                                     13, muted)
                               .with_id("queue_heading_count"),
                           false))
      .with_child(fixed_size_row(1, 8))
      .with_child(text_row(sized_text(std::string(kMembershipShared), 13, muted).with_id("queue_heading_membership"),
                           false))
      .with_child(
          text_row(sized_text(std::string(kOrderStaysLocal), 13, muted).with_id("queue_heading_order"), false));
}

}  // namespace

float compact_queue_width(double content_width) noexcept {
  // For example, 1000 becomes 936 and is clamped to 920, while 50 becomes -14 and returns 1.
  const double width = content_width - 64;
  // A NaN width (never expected) falls to the lower end rather than through the clamp.
  if (!(width >= 1)) return 1;
  return static_cast<float>(std::min(width, static_cast<double>(kQueueMaxWidth)));
}

vesk_ui::Scrollable queue_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                 const ImageStoreHandle& store, double content_width) {
  const VideoRefs videos = resolve_video_ids(model, model.queue);
  // This is guarded so the unsigned subtraction cannot wrap if the resolved list is not shorter.
  // For example, 5 queued ids with 3 resolved gives 2 missing.
  const std::size_t missing = model.queue.size() > videos.size() ? model.queue.size() - videos.size() : 0;
  const float compact_width = compact_queue_width(content_width);

  Flex rows = Flex::column().width(SizeSpec::fill()).gap(10);
  // Entries the model cannot show yet are counted below; the queue is only empty when it is.
  if (model.queue.empty()) rows = std::move(rows).with_child(empty_state(theme, compact_width));
  for (const Video* video : videos) {
    // Each entry wraps its row and its queue button in one column, so the pair stays together in
    // the list's 10-point gaps.
    rows = std::move(rows).with_child(Flex::column()
                                          .width(SizeSpec::fill())
                                          .gap(8)
                                          .with_child(video_row(model, theme, queue, store, *video))
                                          .with_child(queue_button(model, theme, video->id)));
  }
  if (missing > 0) {
    rows = std::move(rows).with_child(
        sized_text(std::to_string(missing) + std::string(kMissingMetadataSuffix), 12.5f, theme.muted_text_color));
  }
  // The heading gets model.queue.size(), so unresolved ids are counted too. Saved is the negation
  // of library_problem.
  return scroll_page(Flex::column()
                         .id(std::string(kQueuePageId))
                         .width(SizeSpec::fill())
                         .max_width(kQueueMaxWidth)
                         .padding(24)
                         .gap(18)
                         .with_child(heading(theme, model.queue.size(), !model.library_problem, compact_width))
                         .with_child(std::move(rows)));
}

}  // namespace orba
