#pragma once
// The Settings page: four sections (Playback, SponsorBlock, DeArrow, Device sync) built from
// the model's settings and, when there is one, the device-sync status. Every control carries an
// `AppAction`; the invite field writes into the device-sync handle's shared buffer. The page
// keeps nothing: the next layout pass rebuilds it from what the actions changed.
//
// The invite field is sensitive: the pasted invite holds the pairing code, so the field draws
// bullets and keeps the text out of logs, saved state, text review and accessibility values.
// The page holds no copy of it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/secret/text.h"
#include "src/actions/app_action.h"
#include "src/sync/handle.h"
#include "src/sync/unix_clock.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

struct AppModel;

inline constexpr std::string_view kSettingsTitle = "Settings";
inline constexpr std::string_view kPlaybackSection = "Playback";
inline constexpr std::string_view kSponsorBlockSection = "SponsorBlock";
inline constexpr std::string_view kDeArrowSection = "DeArrow";
inline constexpr std::string_view kDeviceSyncSection = "Device sync";

inline constexpr std::string_view kPreferredQualityTitle = "Preferred quality";
inline constexpr std::string_view kPreferredQualityDescription = "Highest resolution to request when available.";
inline constexpr std::string_view kQualityLabelPrefix = "Playback quality, currently ";

inline constexpr std::string_view kGrayjayDevices = "Grayjay devices";
inline constexpr std::string_view kNoStatusMessage = kSyncUnavailableMessage;
inline constexpr std::string_view kThisDevicePrefix = "This device \u00b7 ";
inline constexpr std::string_view kThisDeviceSuffix = "\u2026 \u00b7 key held by desktop secret broker";
inline constexpr std::string_view kPairADevice = "Pair a device";
inline constexpr std::string_view kPairInstructions = "In Grayjay, open Sync \u2192 Add device, then paste its invite here.";
inline constexpr std::string_view kInvitePlaceholder = "grayjay:// pairing invite";
inline constexpr std::string_view kInviteLabel = "Grayjay pairing invite";
inline constexpr std::string_view kPairDevice = "Pair device";
// While the other device asks its user to allow this one, the pairing button stops the wait.
inline constexpr std::string_view kCancelPairing = "Cancel";
inline constexpr std::string_view kConfirmThisDevice = "Confirm this device";
inline constexpr std::string_view kFingerprintPrefix = "Fingerprint ";
inline constexpr std::string_view kFingerprintSuffix = " \u00b7 verify it on Grayjay";
inline constexpr std::string_view kApprove = "Approve";
inline constexpr std::string_view kApprovedDevices = "Approved devices";
inline constexpr std::string_view kSyncNow = "Sync now";
inline constexpr std::string_view kRevoke = "Revoke";
inline constexpr std::string_view kNoApprovedDevices =
    "No approved devices yet. Pairing requires confirmation on both devices.";
inline constexpr std::string_view kCouldNotSyncPrefix = "Could not sync \u00b7 ";
inline constexpr std::string_view kLastSyncedPrefix = "Last synced ";
inline constexpr std::string_view kNotSyncedYet = "Not synced yet";
inline constexpr std::string_view kDotSeparator = " \u00b7 ";

inline constexpr std::string_view kQualityChipId = "quality_chip";
inline constexpr std::string_view kInviteFieldId = "grayjay_pairing_invite";
inline constexpr std::string_view kPairButtonId = "grayjay_pair";
inline constexpr std::string_view kCancelPairingId = "grayjay_cancel_pairing";
inline constexpr std::string_view kSyncNowId = "grayjay_sync_now";
inline constexpr std::string_view kApproveIdPrefix = "grayjay_approve_";
inline constexpr std::string_view kRevokeIdPrefix = "grayjay_revoke_";
inline constexpr std::string_view kModeChipIdPrefix = "mode_";

inline constexpr float kSettingsMaxWidth = 820.0f;
// Characters of this device's key the key row shows.
inline constexpr std::size_t kKeyPrefixCharacters = 18;

// now − then in seconds, both clamped to [0, 2^63 − 1] first: a time after now (a clock set
// back, or any value a store holds) gives a negative span, never a wrapped one.
std::int64_t seconds_between(std::uint64_t then, std::uint64_t now) noexcept;
// An approved peer's sync line: its error, else when it last synced, else "Not synced yet".
std::string peer_sync_line(const PeerRecord& peer, std::uint64_t now);

// `status` and `invite` are optional (null): without either the Device sync section holds its
// header only. `clock` gives now in Unix seconds (0 before 1970) for the sync lines.
vesk_ui::Scrollable settings_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                    const SyncStatus* status, const std::shared_ptr<secret::LockedText>& invite,
                                    const UnixClock& clock = system_unix_seconds);

}  // namespace orba
