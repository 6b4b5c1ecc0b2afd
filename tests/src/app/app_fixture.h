#pragma once
// A test world for OrbaApp: manual clocks, a synthesized media engine, a fetch worker whose
// queue ends the test holds (so requests can be read and events sent without a thread doing
// anything), and a device-sync handle whose other ends the test holds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "src/app/app.h"
#include "vesk/core/channel.h"
#include "vesk/core/clock.h"
#include "vesk/ui/context.h"

namespace orba_test {

// The fetch worker's ends, handed over by the worker's body; the body then waits for the stop
// token and returns.
class WorkerProbe {
 public:
  orba::FetchWorkerBody body();

  // Waits (up to five seconds) for the body to have run.
  bool wait_started();
  // Every request queued so far, in order.
  std::vector<orba::FetchRequest> take_requests();
  // Closes the request queue as a worker that ended would.
  void close_requests();
  // Queues an event for the application (never blocks; false when the queue is full or closed).
  bool send(orba::WorkerEvent event);
  int bodies_started() const { return started_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<vesk::Receiver<orba::FetchRequest>> requests_;
  std::optional<vesk::Sender<orba::WorkerEvent>> events_;
  std::atomic<int> started_{0};
};

// The worker's side of a device-sync handle.
struct SyncLink {
  std::optional<vesk::Sender<orba::SyncEvent>> events;
  std::optional<vesk::Receiver<orba::SyncCommand>> commands;
};
// A handle with a "worker" that the test plays through `link`.
orba::DeviceSyncHandle linked_sync_handle(SyncLink& link);

struct World {
  vesk::ManualClock clock;
  std::atomic<std::uint64_t> now_ms{1'700'000'000'000};
  WorkerProbe probe;
  std::string owner = "user:test-owner";
  // What `start_device_sync` answers in the live application (the unavailable handle when empty).
  std::function<orba::DeviceSyncHandle()> start_sync;

  // Services over this world; the world must outlive every application built from them.
  orba::AppServices services();
  // OrbaApp::create with an in-memory history store.
  orba::OrbaApp offline();
  orba::OrbaApp live();
  // The offline application with this model (and a fresh in-memory history store).
  orba::OrbaApp offline_with(orba::AppModel model);

  vesk_ui::Instant instant() const;
};

// One frame: sync then take_structure_dirty; answers what take_structure_dirty answered.
bool frame(orba::OrbaApp& app, automerge::AutoCommit* document);

// A small catalogue: channels "ch_a" (handle "@alpha", avatar, subscribers) and "ch_b" (handle
// "@beta"), videos "v1".."v4" (v1, v2 on ch_a; v3, v4 on ch_b), each 600 s long (the
// synthesized engine's length), category "Music" for v1..v3.
orba::AppModel small_model();
orba::Video make_video(std::string id, std::string channel_id, std::uint32_t duration = 600);

}  // namespace orba_test
