/*
 * Builds the test world for OrbaApp: services with an in-memory history, a synthesized media
 * engine, a manual clock and a fixed owner, plus a fetch-worker body that parks its channel ends
 * in a WorkerProbe and a sync handle whose worker ends go into a SyncLink. The worker body stores
 * its ends under the probe's mutex and then notifies the condition variable. Every probe method
 * first waits for that, up to five seconds, so a test can call it right after the application
 * starts its worker. The other helpers run one frame and build a small catalogue.
 */
#include "tests/src/app/app_fixture.h"

#include <utility>

namespace orba_test {

using namespace std::chrono_literals;

orba::FetchWorkerBody WorkerProbe::body() {
  // Runs on the worker thread. The ends are stored and the counter is bumped under the lock before
  // notifying, so a woken wait_started always sees requests_ set.
  return [this](vesk::Receiver<orba::FetchRequest> requests, vesk::Sender<orba::WorkerEvent> events,
                std::stop_token stop) {
    {
      std::lock_guard lock(mutex_);
      requests_.emplace(std::move(requests));
      events_.emplace(std::move(events));
      ++started_;
    }
    cv_.notify_all();
    // A private mutex and a predicate that is never true mean the wait ends only when stop is
    // requested, so the body returns exactly when the application stops its worker.
    std::mutex m;
    std::condition_variable_any wait;
    std::unique_lock lock(m);
    wait.wait(lock, stop, [] { return false; });
  };
}

bool WorkerProbe::wait_started() {
  std::unique_lock lock(mutex_);
  // False on timeout; the methods below then return an empty list, do nothing, or answer false.
  return cv_.wait_for(lock, 5s, [&] { return requests_.has_value(); });
}

std::vector<orba::FetchRequest> WorkerProbe::take_requests() {
  std::vector<orba::FetchRequest> out;
  if (!wait_started()) return out;
  std::lock_guard lock(mutex_);
  while (auto r = requests_->try_recv()) out.push_back(std::move(*r));
  return out;
}

void WorkerProbe::close_requests() {
  if (!wait_started()) return;
  std::lock_guard lock(mutex_);
  requests_->close();
}

bool WorkerProbe::send(orba::WorkerEvent event) {
  if (!wait_started()) return false;
  std::lock_guard lock(mutex_);
  return events_->try_send(std::move(event)).has_value();
}

orba::DeviceSyncHandle linked_sync_handle(SyncLink& link) {
  auto [event_tx, event_rx] = vesk::unbounded<orba::SyncEvent>();
  // Events are unbounded, so a test can push any number through link.events without blocking;
  // commands are capped at kSyncCommandCapacity.
  auto [command_tx, command_rx] = vesk::bounded<orba::SyncCommand>(orba::kSyncCommandCapacity);
  link.events.emplace(std::move(event_tx));
  link.commands.emplace(std::move(command_rx));
  orba::SyncStatus status{"Ready to sync.", {}, std::nullopt, orba::SyncStatusKind::Ready};
  return orba::DeviceSyncHandle(std::move(event_rx), std::move(command_tx), std::move(status));
}

orba::AppServices World::services() {
  orba::AppServices s = orba::default_app_services();
  s.owner_id = [this] { return owner; };
  s.open_history = [](std::string_view) { return orba::new_history_doc(); };
  s.media_engine = [this] { return vesk::media::MediaEngine::new_synthesized(clock); };
  s.unix_ms = [this] { return now_ms.load(); };
  s.clock = &clock;
  s.fetch_worker = probe.body();
  // start_sync is read when the service is called, not when services() runs, so a test may set it
  // later.
  s.start_device_sync = [this] { return start_sync ? start_sync() : orba::unavailable_device_sync(); };
  // Every image fetch answers with no bytes.
  s.image_fetch = [] {
    return vesk::ImageFetch([](const std::string&, std::stop_token) { return std::optional<vesk::ImageBytes>(); });
  };
  return s;
}

orba::OrbaApp World::offline() { return orba::OrbaApp::create(services()); }
orba::OrbaApp World::live() { return orba::launch_live_app(offline()); }
orba::OrbaApp World::offline_with(orba::AppModel model) { return orba::with_model(offline(), std::move(model)); }

vesk_ui::Instant World::instant() const {
  // Treats the clock's count as nanoseconds: 1'500'000'000 splits into 1 second and 500'000'000
  // nanoseconds.
  const auto ns = clock.now().time_since_epoch().count();
  return {ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

bool frame(orba::OrbaApp& app, automerge::AutoCommit* document) {
  vesk_ui::State state;
  // A fresh State and a context with no wake set, so each call is a separate frame over the given
  // document.
  vesk_ui::SyncCtx ctx{{}, 0, document, nullptr};
  app.sync(state, ctx);
  return app.take_structure_dirty();
}

orba::Video make_video(std::string id, std::string channel_id, std::uint32_t duration) {
  orba::Video v;
  // id and channel_id are copied into the title, seed and name fields before they are moved, so
  // these lines must stay in this order.
  v.title = "Title of " + id;
  v.seed = id;
  v.id = std::move(id);
  v.channel_name = "Name of " + channel_id;
  v.channel_seed = channel_id;
  v.channel_id = std::move(channel_id);
  v.duration = duration;
  v.category = "Music";
  return v;
}

orba::AppModel small_model() {
  orba::AppModel m = orba::initial_model();
  m.owner_id = "user:test-owner";
  orba::Channel a;
  a.id = "ch_a";
  a.name = "Name of ch_a";
  a.handle = "@alpha";
  a.subscribers = 1200;
  a.avatar_url = "https://img.example/a.jpg";
  orba::Channel b;
  b.id = "ch_b";
  b.name = "Name of ch_b";
  b.handle = "@beta";
  m.channels = {a, b};
  m.videos = {make_video("v1", "ch_a"), make_video("v2", "ch_a"), make_video("v3", "ch_b"), make_video("v4", "ch_b")};
  // Makes v4 the only video whose category is not "Music".
  m.videos[3].category = "Travel";
  return m;
}

}  // namespace orba_test
