#pragma once
// Readers the reply mappers share: counts and durations as the site writes them (English,
// United States), and the small conversions from reply records to the public model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/model.h"
#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/endpoint.h"

namespace quarnet {

// The first number in a text: digits with "," grouping, an optional "." fraction and an
// optional k/m/b (or "bn") suffix right after it (either case), worked out in integers ("2.9k" is
// 2,900), saturating at the largest value. None when the text holds no number ("No views",
// "Like").
std::optional<std::uint64_t> parse_count(std::string_view text) noexcept;

// "S", "M:SS" or "H:MM:SS" (surrounding spaces allowed) as seconds, saturating; none for
// anything else ("LIVE", "SHORTS", "1:5").
std::optional<std::uint32_t> parse_duration(std::string_view text) noexcept;

constexpr std::uint32_t saturate_u32(std::uint64_t v) noexcept {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// The model's pictures: the addresses are copied out of the reply, whose texts are views.
std::vector<Thumbnail> to_thumbnails(const response::Thumbnails& t);

// Verified when any badge is there; an artist badge makes it Artist.
Verification verification_from_badges(const std::vector<response::ChannelBadge>& badges) noexcept;

// The token of a continuation: its command's, else the first command of a command executor.
std::optional<std::string> continuation_token(const response::ContinuationEndpoint& e);

// Whether a link leads to a channel page.
bool is_channel_link(const response::NavigationEndpoint& link) noexcept;

// The channel a linked name names: the browse id of its link (empty when it has none).
ChannelTag channel_from_component(TextComponent name);

// The text of the reply's first alert, else `fallback`.
std::string first_alert_or(const std::vector<response::Alert>& alerts, std::string_view fallback);

// Texts of metadata parts: the view count ("21k views", "201 watching") and a video count
// ("25 videos").
bool is_views_text(std::string_view s) noexcept;
bool is_video_count_text(std::string_view s) noexcept;

}  // namespace quarnet
