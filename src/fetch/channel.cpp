// The fetch worker's queues: starting the worker, submitting requests, draining its events.
#include "src/fetch/channel.h"

#include <algorithm>
#include <utility>

#include "src/fetch/worker.h"
#include "vesk/core/log.h"

namespace orba {

// The lambda keeps its own copy of the origins, and each run of the body builds fresh worker deps
// around the stop token it is given; the worker takes the event end before the request end, the
// reverse of the body's order.
FetchWorkerBody fetch_worker_for(Origins origins) {
  return [origins = std::move(origins)](vesk::Receiver<FetchRequest> requests, vesk::Sender<WorkerEvent> events,
                                        std::stop_token stop) {
    FetchWorkerDeps deps;
    deps.origins = origins;
    deps.stop = std::move(stop);
    run_fetch_worker(std::move(events), std::move(requests), std::move(deps));
  };
}

// ---- The channel ---------------------------------------------------------------------------

FetchChannel::FetchChannel(vesk::Sender<FetchRequest> requests_end, vesk::Receiver<WorkerEvent> events_end)
    : requests(std::move(requests_end)), events(std::move(events_end)) {}

// The stop token is set before the queues close, so a worker that wakes on a closed queue already
// sees it was asked to stop.
void FetchChannel::begin_shutdown() noexcept {
  stop.request_stop();
  requests.reset();  // the worker's receive sees the queue closed
  events.close();    // a worker blocked on a full event queue wakes and sees it closed
}

// With no thread (the spawn failed) there is nothing to join; otherwise the join waits at most
// `join_bound`.
FetchChannel::~FetchChannel() {
  begin_shutdown();
  if (thread) thread->join_for(join_bound);
}

// Both queues are bounded, so neither side can grow without limit; submission and draining stay
// non-blocking on the interface side.
std::unique_ptr<FetchChannel> spawn_fetch_worker(const FetchWorkerBody& body, const ThreadSpawner& spawn) {
  auto [request_tx, request_rx] = vesk::bounded<FetchRequest>(kFetchRequestCapacity);
  auto [event_tx, event_rx] = vesk::bounded<WorkerEvent>(kWorkerEventCapacity);
  auto channel = std::make_unique<FetchChannel>(std::move(request_tx), std::move(event_rx));

  // The worker's ends travel inside the thread's body; when the thread cannot start, the body
  // is dropped with them and the request queue is closed.
  struct WorkerEnds {
    vesk::Receiver<FetchRequest> requests;
    vesk::Sender<WorkerEvent> events;
  };
  // The ends are held through a shared pointer so that the body, which `std::function` must be
  // able to copy, can carry ends that are only moved.
  auto ends = std::make_shared<WorkerEnds>(WorkerEnds{std::move(request_rx), std::move(event_tx)});
  auto started = spawn(std::string(kFetchThreadName), [body, ends, stop = channel->stop.get_token()]() mutable {
    auto mine = std::move(ends);  // the ends live exactly as long as the body runs
    body(std::move(mine->requests), std::move(mine->events), stop);
  });
  // On failure the body, and with it the worker's request receiver, is destroyed, so the channel's
  // sender sees a closed queue and `submit` hands each request back.
  if (started) {
    channel->thread.emplace(std::move(*started));
  } else {
    vesk::log("orba::api")->error("failed to spawn the orba-fetch worker thread: {}", started.error());
  }
  return channel;
}

// ---- Pages ---------------------------------------------------------------------------------

Route page_of(const FetchRequest& request) {
  // Every alternative of the request needs an overload here or `std::visit` does not compile;
  // Enrich, VideoPage and Stream all map to the same Watch route, so they belong to one page.
  struct Page {
    Route operator()(const FetchRequest::Enrich& r) const { return Route::Watch{r.video_id}; }
    Route operator()(const FetchRequest::Search& r) const { return Route::Search{r.query}; }
    Route operator()(const FetchRequest::HomeFeed&) const { return Route::Home{}; }
    Route operator()(const FetchRequest::VideoPage& r) const { return Route::Watch{r.video_id}; }
    Route operator()(const FetchRequest::ChannelDetails& r) const { return Route::Channel{r.channel_id}; }
    Route operator()(const FetchRequest::Playlist& r) const { return Route::Playlist{r.playlist_id}; }
    Route operator()(const FetchRequest::Stream& r) const { return Route::Watch{r.video_id}; }
  };
  return std::visit(Page{}, request.value);
}

// Because Trending maps to Home, moving between the two is not a page change for `follow_page`,
// and the home feed's requests are not stopped.
Route page_shown(const Route& route) {
  if (route.get_if<Route::Trending>()) return Route::Home{};
  return route;
}

// ---- The session ---------------------------------------------------------------------------

std::optional<FetchRequest> FetchSession::submit(FetchRequest request, const FetchWorkerBody& body,
                                                 const ThreadSpawner& spawn) {
  if (!channel_) channel_ = spawn_fetch_worker(body, spawn);
  // Before the first `follow_page` no page is known, and the request keeps whatever `left` token
  // it came with.
  if (page_) request.left = page_left_.get_token();
  // After shutdown the sender is gone; the request is handed back like a dropped one.
  if (!channel_->requests) return request;
  // A failed `try_send` carries the request back in its error, so nothing is lost.
  auto sent = channel_->requests->try_send(std::move(request));
  if (sent) return std::nullopt;
  return std::move(sent.error().value);
}

bool FetchSession::drain(const vesk::Clock& clock, const std::function<bool(WorkerEvent&)>& apply) {
  if (!channel_) return false;
  // While held, no event is taken: they stay queued and are applied once the clock passes the
  // hold, which is then cleared.
  if (held_until_) {
    if (clock.now() < *held_until_) return false;
    held_until_.reset();
  }
  bool changed = false;
  for (std::size_t taken = 0; taken < kEventsPerDrain; ++taken) {
    auto event = channel_->events.try_recv();
    if (!event) break;
    changed |= apply(*event);
  }
  return changed;
}

// Example: with Search{"cats"} and HomeFeed kept and the route now Trending, the page becomes
// Home, HomeFeed is handed back and the search stays kept.
std::vector<FetchRequest> FetchSession::follow_page(const Route& route) {
  Route shown = page_shown(route);
  if (page_ == shown) return {};
  (void)page_left_.request_stop();  // what the page left still asks for ends at its next wait
  // A stop source once set cannot be cleared, so later requests get a fresh one for the new page.
  page_left_ = std::stop_source{};
  page_ = std::move(shown);
  std::vector<FetchRequest> again;
  std::vector<FetchRequest> kept;
  for (FetchRequest& r : stopped_) (page_of(r) == *page_ ? again : kept).push_back(std::move(r));
  stopped_ = std::move(kept);
  return again;
}

std::optional<FetchRequest> FetchSession::keep_stopped(FetchRequest request) {
  // The page is already in view again, so the request goes straight back to be resubmitted rather
  // than waiting for another page change.
  if (page_ && page_of(request) == *page_) return request;
  // An equal request already kept is not stored twice.
  if (std::ranges::find(stopped_, request) != stopped_.end()) return std::nullopt;
  // When full, the first non-home-feed request goes; if all kept are home feeds, the oldest goes.
  if (stopped_.size() == kStoppedKept) {
    const auto oldest = std::ranges::find_if(
        stopped_, [](const FetchRequest& r) { return !std::holds_alternative<FetchRequest::HomeFeed>(r.value); });
    stopped_.erase(oldest == stopped_.end() ? stopped_.begin() : oldest);
  }
  stopped_.push_back(std::move(request));
  return std::nullopt;
}

void FetchSession::hold_answers(const vesk::Clock& clock) { held_until_ = clock.now() + kTryAgainShownFor; }

void FetchSession::begin_shutdown() noexcept {
  if (channel_) channel_->begin_shutdown();
}

}  // namespace orba
