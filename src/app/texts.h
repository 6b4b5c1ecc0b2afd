#pragma once
// What the application itself tells the user: the notices of its interface actions and
// operations, and the library's save problems. Read by the app's files and by the tests that
// compare against them; the texts of the history, the fetch worker and the screens are theirs.

#include <string_view>

namespace orba {

inline constexpr std::string_view kLibraryNoticeTitle = "Library not saved";
inline constexpr std::string_view kLibrarySaveRetrying =
    "Your latest library changes could not be saved (is the disk full or read-only?). They are kept while "
    "Orba is open and saving is tried again.";
inline constexpr std::string_view kLibraryNotSaved =
    "The library file in Orba's local data folder could not be used and was left as it is, so changes made "
    "now are not saved. Replace it with a regular file of yours, then restart.";

// What the interface actions and the operations tell the user.
inline constexpr std::string_view kHistoryClearedNotice = "Watch history cleared for this profile";
inline constexpr std::string_view kSkippedToNotice = "Skipped to {}";
inline constexpr std::string_view kPairInviteMissingNotice =
    "Paste a pairing invite first, or unlock the desktop secret broker";
inline constexpr std::string_view kSyncUnavailableNotice = "Device sync is unavailable";
inline constexpr std::string_view kApprovalUnavailableNotice = "Device approval is unavailable";
inline constexpr std::string_view kRevocationUnavailableNotice = "Device revocation is unavailable";
inline constexpr std::string_view kLinkCopiedNotice = "Link copied: {}";
inline constexpr std::string_view kVideoGoneNotice = "That video is no longer available";
inline constexpr std::string_view kCreatorGoneNotice = "That creator is no longer available";
inline constexpr std::string_view kPlaylistGoneNotice = "That playlist is no longer available";
inline constexpr std::string_view kDownloadUnavailableNotice = "Downloads are unavailable for {}: no storage capability";
inline constexpr std::string_view kPairingBusyNotice = "Device pairing is busy or unavailable";
inline constexpr std::string_view kSyncBusyNotice = "Device sync is busy or unavailable";
inline constexpr std::string_view kApprovalNotQueuedNotice = "Could not queue device approval";
inline constexpr std::string_view kRevocationNotQueuedNotice = "Could not queue device revocation";
inline constexpr std::string_view kContractMismatch = "Orba operation kind does not match its declared contract";

// The root's accessible node: "Orba — {screen title}" and what the catalogue is.
inline constexpr std::string_view kAccessibleName = "Orba \u2014 {}";
inline constexpr std::string_view kLiveDescription = "Privacy-respecting video client; live catalogue";
inline constexpr std::string_view kOfflineDescription = "Privacy-respecting video client; offline";

}  // namespace orba
