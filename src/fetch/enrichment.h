#pragma once
// The community enrichment services (skip segments, DeArrow branding, dislike counts) and the
// body of the "orba-fetch" worker thread that answers the interface thread's requests.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/origins.h"
#include "src/backend/backend.h"
#include "src/backend/proxy.h"
#include "src/model/model.h"
#include "src/model/messages.h"
#include "vesk/core/channel.h"
#include "vesk/net/http.h"

namespace orba {

// ---- Enrichment -------------------------------------------------------------------------------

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
                                                           const quarnet::Origins& origins = quarnet::default_origins(),
                                                           std::stop_token stop = {});
EnrichmentResult<DearrowBranding> fetch_branding(const vesk::http::Client& client, std::string_view video_id,
                                                 const quarnet::Origins& origins = quarnet::default_origins(),
                                                 std::stop_token stop = {});
EnrichmentResult<std::uint64_t> fetch_dislikes(const vesk::http::Client& client, std::string_view video_id,
                                               const quarnet::Origins& origins = quarnet::default_origins(),
                                               std::stop_token stop = {});

// The readers of the three replies, from JSON text. They never fail: an unexpected shape (or
// text that is not JSON) gives an empty list, an empty branding, or no count.
std::vector<Segment> parse_skip_segments(std::string_view json_text);
DearrowBranding parse_branding(std::string_view json_text, std::string_view video_id,
                               const quarnet::Origins& origins = quarnet::default_origins());
std::optional<std::uint64_t> dislikes_field(std::string_view json_text);

// ---- The fetch worker -------------------------------------------------------------------------

class LiveCatalogue;

// Queue capacities of the worker's two channels.
inline constexpr std::size_t kFetchRequestCapacity = 32;
inline constexpr std::size_t kWorkerEventCapacity = 128;

// The topic words of the composed popular feed, in the order asked.
const std::array<std::string_view, 6>& popular_topics();

// Source labels of the top bar that the worker sends.
inline constexpr std::string_view kConnectingLabel = "connecting…";
inline constexpr std::string_view kOfflineLabel = "offline";
inline constexpr std::string_view kLiveLabel = "live (quarnet)";
inline constexpr std::string_view kNoLiveDataLabel = "offline — no live data";
inline constexpr std::string_view kTrendingLabel = "live · trending";
inline constexpr std::string_view kPopularLabel = "live · popular";

// What the worker is built from. The defaults are the real ones; tests replace them.
struct FetchWorkerDeps {
  quarnet::Origins origins = quarnet::default_origins();
  // The primary backend when it can be built ("yt-dlp --version" answers). The token is the
  // worker's stop token: setting it kills a running yt-dlp. Empty: the real yt-dlp backend.
  std::function<BackendResult<std::unique_ptr<Backend>>(const quarnet::Origins&, std::stop_token)> make_ytdlp{};
  // A live catalogue backend: the primary one when yt-dlp is missing, and the lazily built
  // one for comments, search extras and playlists. Empty: the real live backend (metadata
  // only) on these origins, whose queries end when the stop token is set.
  std::function<BackendResult<std::unique_ptr<LiveCatalogue>>(const quarnet::Origins&)> make_live{};
  vesk::http::ClientOptions http = enrichment_client_options();
  // The Invidious probe; `probe_proxy_stream` over the origins, environment and stop token
  // when empty.
  std::function<std::optional<ProxyStream>(std::string_view video_id)> probe{};
  EnvReader env = process_environment();
  // Once set, a running yt-dlp is killed, HTTP transfers end, no further event is sent and
  // the worker returns (within about 100 ms when it is idle).
  std::stop_token stop{};
};

// The body of "orba-fetch": answers requests one at a time until the request queue is closed
// and drained, or the stop token is set. A send to a receiver that is gone is dropped.
void run_fetch_worker(vesk::Sender<WorkerEvent> events, vesk::Receiver<FetchRequest> requests,
                      FetchWorkerDeps deps = {});

// The host named in the stream note: the address before any "?", after its "://", before the
// next "/"; "stream" for an address without "://".
std::string stream_host(std::string_view url);

// Milliseconds since the Unix epoch: 0 before it, the largest value where it would overflow.
std::uint64_t unix_now_ms(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace orba
