#pragma once
// Offscreen stills of the real root widget, and "--live-shots": stills of the watch, search,
// home and playlist screens filled from the live catalogue and yt-dlp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/modes/context.h"
#include "vesk/ui/theme.h"

namespace vesk_ui {
class Widget;
}

namespace orba {

inline constexpr std::uint32_t kShotWidth = 1280;
inline constexpr std::uint32_t kShotHeight = 860;
inline constexpr std::string_view kShotsThemeEnv = "VESK_SHOTS_THEME";
// The watch still's record when yt-dlp cannot describe the demo video.
inline constexpr std::string_view kFallbackWatchTitle = "Big Buck Bunny (open movie short)";
inline constexpr std::string_view kFallbackWatchChannel = "Blender";
inline constexpr std::size_t kMissingAvatarFetches = 5;

// "light" the light theme, "high-contrast" the high-contrast one (exactly so); anything else,
// or nothing, the dark theme.
vesk_ui::Theme shots_theme(const std::optional<std::string>& name);

// Lays out and draws `root` at 1280 by 860 offscreen (theme from VESK_SHOTS_THEME) and writes
// the PNG atomically, creating folders as needed; then reports "orba: wrote shot to …". Fails
// on a layout, encoding or write failure.
std::expected<void, std::string> write_shot_png(vesk_ui::Widget& root, const std::filesystem::path& path,
                                                const ModeContext& ctx);

// "--live-shots": stills of the watch, search, home and playlist screens (shots.h).
ModeOutcome run_live_shots(const ModeContext& ctx, std::string_view folder, std::string_view query);

}  // namespace orba
