#pragma once
// The Queue page: the shared watch queue as video rows, each with its queue button, a line
// counting queued ids the model cannot show yet, and a heading that says membership is shared
// while playback order stays local. At an interface scale of 1.5 or more the heading and the
// empty state take a stacked, narrow form. While the library is not saved, the count says so
// instead of calling the videos saved.

#include <cstddef>
#include <string_view>

#include "src/actions/app_action.h"
#include "src/widgets/cards.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;

inline constexpr std::string_view kQueueTitle = "Shared queue";
inline constexpr std::string_view kSavedVideo = " saved video";
inline constexpr std::string_view kSavedCompact = " saved";
// The count while the library's changes are not reaching the disk: "1 video, not saved yet".
inline constexpr std::string_view kVideoNotSaved = " video, not saved yet";
inline constexpr std::string_view kVideosNotSaved = " videos, not saved yet";
inline constexpr std::string_view kQueueExplanation = "Shared membership; each person controls local playback order.";
inline constexpr std::string_view kQueueEmptyTitle = "Your shared queue is empty";
inline constexpr std::string_view kQueueEmptyBody =
    "Add a video from its watch page. Queue membership syncs with collaborators when a collaboration host is "
    "available.";
inline constexpr std::string_view kQueueEmptyCompactTitle = "Queue empty";
inline constexpr std::string_view kQueueEmptyCompactAdd = "Add from a video's watch page.";
inline constexpr std::string_view kQueueEmptyCompactSync = "Sync needs a collaboration host.";
inline constexpr std::string_view kMembershipShared = "Membership is shared.";
inline constexpr std::string_view kOrderStaysLocal = "Playback order stays local.";
inline constexpr std::string_view kMissingMetadataSuffix = " queued item(s) need metadata before they can be shown.";

inline constexpr std::string_view kQueuePageId = "queue_page";
inline constexpr std::string_view kQueueHeadingId = "queue_heading";
inline constexpr std::string_view kQueueEmptyStateId = "queue_empty_state";

inline constexpr float kQueueMaxWidth = 920.0f;

// The width of the compact heading and empty state: the content width less 64, clamped to
// [1, 920].
float compact_queue_width(double content_width) noexcept;

vesk_ui::Scrollable queue_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                 const ImageStoreHandle& store, double content_width);

}  // namespace orba
