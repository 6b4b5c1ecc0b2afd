#include "src/model/display.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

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

bool is_video_id(std::string_view text) noexcept {
  constexpr std::size_t kVideoIdLength = 11;
  return text.size() == kVideoIdLength && std::ranges::all_of(text, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

namespace {

// Ends a path segment or a query member's value.
bool ends_part(char c) { return c == '/' || c == '?' || c == '&' || c == '#'; }

// The id at the start of `rest` when a separator or the end follows it.
std::optional<std::string> id_at(std::string_view rest) {
  const std::size_t end = std::ranges::find_if(rest, ends_part) - rest.begin();
  const std::string_view id = rest.substr(0, end);
  if (!is_video_id(id)) return std::nullopt;
  return std::string(id);
}

// The value of the query member "v" of a watch page's address (the text after "?").
std::optional<std::string> watch_query_id(std::string_view query) {
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view member = query.substr(0, amp);
    if (member.starts_with("v=")) return id_at(member.substr(2));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> video_id_of_watch_link(std::string_view link) {
  static constexpr std::string_view kSiteHosts[] = {"youtube.com",          "www.youtube.com",
                                                    "m.youtube.com",        "music.youtube.com",
                                                    "youtube-nocookie.com", "www.youtube-nocookie.com"};
  static constexpr std::string_view kVideoPaths[] = {"shorts/", "live/", "embed/", "v/"};
  constexpr std::string_view kShortHost = "youtu.be";
  std::string_view s = text::trim(link);
  for (std::string_view scheme : {"https://", "http://"}) {
    if (s.starts_with(scheme)) {
      s.remove_prefix(scheme.size());
      break;
    }
  }
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = s.substr(0, slash);
  const std::string_view path = s.substr(slash + 1);
  if (host == kShortHost) return id_at(path);
  if (std::ranges::find(kSiteHosts, host) == std::end(kSiteHosts)) return std::nullopt;
  if (path.starts_with("watch?")) return watch_query_id(path.substr(6));
  if (path.starts_with("watch/?")) return watch_query_id(path.substr(7));
  for (std::string_view p : kVideoPaths) {
    if (path.starts_with(p)) return id_at(path.substr(p.size()));
  }
  return std::nullopt;
}

std::string_view display_title(const Video& v, bool dearrow_titles) {
  if (dearrow_titles && v.dearrow_title) return *v.dearrow_title;
  return v.title;
}

namespace {

constexpr char32_t kLeftToRightMark = 0x200E;
constexpr char32_t kPopDirectionalFormatting = 0x202C;
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;

// U+202A, U+202B, U+202D, U+202E: left-to-right and right-to-left embeddings and overrides.
bool opens_embedding(char32_t c) { return c >= 0x202A && c <= 0x202E && c != kPopDirectionalFormatting; }
// U+2066 to U+2068: left-to-right, right-to-left and first strong isolates.
bool opens_isolate(char32_t c) { return c >= 0x2066 && c <= kFirstStrongIsolate; }
bool is_direction_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }
// The paragraph separators of the bidi algorithm.
bool ends_paragraph(char32_t c) {
  return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}
// The blocks of the right-to-left scripts (Hebrew to Arabic Extended-A, their presentation forms,
// the historic scripts from Cypriot on, Mende Kikakui to the Arabic mathematical letters), which
// hold every right-to-left letter and Arabic digit, and the right-to-left mark. Their marks and
// signs move nothing, but a block at a time errs towards isolating.
bool right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

}  // namespace

std::string isolated(std::string_view outside) {
  const text::CodePoints points(outside);
  bool moves_neighbours = false;
  for (const char32_t c : points) moves_neighbours = moves_neighbours || right_to_left(c) || is_direction_control(c);
  if (!moves_neighbours) return std::string(outside);
  // Pango takes a paragraph's direction from its first strong character, looking into isolates
  // (and counting embeddings and overrides as strong), where the bidi algorithm skips them: a
  // left-to-right mark before the isolate keeps the line's direction its own.
  const std::string opening = text::encode_utf8(kLeftToRightMark) + text::encode_utf8(kFirstStrongIsolate);
  std::string out = opening;
  std::vector<bool> open;  // what the text opened and left open, innermost last: true for an isolate
  bool reopen = false;     // after a line break, before the text goes on
  for (auto it = points.begin(); it != points.end(); ++it) {
    const char32_t c = *it;
    if (ends_paragraph(c)) {
      open.clear();
      reopen = true;
    } else if (reopen) {
      out += opening;
      reopen = false;
    }
    if (c == kPopDirectionalIsolate) {
      // It closes the innermost isolate the text opened, and the embeddings inside that; with none
      // open it would close the isolate round the text.
      const auto isolate = std::find(open.rbegin(), open.rend(), true);
      if (isolate == open.rend()) continue;
      open.erase(std::prev(isolate.base()), open.end());
    } else if (c == kPopDirectionalFormatting) {
      if (!open.empty() && !open.back()) open.pop_back();
    } else if (opens_embedding(c) || opens_isolate(c)) {
      open.push_back(opens_isolate(c));
    }
    // A byte that is no character is written as U+FFFD: left as it was, it could join the bytes
    // beyond a dropped isolate end into a character the text never held, even an override.
    text::append_utf8(out, c);
  }
  if (reopen) return out;  // the line break ended every isolate, the text's own and the one round it
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    out += text::encode_utf8(*it ? kPopDirectionalIsolate : kPopDirectionalFormatting);
  }
  out += text::encode_utf8(kPopDirectionalIsolate);
  return out;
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

// The head, then the error's cause as the detail.
std::string with_detail(std::string_view head, const BackendError& error) {
  // The detail comes from a server or a program: one line of text, of a size a card can show.
  std::string detail;
  for (char32_t c : text::CodePoints(error.cause())) text::append_utf8(detail, text::is_control(c) ? U' ' : c);
  return std::string(head) + failure_detail_part(text::trim(detail));
}

}  // namespace

std::string failure_detail_part(std::string_view detail) {
  if (detail.empty()) return {};
  // Cut first, then isolated, so that no cut leaves an isolate open.
  const std::size_t cut = text::prefix_at_boundary(detail, kFailureDetailMaxBytes);
  std::string shown(detail.substr(0, cut));
  if (cut < detail.size()) shown += "\u2026";
  return std::string(kFailureDetailPrefix) + isolated(shown);
}

std::string failure_text(const BackendError& error) {
  std::string_view head = kOtherFailureText;
  switch (error.kind) {
    case BackendFailure::Network: head = kNetworkFailureText; break;
    case BackendFailure::CatalogueError: head = kCatalogueErrorText; break;
    case BackendFailure::Unreadable: head = kUnreadableAnswerText; break;
    case BackendFailure::YtDlp: head = kYtDlpFailureText; break;
    case BackendFailure::ProxyRefused: head = kProxyRefusedText; break;
    case BackendFailure::YtDlpTimeLimit: head = kYtDlpTimeLimitText; break;
    case BackendFailure::Other: break;
  }
  return with_detail(head, error);
}

std::string stream_failure_text(const BackendError& error) {
  std::string_view head = kStreamOtherFailureText;
  switch (error.kind) {
    case BackendFailure::Network: head = kStreamNetworkFailureText; break;
    case BackendFailure::YtDlp: head = kStreamYtDlpFailureText; break;
    case BackendFailure::ProxyRefused: head = kStreamProxyRefusedText; break;
    case BackendFailure::YtDlpTimeLimit: head = kStreamYtDlpTimeLimitText; break;
    default: break;
  }
  return with_detail(head, error);
}

}  // namespace orba
