#include "src/model/display.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "vesk/core/format.h"

namespace orba {

std::string fold(std::string_view s) { return text::to_lower(text::trim(s)); }

Video model_item_from_catalogue(quarnet::VideoItem item, const quarnet::Origins& origins) {
  Video v;
  v.thumbnail_url = thumbnail_url_for(item.id, origins);
  v.seed = item.id;
  v.id = std::move(item.id);
  v.title = std::move(item.name);
  if (item.channel) {
    v.channel_avatar_url = best_thumbnail_url(item.channel->avatar);
    v.channel_seed = item.channel->id;
    v.channel_id = std::move(item.channel->id);
    v.channel_name = std::move(item.channel->name);
  } else {
    v.channel_name = kUnknownChannelName;
  }
  v.views = item.view_count.value_or(0);
  v.published = std::move(item.publish_date_text).value_or("");
  v.duration = item.length_seconds.value_or(0);
  v.description = std::move(item.short_description).value_or("");
  v.category = kSearchCategory;
  v.live = item.is_live;
  return v;
}

std::string best_thumbnail_url(const std::vector<quarnet::Thumbnail>& candidates) {
  const quarnet::Thumbnail* best = nullptr;
  std::uint64_t best_area = 0;
  for (const quarnet::Thumbnail& t : candidates) {
    const std::uint64_t area = std::uint64_t{t.width} * t.height;
    if (best == nullptr || area >= best_area) {
      best = &t;
      best_area = area;
    }
  }
  if (best == nullptr) return {};
  if (best->url.starts_with("//")) return "https:" + best->url;
  return best->url;
}

std::string thumbnail_url_for(std::string_view video_id, const quarnet::Origins& origins) {
  if (video_id.empty()) return {};
  std::string url = origins.image;
  url += "/vi/";
  url += video_id;
  url += "/hqdefault.jpg";
  return url;
}

std::optional<std::string> normalize_watch_link(std::string_view input) {
  if (!text::is_valid_utf8(input)) return std::nullopt;
  const std::string_view s = text::trim(input);
  std::optional<std::string_view> rest;
  for (std::string_view prefix :
       {quarnet::kCanonicalLinkPrefix, quarnet::kWwwLinkPrefix, quarnet::kMobileLinkPrefix}) {
    if (s.starts_with(prefix)) {
      rest = s.substr(prefix.size());
      break;
    }
  }
  if (!rest || rest->empty() || rest->size() > kWatchLinkPathLimit) return std::nullopt;
  for (char32_t c : text::CodePoints(*rest)) {
    if (is_control(c)) return std::nullopt;
  }
  std::string out(quarnet::kCanonicalLinkPrefix);
  out += *rest;
  return out;
}

std::string_view display_title(const Video& v, bool dearrow_titles) {
  if (dearrow_titles && v.dearrow_title) return *v.dearrow_title;
  return v.title;
}

std::string rich_text_to_plain(const quarnet::RichText& text, const quarnet::Origins& origins) {
  return text.to_plaintext_yt_host(origins.web);
}

std::string format_count(std::uint64_t views) {
  return vesk::format::compact_count(views) + " views";
}

std::string format_timecode(double seconds) {
  std::uint64_t whole = 0;
  // 2^64 is exactly representable; anything at or above it saturates. NaN fails `> 0`.
  if (seconds >= 18446744073709551616.0) {
    whole = std::numeric_limits<std::uint64_t>::max();
  } else if (seconds > 0) {
    whole = static_cast<std::uint64_t>(seconds);
  }
  return vesk::format::timecode(whole);
}

std::string initials_from_name(std::string_view name) {
  std::string out;
  const auto words = text::split_white_space(name);
  for (std::size_t i = 0; i < words.size() && i < 2; ++i) {
    char32_t c = *text::CodePoints(words[i]).begin();
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    text::append_utf8(out, c);
  }
  return out.empty() ? std::string("?") : out;
}

std::array<vesk::Color, 2> seed_colors(std::string_view seed) {
  const std::uint32_t hue = vesk::hue_for_text(seed);
  return {vesk::Color::from_hsl(hue, 0.55, 0.42).snapped_to_8bit(),
          vesk::Color::from_hsl((hue + 36) % 360, 0.5, 0.28).snapped_to_8bit()};
}

}  // namespace orba
