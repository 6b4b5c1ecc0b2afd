// The body of the "orba-fetch" thread: one request at a time, each answered with events.

#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "lib/text/debug.h"
#include "src/fetch/worker.h"
#include "src/backend/live.h"
#include "src/backend/ytdlp.h"
#include "src/model/display.h"
#include "src/model/update.h"
#include "vesk/core/either_stop.h"
#include "vesk/core/log.h"
#include "vesk/net/time_limit.h"

namespace orba {

namespace {

using namespace std::chrono_literals;

// How often an idle worker looks at its stop token, and how often a worker whose result queue
// is full does.
constexpr auto kIdleStopCheck = 100ms;
constexpr auto kFullQueueStopCheck = 5ms;

constexpr std::array<std::string_view, 6> kPopularTopics = {"news", "music", "gaming",
                                                            "technology", "sports", "science"};

constexpr std::string_view kNoStreamNote =
    "could not resolve a playable stream (no Invidious instance served bytes, and no direct URL was available)";

// The lazily built live backend: tried at most once.
enum class LiveState { NotTried, Failed, Ready };

// The end of one catalogue request: a timer thread that sets the token once the limit has
// passed on the clock, unless the request ended first; and the user leaving the page that
// asked, which sets it at once. Without a clock or a thread (none could be started) the limit
// is only its transfers' own.
class RequestDeadline {
 public:
  RequestDeadline(const std::shared_ptr<const vesk::Sleeper>& clock, std::chrono::milliseconds limit,
                  const std::stop_token& left)
      : limit_(clock.get(), limit), ended_(left, limit_.token()) {
    if (clock && !limit_.started())
      vesk::log("orba::api")->warn("no time limit for this request: the timer thread did not start");
  }
  RequestDeadline(const RequestDeadline&) = delete;
  RequestDeadline& operator=(const RequestDeadline&) = delete;

  std::stop_token token() const { return ended_.token(); }

 private:
  vesk::TimeLimit limit_;
  vesk::EitherStop ended_;  // the limit, or the page left; after limit_: removed before it goes
};

bool is_stream(const FetchRequest& request) { return std::holds_alternative<FetchRequest::Stream>(request.value); }

// The requests that ask the catalogue, each within a time limit of its own.
bool asks_catalogue(const FetchRequest& request) {
  return !std::holds_alternative<FetchRequest::Enrich>(request.value) && !is_stream(request);
}

class FetchWorker {
 public:
  FetchWorker(vesk::Sender<WorkerEvent> events, FetchWorkerDeps deps)
      : events_(std::move(events)), deps_(std::move(deps)), http_(deps_.http) {}

  void start() {
    auto ytdlp = deps_.make_ytdlp(deps_.origins, deps_.stop);
    if (ytdlp) {
      primary_ = std::move(*ytdlp);
      note("live backend ready: " + primary_->name());
    } else {
      // Not a failure of yt-dlp at finding a stream: it is not there to ask.
      ytdlp_unavailable_ = BackendError{ytdlp.error().message, BackendFailure::Other};
      note("yt-dlp unavailable (" + ytdlp.error().message + "); falling back to quarnet");
      auto live = deps_.make_live(deps_.origins);
      if (live) {
        // The live backend is then also the one for comments, search extras and playlists: a
        // second one would ask the site the same things again.
        live_ = live->get();
        live_state_ = LiveState::Ready;
        primary_ = std::move(*live);
        note("live backend ready (fallback): " + primary_->name());
      } else {
        note("live backend unavailable (" + live.error().message + "); no live catalogue available");
        no_catalogue_ = live.error();
      }
    }
    send(WorkerEvent::Status{std::string(primary_ ? kConnectingLabel : kOfflineLabel), false});
  }

  // A request whose page the user has left ends at its next wait, or is skipped when that
  // happened before its turn; its page is then told `Stopped`, and nothing more of its answer.
  void handle(FetchRequest request) {
    if (!request.left.stop_requested()) {
      const vesk::EitherStop ends(deps_.stop, request.left);
      left_ = request.left;
      request_end_ = ends.token();
      run(request);
      left_ = {};
      request_end_ = {};
    }
    if (request.left.stop_requested()) {
      request.left = {};
      send(WorkerEvent::Stopped{std::move(request)});
    }
  }

 private:
  // A catalogue request runs as one page of the live catalogue, which ends at its time limit or
  // when its page is left. yt-dlp has time limits of its own: its runs end only with the page.
  void run(FetchRequest& request) {
    std::optional<RequestDeadline> deadline;
    if (asks_catalogue(request)) {
      deadline.emplace(deps_.deadline_clock, deps_.catalogue_limit, request.left);
      page_ = deadline->token();
      if (live_) live_->begin_page(*page_);
    }
    Backend* ytdlp = primary_ && primary_.get() != live_ ? primary_.get() : nullptr;
    if (ytdlp) ytdlp->begin_page(request.left);
    std::visit([this](auto& r) { on(r); }, request.value);
    if (ytdlp) ytdlp->end_page();
    if (page_ && live_) live_->end_page();
    page_.reset();
  }

  // ---- Sending ----

  // Blocks while the queue is full; dropped once the receiver is gone or the worker is asked
  // to stop (nobody may be draining the queue any more). Once the page that asked is left, only
  // notes go out: an answer cut short there would read as the page's (a failure, no results).
  void send(WorkerEvent event) {
    if (left_.stop_requested() && !std::holds_alternative<WorkerEvent::Note>(event.value)) return;
    for (;;) {
      if (deps_.stop.stop_requested()) return;
      auto sent = events_.try_send(std::move(event));
      if (sent || sent.error().kind == vesk::TrySendErrorKind::Closed) return;
      event = std::move(sent.error().value);
      std::this_thread::sleep_for(kFullQueueStopCheck);
    }
  }

  void note(std::string text) { send(WorkerEvent::Note{std::move(text)}); }

  void send_source_status(bool live) {
    send(WorkerEvent::Status{std::string(live ? kLiveLabel : kNoLiveDataLabel), live});
  }

  // The page that asked is told of its failure, then the source status says what the worker
  // met: the network could not be reached, or the site (or the proxy before it) refused.
  void fail(WorkerEvent::Failed::Request request, std::string query, BackendError error) {
    std::string_view label = kUnavailableLabel;
    if (error.kind == BackendFailure::Network)
      label = request == WorkerEvent::Failed::Request::HomeFeed ? kNoLiveDataLabel : kUnreachableLabel;
    // A stream that yt-dlp or the Invidious instances did not give says nothing of the site, nor
    // does a channel's answer (also asked for the avatars of a list): only the network's or the
    // proxy's refusal does.
    const bool says_of_site = (request != WorkerEvent::Failed::Request::Stream &&
                               request != WorkerEvent::Failed::Request::Channel) ||
                              transport_failure(error.kind);
    send(WorkerEvent::Failed{request, std::move(query), std::move(error)});
    if (says_of_site) send(WorkerEvent::Status{std::string(label), false});
  }

  // ---- Backends ----

  // A failure is noted, and kept in `failure` when one is given.
  std::optional<CatalogueResult> run_backend_query(Backend* backend, const CatalogueQuery& query,
                                                   std::optional<BackendError>* failure = nullptr) {
    if (backend == nullptr) return std::nullopt;
    auto answer = backend->run_query(query);
    if (!answer) {
      note("live " + query.debug() + ": " + answer.error().message);
      if (failure) *failure = answer.error();
      return std::nullopt;
    }
    return std::move(*answer);
  }

  // The failure to tell of when no catalogue gave an answer: an unreachable network or a
  // refusing proxy first (it explains the others), else the first failure in the order given,
  // else that no catalogue could be built.
  BackendError failure_to_tell(std::initializer_list<const std::optional<BackendError>*> failures) const {
    for (const auto* f : failures)
      if (*f && transport_failure((*f)->kind)) return **f;
    for (const auto* f : failures)
      if (*f) return **f;
    if (no_catalogue_) return *no_catalogue_;
    return BackendError{"no catalogue backend is available"};
  }

  // Builds the lazy live backend on first need; a failed build is never retried. One built in
  // the middle of a request joins its page.
  LiveState ensure_live_backend() {
    if (live_state_ != LiveState::NotTried) return live_state_;
    auto built = deps_.make_live(deps_.origins);
    if (built) {
      own_live_ = std::move(*built);
      live_ = own_live_.get();
      if (page_) live_->begin_page(*page_);
      live_state_ = LiveState::Ready;
    } else {
      note("quarnet enrichment unavailable (" + built.error().message + ")");
      live_state_ = LiveState::Failed;
      live_failure_ = built.error();
    }
    return live_state_;
  }

  // ---- Requests ----

  void on(const FetchRequest::Enrich& r) {
    const std::string& id = r.video_id;
    if (auto s = fetch_skip_segments(http_, id, deps_.origins.services, request_end_)) {
      send(WorkerEvent::Segments{id, std::move(*s)});
    } else {
      note("SponsorBlock: " + s.error().display());
    }
    if (auto b = fetch_branding(http_, id, deps_.origins.services, request_end_)) {
      send(WorkerEvent::Branding{id, std::move(b->title), std::move(b->thumbnail_url)});
    } else {
      note("DeArrow: " + b.error().display());
    }
    if (auto d = fetch_dislikes(http_, id, deps_.origins.services, request_end_)) {
      send(WorkerEvent::Dislikes{id, *d});
    } else {
      note("Dislikes: " + d.error().display());
    }
  }

  // The rows of both catalogues. Empty rows are an answer ("No results") when the primary
  // catalogue answered, or the live one did and there is no primary; otherwise the search
  // failed and the failure is told instead.
  void on(const FetchRequest::Search& r) {
    WorkerEvent::SearchResults results{r.query, {}, {}, {}};
    std::optional<BackendError> primary_failure;
    std::optional<BackendError> live_failure;
    bool primary_answered = false;
    bool live_answered = false;
    if (auto found = run_backend_query(primary_.get(), CatalogueQuery::Search{r.query}, &primary_failure)) {
      if (auto* videos = std::get_if<CatalogueResult::Videos>(&found->value)) {
        send_source_status(true);
        results.videos = std::move(videos->videos);
        primary_answered = true;
      }
    }
    if (ensure_live_backend() == LiveState::Ready) {
      auto items = live_->search_items(r.query);
      if (!items) {
        note("search enrich: " + items.error().message);
        live_failure = items.error();
      } else {
        fill_channel_avatars(results.videos, *items);
        if (results.videos.empty()) results.videos = std::move(items->videos);
        results.playlists = std::move(items->playlists);
        results.channels = std::move(items->channels);
        live_answered = true;
      }
    } else {
      live_failure = live_failure_;
    }
    const bool rows = !results.videos.empty() || !results.playlists.empty() || !results.channels.empty();
    if (rows || primary_answered || (live_answered && !primary_)) {
      send(std::move(results));
      return;
    }
    fail(WorkerEvent::Failed::Request::Search, r.query, failure_to_tell({&primary_failure, &live_failure}));
  }

  // Videos without a channel avatar take one from the live results: by channel id, else by
  // channel name (trimmed, lower-cased). The first address seen for a key is kept.
  static void fill_channel_avatars(std::vector<Video>& videos, const SearchItems& live) {
    std::map<std::string, std::string, std::less<>> by_id;
    std::map<std::string, std::string, std::less<>> by_name;
    const auto add = [&](const std::string& id, std::string_view name, const std::string& avatar) {
      if (avatar.empty()) return;
      if (!id.empty()) by_id.emplace(id, avatar);
      by_name.emplace(fold(name), avatar);
    };
    for (const Video& v : live.videos) add(v.channel_id, v.channel_name, v.channel_avatar_url);
    for (const Channel& c : live.channels) add(c.id, c.name, c.avatar_url);
    for (Video& v : videos) {
      if (!v.channel_avatar_url.empty()) continue;
      if (auto it = by_id.find(v.channel_id); it != by_id.end()) {
        v.channel_avatar_url = it->second;
      } else if (auto named = by_name.find(fold(v.channel_name)); named != by_name.end()) {
        v.channel_avatar_url = named->second;
      }
    }
  }

  // Trending, else the composed popular feed. When neither gave a video: an empty feed when
  // some catalogue answered (there is nothing to show), else the failure, with the source
  // label offline only when the network could not be reached. Once the network or the proxy
  // has refused, nothing more is asked: the feed fails at once.
  void on(const FetchRequest::HomeFeed&) {
    ensure_live_backend();
    std::vector<Video> home;
    std::string_view label;
    std::optional<BackendError> trending_failure;
    std::optional<BackendError> popular_failure;
    bool answered = false;
    if (auto trending = run_backend_query(primary_.get(), CatalogueQuery::Trending{}, &trending_failure)) {
      answered = true;
      if (auto* videos = std::get_if<CatalogueResult::Videos>(&trending->value); videos && !videos->videos.empty()) {
        home = std::move(videos->videos);
        label = kTrendingLabel;
      }
    }
    if (home.empty() && !(trending_failure && transport_failure(trending_failure->kind))) {
      home = popular_feed(answered, popular_failure);
      label = kPopularLabel;
    }
    if (!home.empty() || answered) {
      send(WorkerEvent::HomeFeed{std::move(home)});
      send(WorkerEvent::Status{std::string(label), true});
      return;
    }
    fail(WorkerEvent::Failed::Request::HomeFeed, {}, failure_to_tell({&trending_failure, &popular_failure}));
  }

  // The most viewed recent videos of a few topics, one from each topic in turn, each video once.
  // `answered` is set when some topic was answered, `failure` holds the first failure. A topic
  // the network or the proxy refused ends the asking: the next would meet the same, each to its
  // own limit. What the topics before it gave is still the feed.
  std::vector<Video> popular_feed(bool& answered, std::optional<BackendError>& failure) {
    Backend* backend = live_state_ == LiveState::Ready ? live_ : primary_.get();
    if (backend == nullptr) return {};
    std::vector<std::vector<Video>> lists;
    for (std::string_view topic : kPopularTopics) {
      auto answer = backend->popular_search(topic);
      if (!answer) {
        note("popular seed " + text::debug_quote(topic) + ": " + answer.error().message);
        if (!failure || (transport_failure(answer.error().kind) && !transport_failure(failure->kind)))
          failure = answer.error();
        if (transport_failure(answer.error().kind)) break;
        continue;
      }
      answered = true;
      if (auto* videos = std::get_if<CatalogueResult::Videos>(&answer->value); videos && !videos->videos.empty())
        lists.push_back(std::move(videos->videos));
    }
    if (lists.empty()) return {};
    std::vector<Video> merged = interleave_channel_uploads(std::move(lists));
    std::set<std::string, std::less<>> seen;
    std::erase_if(merged, [&](const Video& v) { return !seen.insert(v.id).second; });
    note("dedicated trending endpoint retired — composed real popular feed (" + std::to_string(merged.size()) +
         " videos, view-sorted across " + std::to_string(kPopularTopics.size()) + " topics)");
    return merged;
  }

  void on(const FetchRequest::VideoPage& r) {
    std::vector<Video> related;
    if (auto found = run_backend_query(primary_.get(), CatalogueQuery::Related{r.video_id})) {
      if (auto* videos = std::get_if<CatalogueResult::Videos>(&found->value)) related = std::move(videos->videos);
    }
    if (auto found = run_backend_query(primary_.get(), CatalogueQuery::Video{r.video_id})) {
      if (auto* video = std::get_if<CatalogueResult::Video>(&found->value)) {
        send_source_status(true);
        send(WorkerEvent::VideoPage{std::move(related), std::move(video->video)});
      }
    }
    if (ensure_live_backend() != LiveState::Ready) return;
    auto comments = live_->comments(r.video_id);
    if (!comments) {
      note("comments: " + comments.error().message);
    } else if (!comments->empty()) {
      send(WorkerEvent::Comments{r.video_id, std::move(*comments)});
    }
  }

  // The channel and its uploads; else the failure, which the channel's page shows. An answer
  // about another channel is none: its uploads would never show on this channel's page.
  void on(const FetchRequest::ChannelDetails& r) {
    std::optional<BackendError> failure;
    auto found = run_backend_query(primary_.get(), CatalogueQuery::Channel{r.channel_id}, &failure);
    auto* channel = found ? std::get_if<CatalogueResult::Channel>(&found->value) : nullptr;
    if (found && !channel) failure = BackendError{"the answer held no channel", BackendFailure::Unreadable};
    if (channel && channel->channel.id != r.channel_id) {
      failure = BackendError{"the answer was for another channel: " + channel->channel.id, BackendFailure::Unreadable};
      channel = nullptr;
    }
    if (!channel) {
      fail(WorkerEvent::Failed::Request::Channel, r.channel_id, failure_to_tell({&failure}));
      return;
    }
    send_source_status(true);
    send(WorkerEvent::Channel{std::move(channel->uploads), std::move(channel->channel)});
  }

  void on(const FetchRequest::Playlist& r) {
    std::optional<PlaylistPage> page;
    if (primary_) {
      if (auto p = primary_->playlist(r.playlist_id)) page = std::move(*p);
    }
    if (!page && ensure_live_backend() == LiveState::Ready) {
      if (auto p = live_->live_playlist(r.playlist_id)) page = std::move(*p);
    }
    if (!page) {
      note("playlist " + r.playlist_id + ": unavailable");
      return;
    }
    send(WorkerEvent::Playlist{std::move(page->videos), std::move(page->playlist)});
  }

  // yt-dlp's stream, else the Invidious probe's. When neither gives one, the video's page is
  // told why, in what each of the two met.
  void on(const FetchRequest::Stream& r) {
    std::optional<WorkerEvent::Stream> stream;
    std::optional<BackendError> direct_failure = ytdlp_unavailable_;
    if (primary_) {
      auto p = primary_->resolve_playback(r.video_id);
      if (p && !p->url.empty()) {
        stream = WorkerEvent::Stream{r.video_id, std::move(p->url), std::move(p->quality), p->has_audio};
      } else if (!direct_failure) {
        direct_failure = p ? BackendError{"yt-dlp gave no stream address", BackendFailure::YtDlp} : p.error();
      }
    }
    ProbeMiss miss;
    if (!stream) {
      if (auto probed = probe(r.video_id)) {
        stream = WorkerEvent::Stream{r.video_id, std::move(probed->url), std::move(probed->quality), true};
      } else {
        miss = std::move(probed.error());
      }
    }
    if (!stream) {
      note(std::string(kNoStreamNote));
      fail(WorkerEvent::Failed::Request::Stream, r.video_id, no_stream_failure(direct_failure, miss));
      return;
    }
    note("stream: " + stream->quality + " " + (stream->has_audio ? "video+audio" : "video only") + " [" +
         stream_host(stream->url) + "]");
    send(std::move(*stream));
  }

  // Why a video has no stream: yt-dlp's time limit when it ran out (the wait the user sat
  // through was yt-dlp's), else the network (or the proxy) when no Invidious instance could be
  // reached (yt-dlp, on the same network, is then no better off), else yt-dlp's failure when it
  // ran and failed; the message names what both met.
  static BackendError no_stream_failure(const std::optional<BackendError>& direct, const ProbeMiss& miss) {
    BackendFailure kind = BackendFailure::Other;
    if (direct && direct->kind == BackendFailure::YtDlpTimeLimit) {
      kind = BackendFailure::YtDlpTimeLimit;
    } else if (miss.attempts > 0 && miss.answered == 0) {
      kind = miss.proxy_refused ? BackendFailure::ProxyRefused : BackendFailure::Network;
    } else if (direct && direct->kind == BackendFailure::YtDlp) {
      kind = BackendFailure::YtDlp;
    }
    // The probe's few words first: yt-dlp's line may be long, and the detail shown is cut.
    return BackendError{miss.reason() + "; " + (direct ? direct->message : std::string("no direct stream")), kind};
  }

  ProbeResult probe(std::string_view video_id) {
    if (deps_.probe) return deps_.probe(video_id);
    ProbeOptions options;
    options.origins = deps_.origins.services;
    options.env = deps_.env;
    options.stop = request_end_;
    return probe_proxy_stream(video_id, options);
  }

  vesk::Sender<WorkerEvent> events_;
  FetchWorkerDeps deps_;
  vesk::http::Client http_;
  std::unique_ptr<Backend> primary_;
  LiveState live_state_ = LiveState::NotTried;
  std::unique_ptr<LiveCatalogue> own_live_;  // the lazily built one, when the primary is not live
  LiveCatalogue* live_ = nullptr;            // the live backend in use: own_live_ or the primary
  std::optional<std::stop_token> page_;      // the end of the catalogue request in progress
  std::stop_token left_;                     // set once the page of the request in progress is left
  std::stop_token request_end_;              // the worker's stop or left_
  std::optional<BackendError> live_failure_;  // why the lazy live backend could not be built
  std::optional<BackendError> no_catalogue_;  // why no primary backend could be built
  std::optional<BackendError> ytdlp_unavailable_;  // why yt-dlp could not be used at start
};

BackendResult<std::unique_ptr<Backend>> default_ytdlp_backend(const Origins& origins, std::stop_token stop) {
  YtDlpOptions options;
  options.origins = origins;
  options.stop = std::move(stop);
  auto built = YtDlpBackend::create(std::move(options));
  if (!built) return std::unexpected(built.error());
  return std::unique_ptr<Backend>(std::move(*built));
}

// The worker's stop token reaches the backend's queries, so a stop ends one in progress.
BackendResult<std::unique_ptr<LiveCatalogue>> default_live_catalogue(const Origins& origins,
                                                                     std::stop_token stop) {
  auto built = live_backend_new(NullBotguard{}, origins, nullptr, std::move(stop));
  if (!built) return std::unexpected(built.error());
  return std::unique_ptr<LiveCatalogue>(std::move(*built));
}

}  // namespace

const std::array<std::string_view, 6>& popular_topics() { return kPopularTopics; }

std::string stream_host(std::string_view url) {
  url = url.substr(0, url.find('?'));
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return "stream";
  url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find('/')));
}

void run_fetch_worker(vesk::Sender<WorkerEvent> events, vesk::Receiver<FetchRequest> requests, FetchWorkerDeps deps) {
  if (!deps.make_ytdlp) deps.make_ytdlp = default_ytdlp_backend;
  if (!deps.make_live) {
    deps.make_live = [stop = deps.stop](const Origins& origins) { return default_live_catalogue(origins, stop); };
  }
  const std::stop_token stop = deps.stop;
  FetchWorker worker(std::move(events), std::move(deps));
  if (stop.stop_requested()) return;
  worker.start();
  while (!stop.stop_requested()) {
    // What the user waits for goes first: a video's stream, ahead of its page's other requests
    // (details, channel, comments) asked before it, and of requests of other pages.
    if (auto stream = requests.try_recv_first(is_stream)) {
      worker.handle(std::move(*stream));
      continue;
    }
    auto request = requests.recv_timeout(kIdleStopCheck);
    if (!request) {
      if (request.error() == vesk::RecvTimeoutError::Disconnected) return;
      continue;
    }
    worker.handle(std::move(*request));
  }
}

}  // namespace orba
