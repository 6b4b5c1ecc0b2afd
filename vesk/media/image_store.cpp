#include "vesk/media/image_store.h"

#include <malloc.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "vesk/media/image_decode.h"
#include "vesk/core/log.h"

namespace vesk {
namespace {

// After a body from this size on, freed memory is handed back to the system (see `work`);
// ordinary thumbnails are a few tens of kilobytes.
constexpr std::size_t kLargeBody = std::size_t{1} << 20;

}  // namespace

struct ImageStore::State {
  struct Entry {
    ImageStatus status = ImageStatus::Pending;
    Image image;
    std::size_t bytes = 0;
    Clock::time_point failed_at{};
    std::list<std::string>::iterator lru;  // ready entries only
  };

  ImageFetch fetch;
  ImageStoreOptions options;
  WakeHandle wake;
  std::stop_source stop;

  mutable std::mutex mutex;
  std::condition_variable work_cv;  // a queued address, or stopping
  std::condition_variable idle_cv;  // a fetch finished
  std::condition_variable exit_cv;  // a worker ended
  std::unordered_map<std::string, Entry> entries;
  std::list<std::string> lru;  // ready addresses, most recently used first
  std::deque<std::string> queue;
  std::size_t pending = 0;
  std::size_t cached = 0;
  std::size_t running = 0;
  bool stopping = false;
  std::vector<std::thread> threads;

  // Keeps the decoded pictures within the budget, dropping the least recently used.
  void evict_over_budget() {
    while (cached > options.cache_bytes && lru.size() > 1) {
      const std::string victim = lru.back();
      lru.pop_back();
      auto it = entries.find(victim);
      cached -= it->second.bytes;
      entries.erase(it);
    }
  }

  void finish(const std::string& address, std::expected<Image, std::string> result) {
    {
      std::lock_guard lock(mutex);
      auto it = entries.find(address);
      if (it != entries.end()) {
        Entry& e = it->second;
        if (result) {
          e.status = ImageStatus::Ready;
          e.image = std::move(*result);
          e.bytes = static_cast<std::size_t>(e.image.width()) * e.image.height() * 4;
          lru.push_front(address);
          e.lru = lru.begin();
          cached += e.bytes;
          evict_over_budget();
        } else {
          e.status = ImageStatus::Failed;
          e.failed_at = options.clock->now();
        }
      }
    }
    if (!result) vesk::log("vesk::image_store")->debug("image failed reason={}", result.error());
    // The picture is stored: a loop woken now finds it. Only then is it no longer pending, so
    // that once the store is idle no wake-up of its is still on its way.
    if (wake.authorize_publication()) wake.wake();
    {
      std::lock_guard lock(mutex);
      --pending;
    }
    idle_cv.notify_all();
  }

  // The picture at `address`, fetched and decoded. Its body is gone on return; `body_size` is
  // how large it was (0 when the fetch failed).
  std::expected<Image, std::string> load(const std::string& address, std::size_t* body_size) {
    std::optional<ImageBody> body;
    try {
      body = fetch(address, stop.get_token());
    } catch (...) {
      body.reset();
    }
    *body_size = body ? body->size() : 0;
    if (!body || stop.stop_requested()) return std::unexpected("fetch failed");
    try {
      return decode_image(body->bytes(), options.max_side, options.max_pixels);
    } catch (const std::exception& e) {
      return std::unexpected(std::string("decoding failed: ") + e.what());
    }
  }

  void work() {
    for (;;) {
      std::string address;
      {
        std::unique_lock lock(mutex);
        work_cv.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) break;
        address = std::move(queue.front());
        queue.pop_front();
      }
      std::size_t body_size = 0;
      std::expected<Image, std::string> image = load(address, &body_size);
      if (stop.stop_requested()) break;
      // The decoder's scratch for a large picture (and a body that a fetch handed over as bytes
      // of its own rather than in its pages) was freed in this thread's allocation arena, where
      // glibc keeps such blocks resident once its threshold for separate mappings has grown past
      // them: each of the store's threads would keep megabytes for the rest of the run.
      // malloc_trim hands the free pages of every arena back.
      if (body_size >= kLargeBody) ::malloc_trim(0);
      finish(address, std::move(image));
    }
    std::lock_guard lock(mutex);
    --running;
    exit_cv.notify_all();
  }

  // Called with the lock held.
  void start_threads(const std::shared_ptr<State>& self) {
    while (threads.size() < std::max<std::size_t>(1, options.threads)) {
      ++running;
      threads.emplace_back([self] { self->work(); });
    }
  }
};

ImageStore::ImageStore(ImageFetch fetch, ImageStoreOptions options) : state_(std::make_shared<State>()) {
  state_->fetch = std::move(fetch);
  state_->options = options;
  if (!state_->options.clock) state_->options.clock = &system_clock();
}

ImageStore::~ImageStore() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.stop.request_stop();
  s.work_cv.notify_all();
  std::unique_lock lock(s.mutex);
  const bool ended = s.exit_cv.wait_for(lock, s.options.stop_limit, [&] { return s.running == 0; });
  lock.unlock();
  for (std::thread& t : s.threads) {
    if (ended) {
      t.join();
    } else {
      t.detach();  // it keeps the state alive and ends when its fetch returns
    }
  }
  if (!ended)
    vesk::log("vesk::image_store")->warn("image fetches did not stop within {} ms", s.options.stop_limit.count());
}

ImageLookup ImageStore::get(std::string_view address) {
  if (address.empty()) return {ImageStatus::Failed, {}};
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  const std::string key(address);
  if (auto it = s.entries.find(key); it != s.entries.end()) {
    State::Entry& e = it->second;
    switch (e.status) {
      case ImageStatus::Ready:
        s.lru.splice(s.lru.begin(), s.lru, e.lru);
        return {ImageStatus::Ready, e.image};
      case ImageStatus::Pending:
        return {ImageStatus::Pending, {}};
      case ImageStatus::Failed:
        if (s.options.clock->now() - e.failed_at < s.options.failure_lifetime) return {ImageStatus::Failed, {}};
        s.entries.erase(it);  // expired: fetched again below
        break;
    }
  }
  s.entries.emplace(key, State::Entry{});
  s.queue.push_back(key);
  ++s.pending;
  s.start_threads(state_);
  lock.unlock();
  s.work_cv.notify_one();
  return {ImageStatus::Pending, {}};
}

std::size_t ImageStore::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending;
}

bool ImageStore::block_until_idle(std::chrono::milliseconds limit) {
  State& s = *state_;
  const Clock& clock = *s.options.clock;
  const auto deadline = clock.now() + limit;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.pending == 0) return true;
    const auto now = clock.now();
    if (now >= deadline) return false;
    s.idle_cv.wait_for(lock, std::min<Clock::duration>(deadline - now, clock.max_wait_slice()));
  }
}

WakeHandle ImageStore::wake_handle() const { return state_->wake; }

std::size_t ImageStore::cached_bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->cached;
}

}  // namespace vesk
