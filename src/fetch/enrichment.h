#pragma once
// The community enrichment services (skip segments, DeArrow branding, dislike counts): one
// request each, and the readers of their replies.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/model/origins.h"
#include "src/model/segment.h"
#include "vesk/net/http.h"

namespace orba {

// The worker's HTTP client for the enrichment services.
inline constexpr std::string_view kWorkerUserAgent = "orba/0.1 (+vesk)";
inline constexpr std::chrono::milliseconds kEnrichmentTimeout{8'000};
// Replies are small; anything larger is refused before it is parsed.
inline constexpr std::size_t kEnrichmentBodyLimit = std::size_t{2} << 20;

inline constexpr std::string_view kNoDislikesMessage = "no dislikes field in RYD response";

struct DearrowBranding {
  std::optional<std::string> title;
  std::optional<std::string> thumbnail_url;

  bool operator==(const DearrowBranding&) const = default;
  std::string debug() const;
};

// A failed fetch: the HTTP client's message, "HTTP status {code}", "invalid JSON: {why}" or
// the missing-dislikes message. Only this text reaches the user.
struct EnrichmentError {
  std::string message;

  const std::string& display() const noexcept { return message; }
  bool operator==(const EnrichmentError&) const = default;
};

template <class T>
using EnrichmentResult = std::expected<T, EnrichmentError>;

// The client options of the enrichment fetches (user agent and time limit above).
vesk::http::ClientOptions enrichment_client_options();

// One request each, never retried. A 404 means "no segments" for skip segments only.
EnrichmentResult<std::vector<Segment>> fetch_skip_segments(const vesk::http::Client& client, std::string_view video_id,
                                                           const ServiceOrigins& origins = default_service_origins(),
                                                           std::stop_token stop = {});
EnrichmentResult<DearrowBranding> fetch_branding(const vesk::http::Client& client, std::string_view video_id,
                                                 const ServiceOrigins& origins = default_service_origins(),
                                                 std::stop_token stop = {});
EnrichmentResult<std::uint64_t> fetch_dislikes(const vesk::http::Client& client, std::string_view video_id,
                                               const ServiceOrigins& origins = default_service_origins(),
                                               std::stop_token stop = {});

// The readers of the three replies, from JSON text. They never fail: an unexpected shape (or
// text that is not JSON) gives an empty list, an empty branding, or no count.
std::vector<Segment> parse_skip_segments(std::string_view json_text);
DearrowBranding parse_branding(std::string_view json_text, std::string_view video_id,
                               const ServiceOrigins& origins = default_service_origins());
std::optional<std::uint64_t> dislikes_field(std::string_view json_text);

// Milliseconds since the Unix epoch: 0 before it, the largest value where it would overflow.
std::uint64_t unix_now_ms(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace orba
