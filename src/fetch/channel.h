#pragma once
// The interface thread's side of the "orba-fetch" worker: the worker's body and how a thread is
// started for it, the two queues and the thread (`FetchChannel`), and `FetchSession`, which an
// application holds: it starts the worker at the first request, hands requests over without
// blocking, ends the requests of a page the user leaves and asks for them again when the page
// is shown again, holds the answers back just after "Try again", and drains a bounded number
// of events per frame.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/backend/origins.h"
#include "src/model/messages.h"
#include "src/model/route.h"
#include "vesk/core/channel.h"
#include "vesk/core/clock.h"
#include "vesk/core/seeded_hash.h"
#include "vesk/core/worker_thread.h"

namespace orba {

inline constexpr std::string_view kFetchThreadName = "orba-fetch";
// The queue capacities are the worker's (kFetchRequestCapacity, kWorkerEventCapacity).
// Events applied per drain; the rest wait for the next frame.
inline constexpr std::size_t kEventsPerDrain = 32;
// How long the loading state stays after "Try again" before any answer may replace it: an
// answer that came back at once would otherwise leave the page as it was, as if nothing had
// been tried.
inline constexpr std::chrono::milliseconds kTryAgainShownFor{600};
// How long dropping the application waits for the fetch worker before leaving it detached.
inline constexpr std::chrono::milliseconds kFetchJoinBound{2'000};

// The body of "orba-fetch": answers requests until the request queue closes or `stop` is set.
using FetchWorkerBody =
    std::function<void(vesk::Receiver<FetchRequest> requests, vesk::Sender<WorkerEvent> events, std::stop_token stop)>;
// The real worker (the catalogue backends and the enrichment services) on these origins.
FetchWorkerBody fetch_worker_for(Origins origins);
// Starts a named thread; the error is the system's text.
using ThreadSpawner =
    std::function<std::expected<vesk::WorkerThread, std::string>(std::string name, std::function<void()> body)>;

// The interface thread's ends of the worker's queues, and the worker itself. Dropping it ends
// the worker in order: the stop token is set, both queues are closed (a worker blocked on a
// full event queue wakes), and the thread is joined within `join_bound`; a worker still busy
// then is detached and noted in the process-wide flag.
class FetchChannel {
 public:
  FetchChannel(vesk::Sender<FetchRequest> requests, vesk::Receiver<WorkerEvent> events);
  FetchChannel(const FetchChannel&) = delete;
  FetchChannel& operator=(const FetchChannel&) = delete;
  ~FetchChannel();

  // Sets the stop token and closes both queues; the join waits for the destructor.
  void begin_shutdown() noexcept;

  std::optional<vesk::Sender<FetchRequest>> requests;  // absent once shut down
  vesk::Receiver<WorkerEvent> events;
  std::stop_source stop;
  std::optional<vesk::WorkerThread> thread;  // absent when the thread could not start
  std::chrono::milliseconds join_bound = kFetchJoinBound;
};

// Creates both queues and starts "orba-fetch" running `body`. When the thread cannot start,
// logs ERROR "failed to spawn the orba-fetch worker thread: {}" on "orba::api" and still
// returns the ends: the request queue is then closed, so every submission is refused.
std::unique_ptr<FetchChannel> spawn_fetch_worker(const FetchWorkerBody& body, const ThreadSpawner& spawn);

// Stopped requests kept for pages not in view, at most; the oldest goes first, but never the
// home feed's (Home, shown again, would wait for it for ever).
inline constexpr std::size_t kStoppedKept = 32;

// The page a request is for: the route that shows its answer (a video's details, enrichment
// and stream are for its Watch page; the home feed is for Home).
Route page_of(const FetchRequest& request);
// The page a route shows, as requests serve it: Trending shows Home's feed.
Route page_shown(const Route& route);

// One application's use of the worker: no thread until the first request.
//
// Each request carries the `left` token of the page in view when it was asked (for that page,
// or for what it shows: the channels of its videos). When the user moves to another page, the
// token is set: the worker ends those requests at their next wait (or skips them) and answers
// each `Stopped`, so that nothing the user left holds what the user asks now. A stopped
// request is kept here until the page it is for is shown again, and then asked again.
class FetchSession {
 public:
  // Hands a request to the worker without blocking, starting it first when needed. A full or
  // closed queue gives the request back: the caller tells the user it was dropped.
  std::optional<FetchRequest> submit(FetchRequest request, const FetchWorkerBody& body, const ThreadSpawner& spawn);
  // Follows the route in view. When it shows another page than before, the requests of the
  // page left are ended, and the stopped requests of the page now shown are handed back to be
  // asked again.
  std::vector<FetchRequest> follow_page(const Route& route);
  // Keeps a request the worker stopped until its page is shown again; hands it back at once
  // when that page is in view (the user came back before the worker stopped it). When
  // `kStoppedKept` are kept, the oldest other than the home feed's makes room.
  std::optional<FetchRequest> keep_stopped(FetchRequest request);
  // Hands at most `kEventsPerDrain` waiting events to `apply`, none while the answers are held
  // (see `hold_answers`); true when any of them changed something.
  bool drain(const vesk::Clock& clock, const std::function<bool(WorkerEvent&)>& apply);
  // Holds the answers back for `kTryAgainShownFor` from now.
  void hold_answers(const vesk::Clock& clock);
  // Until when the answers are held, if they are.
  const std::optional<vesk::Clock::time_point>& held_until() const noexcept { return held_until_; }
  // The channels whose details were asked for in this run: kept for the whole run, whatever
  // becomes of the request, so that a channel is asked for once.
  void mark_channel_asked(std::string_view channel_id) { asked_channels_.emplace(channel_id); }
  // A channel whose request was stopped before its answer may be asked for again, by whichever
  // page next shows it.
  void forget_channel_asked(std::string_view channel_id) {
    if (const auto at = asked_channels_.find(channel_id); at != asked_channels_.end()) asked_channels_.erase(at);
  }
  const vesk::SeededStringSet& asked_channels() const noexcept { return asked_channels_; }
  bool started() const noexcept { return channel_ != nullptr; }
  FetchChannel* channel() noexcept { return channel_.get(); }
  // Tells a started worker to stop; the join waits for the channel's end.
  void begin_shutdown() noexcept;

 private:
  std::unique_ptr<FetchChannel> channel_;
  std::optional<vesk::Clock::time_point> held_until_;
  vesk::SeededStringSet asked_channels_;
  std::optional<Route> page_;          // the page in view, as `page_shown` gives it
  std::stop_source page_left_;         // set when the user leaves it
  std::vector<FetchRequest> stopped_;  // of pages not in view, oldest first
};

}  // namespace orba
