#include "src/model/display.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "src/model/catalogue.h"
#include "src/model/video.h"
#include "vesk/core/format.h"

namespace orba {

std::string fold(std::string_view s) { return text::to_lower(text::trim(s)); }

std::string thumbnail_url_for(std::string_view video_id, const ServiceOrigins& origins) {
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
  for (std::string_view prefix : {kCanonicalLinkPrefix, kWwwLinkPrefix, kMobileLinkPrefix}) {
    if (s.starts_with(prefix)) {
      rest = s.substr(prefix.size());
      break;
    }
  }
  if (!rest || rest->empty() || rest->size() > kWatchLinkPathLimit) return std::nullopt;
  for (char32_t c : text::CodePoints(*rest)) {
    if (is_control(c)) return std::nullopt;
  }
  std::string out(kCanonicalLinkPrefix);
  out += *rest;
  return out;
}

std::string_view display_title(const Video& v, bool dearrow_titles) {
  if (dearrow_titles && v.dearrow_title) return *v.dearrow_title;
  return v.title;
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

namespace {

constexpr std::string_view kYtDlpFailedPrefix = "yt-dlp failed: ";

// The head, then the error's message as the detail.
std::string with_detail(std::string_view head, const BackendError& error) {
  // The detail comes from a server or a program: one line of text, of a size a card can show.
  std::string detail;
  for (char32_t c : text::CodePoints(error.message)) text::append_utf8(detail, text::is_control(c) ? U' ' : c);
  std::string_view trimmed = text::trim(detail);
  // yt-dlp's own failures already start with what the head says.
  if (error.kind == BackendFailure::YtDlp && trimmed.starts_with(kYtDlpFailedPrefix)) {
    trimmed = text::trim(trimmed.substr(kYtDlpFailedPrefix.size()));
  }
  std::string out(head);
  if (trimmed.empty()) return out;
  out += kFailureDetailPrefix;
  const std::size_t cut = text::prefix_at_boundary(trimmed, kFailureDetailMaxBytes);
  out += trimmed.substr(0, cut);
  if (cut < trimmed.size()) out += "\u2026";
  return out;
}

}  // namespace

std::string failure_text(const BackendError& error) {
  std::string_view head = kOtherFailureText;
  switch (error.kind) {
    case BackendFailure::Network: head = kNetworkFailureText; break;
    case BackendFailure::CatalogueError: head = kCatalogueErrorText; break;
    case BackendFailure::Unreadable: head = kUnreadableAnswerText; break;
    case BackendFailure::YtDlp: head = kYtDlpFailureText; break;
    case BackendFailure::Other: break;
  }
  return with_detail(head, error);
}

std::string stream_failure_text(const BackendError& error) {
  std::string_view head = kStreamOtherFailureText;
  if (error.kind == BackendFailure::Network) head = kStreamNetworkFailureText;
  if (error.kind == BackendFailure::YtDlp) head = kStreamYtDlpFailureText;
  return with_detail(head, error);
}

}  // namespace orba
