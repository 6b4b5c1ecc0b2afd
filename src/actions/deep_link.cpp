/*
 * Builds deep links by prefixing an id and strips them back by an exact prefix test.
 */
#include "src/actions/deep_link.h"

namespace orba {
namespace {

std::optional<std::string> strip(std::string_view link, std::string_view prefix) {
  if (!link.starts_with(prefix)) return std::nullopt;
  return std::string(link.substr(prefix.size()));
}

}  // namespace

std::string watch_link(std::string_view video_id) { return std::string(kWatchLinkPrefix) + std::string(video_id); }
std::string channel_link(std::string_view channel_id) {
  return std::string(kChannelLinkPrefix) + std::string(channel_id);
}
std::optional<std::string> strip_watch_link(std::string_view link) { return strip(link, kWatchLinkPrefix); }
std::optional<std::string> strip_channel_link(std::string_view link) { return strip(link, kChannelLinkPrefix); }

}  // namespace orba
