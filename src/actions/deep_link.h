#pragma once
// Deep links: the text by which a palette result names what it opens. The id follows the
// prefix unchanged (no escaping, no trimming), and stripping is an exact, case-sensitive
// prefix test that hands back the rest as it is, empty or holding further slashes.

#include <optional>
#include <string>
#include <string_view>

namespace orba {

inline constexpr std::string_view kWatchLinkPrefix = "orba://watch/";
inline constexpr std::string_view kChannelLinkPrefix = "orba://channel/";

std::string watch_link(std::string_view video_id);
std::string channel_link(std::string_view channel_id);
std::optional<std::string> strip_watch_link(std::string_view link);
std::optional<std::string> strip_channel_link(std::string_view link);

}  // namespace orba
