// The fetch worker's queues: starting the worker, submitting requests, draining its events.
#include "src/fetch/channel.h"

#include <utility>

#include "src/fetch/worker.h"
#include "vesk/core/log.h"

namespace orba {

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

void FetchChannel::begin_shutdown() noexcept {
  stop.request_stop();
  requests.reset();  // the worker's receive sees the queue closed
  events.close();    // a worker blocked on a full event queue wakes and sees it closed
}

FetchChannel::~FetchChannel() {
  begin_shutdown();
  if (thread) thread->join_for(join_bound);
}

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
  auto ends = std::make_shared<WorkerEnds>(WorkerEnds{std::move(request_rx), std::move(event_tx)});
  auto started = spawn(std::string(kFetchThreadName), [body, ends, stop = channel->stop.get_token()]() mutable {
    auto mine = std::move(ends);  // the ends live exactly as long as the body runs
    body(std::move(mine->requests), std::move(mine->events), stop);
  });
  if (started) {
    channel->thread.emplace(std::move(*started));
  } else {
    vesk::log("orba::api")->error("failed to spawn the orba-fetch worker thread: {}", started.error());
  }
  return channel;
}

// ---- The session ---------------------------------------------------------------------------

std::optional<FetchRequest> FetchSession::submit(FetchRequest request, const FetchWorkerBody& body,
                                                 const ThreadSpawner& spawn) {
  if (!channel_) channel_ = spawn_fetch_worker(body, spawn);
  if (!channel_->requests) return request;
  auto sent = channel_->requests->try_send(std::move(request));
  if (sent) return std::nullopt;
  return std::move(sent.error().value);
}

bool FetchSession::drain(const vesk::Clock& clock, const std::function<bool(WorkerEvent&)>& apply) {
  if (!channel_) return false;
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

void FetchSession::hold_answers(const vesk::Clock& clock) { held_until_ = clock.now() + kTryAgainShownFor; }

void FetchSession::begin_shutdown() noexcept {
  if (channel_) channel_->begin_shutdown();
}

}  // namespace orba
