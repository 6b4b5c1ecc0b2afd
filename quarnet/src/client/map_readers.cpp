/*
 * Reads counts and durations in the site's English (United States) text forms using only integer
 * arithmetic. Results saturate instead of overflowing: mul_add at the 64-bit maximum, saturate_u32
 * for durations. The remaining functions convert reply records, whose texts are views, into owned
 * model values, and test metadata texts by their English suffixes.
 */
#include "quarnet/src/client/map_readers.h"

#include <limits>

namespace quarnet {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// a × b + c, saturating.
constexpr std::uint64_t mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) noexcept {
  // Overflow test done before the multiply. Example: a = kMax/10 + 1 with b = 10 fails it and
  // returns kMax. b = 0 skips the test and gives c.
  if (b != 0 && a > (kMax - c) / b) return kMax;
  return a * b + c;
}

// The suffix's power of ten, 0 for none.
constexpr int suffix_exponent(char c) noexcept {
  switch (c) {
    case 'k': case 'K': return 3;
    case 'm': case 'M': return 6;
    case 'b': case 'B': return 9;
    default: return 0;
  }
}

// Digits only, at most `max_len` of them (0: any length).
std::optional<std::uint64_t> digits(std::string_view s, std::size_t min_len, std::size_t max_len) noexcept {
  // Length is checked before the digits, so parse_duration's "1:5" fails on its one-digit part.
  if (s.size() < min_len || (max_len != 0 && s.size() > max_len)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = mul_add(v, 10, static_cast<std::uint64_t>(c - '0'));
  }
  return v;
}

std::string_view trim_ascii(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::uint64_t> parse_count(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && !is_digit(text[i])) ++i;
  if (i == text.size()) return std::nullopt;

  std::uint64_t whole = 0;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      whole = mul_add(whole, 10, static_cast<std::uint64_t>(text[i] - '0'));
    } else if (text[i] == ',' && i + 1 < text.size() && is_digit(text[i + 1])) {
      continue;  // grouping
    } else {
      break;
    }
  }
  std::string_view fraction;
  // A fraction is read only when a digit follows the dot. Without a suffix it is dropped: "2.5
  // views" gives 2.
  if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
    const std::size_t from = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    fraction = text.substr(from, i - from);
  }
  const int exponent = i < text.size() ? suffix_exponent(text[i]) : 0;
  // Billions are also written "bn". Any other letter right after the suffix makes it part of
  // a word ("5Mb" is no count of millions).
  std::size_t after = i + 1;
  if (exponent == 9 && after < text.size() && (text[after] == 'n' || text[after] == 'N')) ++after;
  // Example: "1,234.5K views" gives whole 1234, fraction "5" and exponent 3, and the space after K
  // confirms the suffix. "3bn" takes 'n' as part of the suffix.
  const bool suffixed = exponent > 0 && (after >= text.size() || !is_ascii_letter(text[after]));
  if (!suffixed) return whole;

  // The fraction's first `exponent` digits are whole units; later ones are cut off.
  std::uint64_t scale = 1;
  std::uint64_t part = 0;
  // Continuing "1,234.5K": the fraction is padded with zeros to three digits (500), giving 1234 ×
  // 1000 + 500 = 1,234,500. At most nine digits are kept, so part cannot overflow.
  for (int d = 0; d < exponent; ++d) {
    scale *= 10;
    const std::uint64_t digit = static_cast<std::size_t>(d) < fraction.size() ? static_cast<std::uint64_t>(fraction[d] - '0') : 0;
    part = part * 10 + digit;
  }
  return mul_add(whole, scale, part);
}

std::optional<std::uint32_t> parse_duration(std::string_view text) noexcept {
  std::string_view s = trim_ascii(text);
  std::uint64_t total = 0;
  const std::size_t first = s.find(':');
  if (first == std::string_view::npos) {
    // A bare number of any length is taken as seconds.
    auto v = digits(s, 1, 0);
    if (!v) return std::nullopt;
    return saturate_u32(*v);
  }
  auto lead = digits(s.substr(0, first), 1, 0);
  if (!lead) return std::nullopt;
  std::string_view rest = s.substr(first + 1);
  total = *lead;
  // Up to two more parts of two digits each, below 60.
  for (int parts = 0; parts < 2; ++parts) {
    const std::size_t colon = rest.find(':');
    auto part = digits(rest.substr(0, colon), 2, 2);
    if (!part || *part >= 60) return std::nullopt;
    // Example: "1:05:09" gives 1, then 1 × 60 + 5 = 65, then 65 × 60 + 9 = 3909 seconds. The
    // leading part is not capped at 60.
    total = mul_add(total, 60, *part);
    if (colon == std::string_view::npos) return saturate_u32(total);
    rest = rest.substr(colon + 1);
  }
  return std::nullopt;  // four parts or more
}

std::vector<Thumbnail> to_thumbnails(const response::Thumbnails& t) {
  std::vector<Thumbnail> out;
  out.reserve(t.thumbnails.size());
  for (const auto& th : t.thumbnails) out.push_back(Thumbnail{std::string(th.url), th.width, th.height});
  return out;
}

Verification verification_from_badges(const std::vector<response::ChannelBadge>& badges) noexcept {
  Verification v = Verification::None;
  for (const auto& b : badges) {
    // An artist badge returns at once; any other badge only raises the result to Verified, so the
    // order of badges doesn't matter.
    if (b.metadata_badge_renderer.style == response::ChannelBadgeStyle::VerifiedArtist) return Verification::Artist;
    v = Verification::Verified;
  }
  return v;
}

std::optional<std::string> continuation_token(const response::ContinuationEndpoint& e) {
  if (const auto* c = std::get_if<response::ContinuationCommandWrap>(&e.value)) return std::string(c->continuation_command.token);
  // Later commands of the executor are ignored.
  const auto& commands = std::get<response::CommandExecutorCommandWrap>(e.value).command_executor_command.commands;
  if (commands.empty()) return std::nullopt;
  return std::string(commands.front().continuation_command.token);
}

bool is_channel_link(const response::NavigationEndpoint& link) noexcept {
  const auto* b = std::get_if<response::NavBrowse>(&link.value);
  if (b == nullptr) return false;
  if (b->browse_endpoint.page_type == response::PageType::Channel) return true;
  if (b->command_metadata && b->command_metadata->web_command_metadata.web_page_type == response::PageType::Channel)
    return true;
  // When neither page type says Channel, the browse id's "UC" prefix decides.
  return b->browse_endpoint.browse_id.starts_with("UC");
}

ChannelTag channel_from_component(TextComponent name) {
  ChannelTag tag;
  tag.name = std::move(name.text);
  if (name.link) {
    // Only a browse link provides an id; any other link leaves it empty.
    if (auto* b = std::get_if<response::NavBrowse>(&name.link->value)) tag.id = std::move(b->browse_endpoint.browse_id);
  }
  return tag;
}

std::string first_alert_or(const std::vector<response::Alert>& alerts, std::string_view fallback) {
  if (!alerts.empty()) return std::string(alerts.front().alert_renderer.text);
  return std::string(fallback);
}

bool is_views_text(std::string_view s) noexcept {
  // Plain suffix tests, so " view" also matches the singular "1 view".
  return s.ends_with(" views") || s.ends_with(" view") || s.ends_with(" watching");
}

bool is_video_count_text(std::string_view s) noexcept { return s.ends_with(" videos") || s.ends_with(" video"); }

}  // namespace quarnet
