/*
 * Builds the History page from the model's watch history on each call. `history_videos` turns the
 * history's ids into videos, and each one becomes a row. Ids it could not turn into a video are
 * counted in a note, and the model's `history_problem`, when set, adds a notice at the end. The
 * header carries the clear chip only while the history holds ids.
 */
#include "src/screens/history.h"

#include <string>
#include <utility>

#include "src/history/problems.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "vesk/ui/theme.h"

namespace orba {

vesk_ui::Scrollable history_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                   const ImageStoreHandle& store) {
  const VideoRefs videos = history_videos(model);
  // The difference is taken only when the history is longer, so the unsigned subtraction cannot
  // wrap. For example, 5 history ids with 3 known videos gives 2, and 3 ids with 3 videos gives 0,
  // which hides the note.
  const std::size_t missing = model.history.size() > videos.size() ? model.history.size() - videos.size() : 0;
  Flex rows = Flex::column().width(SizeSpec::fill()).gap(8);
  // This checks the ids, not the resolved videos. A history whose ids all fail to resolve shows no
  // rows and no "Nothing watched yet", only the missing-count note.
  if (model.history.empty()) {
    rows = std::move(rows).with_child(
        notice_card(theme, std::string(kNothingWatchedTitle), std::string(kNothingWatchedBody)));
  }
  for (const Video* video : videos) rows = std::move(rows).with_child(video_row(model, theme, queue, store, *video));
  // Entries whose videos the model does not know (yet): counted, as the Queue counts its own.
  if (missing > 0) {
    rows = std::move(rows).with_child(sized_text(std::to_string(missing) + std::string(kHistoryMissingMetadataSuffix),
                                                 12.5f, theme.muted_text_color));
  }
  // The problem notice goes below the rows, so the entries stay visible while saving or opening
  // fails.
  if (model.history_problem) {
    rows = std::move(rows).with_child(problem_row(
        theme, ProblemNotice{std::string(history_problem_title(*model.history_problem)), *model.history_problem}));
  }

  Flex header = Flex::row()
                    .width(SizeSpec::fill())
                    .gap(12)
                    .align(Align::Center)
                    .with_child(grow_row().with_child(page_header(theme, kIconHistory, std::string(kHistoryTitle),
                                                                  std::string(kHistorySubtitle))));
  if (!model.history.empty()) {
    header = std::move(header).with_child(
        chip_button(theme, queue, std::string(kClearHistory), kIconClear, AppAction::ClearHistory{}, false));
  }
  return scroll_page(Flex::column()
                         .width(SizeSpec::fill())
                         .max_width(kHistoryMaxWidth)
                         .padding(24)
                         .gap(18)
                         .with_child(std::move(header))
                         .with_child(std::move(rows)));
}

}  // namespace orba
