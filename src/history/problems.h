#pragma once
// What the History page says when the owner's history cannot be opened or saved: each problem's
// text (the model's `history_problem`) and the title of the notice that shows it. Each text is
// shown only while it is true, and goes when its problem has gone (src/history/session.h).

#include <string_view>

namespace orba {

// The history file failed its checks: it is left alone, and nothing is saved this run.
inline constexpr std::string_view kHistoryRecoveryProblem =
    "Watch history couldn't be opened. The existing local file was preserved; new history will not save. "
    "Restore or replace it in Orba's local data folder, then restart.";
// A change the history could not take at all (it is not in the history).
inline constexpr std::string_view kHistorySaveProblem =
    "Watch history could not be saved locally. Your shared library was not changed; retry after checking "
    "local storage.";
// Changes the disk refused: shown in the history, and written once the disk takes them.
inline constexpr std::string_view kHistoryUnsaved =
    "Watch history could not be saved yet (is the disk full or read-only?). What you watched is kept while "
    "Orba is open, and saved as soon as the disk takes it.";
// The history is saved, but the file that names its owner is not written yet.
inline constexpr std::string_view kHistoryOwnerUnsaved =
    "Orba couldn't save its history owner file in its local data folder (is the disk full or read-only?). "
    "Watch history is still saved, and the file is written as soon as it can be.";

inline constexpr std::string_view kHistoryRecoveryTitle = "History recovery needed";
inline constexpr std::string_view kHistoryNotSavedTitle = "History not saved";
inline constexpr std::string_view kHistoryNotSavedYetTitle = "History not saved yet";
inline constexpr std::string_view kHistoryOwnerUnsavedTitle = "History owner file not saved";

// The notice's title for a problem text; any text but the ones above is a recovery.
constexpr std::string_view history_problem_title(std::string_view problem) noexcept {
  if (problem == kHistorySaveProblem) return kHistoryNotSavedTitle;
  if (problem == kHistoryUnsaved) return kHistoryNotSavedYetTitle;
  if (problem == kHistoryOwnerUnsaved) return kHistoryOwnerUnsavedTitle;
  return kHistoryRecoveryTitle;
}

}  // namespace orba
