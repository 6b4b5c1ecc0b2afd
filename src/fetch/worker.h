#pragma once
// The "orba-fetch" worker: the thread that answers the interface thread's requests (search,
// home feed, video page, channel, playlist, playable stream, enrichment) one at a time, from
// the primary backend (yt-dlp when it answers, else the live catalogue), the live catalogue,
// the Invidious probe and the enrichment services, and sends back what it found as events.
// Requests are taken in the order asked, except that a stream waiting in the queue goes ahead
// of every other request: it is what the user watches the player wait for. So yt-dlp runs once
// at a time, and a stream's lookup never waits behind a channel's or a video's details.
// A request whose page the user has left (its `left` token) ends at its next wait, or is
// skipped when its turn comes, and is answered `Stopped`. The enrichment services are in
// enrichment.h, the picture fetch of the image store in image_fetch.h.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/backend/backend.h"
#include "src/backend/origins.h"
#include "src/backend/proxy.h"
#include "src/fetch/enrichment.h"
#include "src/fetch/source_labels.h"
#include "src/model/messages.h"
#include "vesk/core/channel.h"
#include "vesk/net/http.h"
#include "vesk/net/runtime.h"

namespace orba {

class LiveCatalogue;

// How long one catalogue request may take, all of its queries and their retries together:
// one full 20 s attempt of the catalogue client and half of a second.
inline constexpr std::chrono::milliseconds kCatalogueLimit{30'000};

// Queue capacities of the worker's two channels.
inline constexpr std::size_t kFetchRequestCapacity = 32;
inline constexpr std::size_t kWorkerEventCapacity = 128;

// The topic words of the composed popular feed, in the order asked.
const std::array<std::string_view, 6>& popular_topics();


// What the worker is built from. The defaults are the real ones; tests replace them.
struct FetchWorkerDeps {
  Origins origins = default_origins();
  // The primary backend when it can be built ("yt-dlp --version" answers). The token is the
  // worker's stop token: setting it kills a running yt-dlp. Empty: the real yt-dlp backend.
  std::function<BackendResult<std::unique_ptr<Backend>>(const Origins&, std::stop_token)> make_ytdlp{};
  // A live catalogue backend: the primary one when yt-dlp is missing, and the lazily built
  // one for comments, search extras and playlists. Empty: the real live backend (metadata
  // only) on these origins, whose queries end when the stop token is set.
  std::function<BackendResult<std::unique_ptr<LiveCatalogue>>(const Origins&)> make_live{};
  vesk::http::ClientOptions http = enrichment_client_options();
  // The Invidious probe; `probe_proxy_stream` over the origins, environment and stop token
  // when empty.
  std::function<ProbeResult(std::string_view video_id)> probe{};
  EnvReader env = process_environment();
  // The time limit of one catalogue request (search, home feed, video page, channel,
  // playlist), counted on `deadline_clock` from when the worker takes it up: once it has
  // passed, the live catalogue's queries of that request end, their attempts and waits
  // included, and fail as "no answer in time", so that the page says so. (yt-dlp's runs keep
  // their own limits.)
  std::chrono::milliseconds catalogue_limit{kCatalogueLimit};
  std::shared_ptr<const vesk::Sleeper> deadline_clock = std::make_shared<vesk::RealSleeper>();
  // Once set, a running yt-dlp is killed, HTTP transfers end, no further event is sent and
  // the worker returns (within about 100 ms when it is idle).
  std::stop_token stop{};
};

// The body of "orba-fetch": answers requests one at a time, a waiting stream first, until the
// request queue is closed and drained, or the stop token is set. A send to a receiver that is
// gone is dropped.
void run_fetch_worker(vesk::Sender<WorkerEvent> events, vesk::Receiver<FetchRequest> requests,
                      FetchWorkerDeps deps = {});

// The host named in the stream note: the address before any "?", after its "://", before the
// next "/"; "stream" for an address without "://".
std::string stream_host(std::string_view url);

}  // namespace orba
