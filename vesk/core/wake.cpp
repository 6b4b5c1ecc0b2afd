#include "vesk/core/wake.h"

#include <atomic>
#include <mutex>

namespace vesk {

// The wake-up runs under `mutex`, so `close` (which takes it) waits for a running one and no
// later one starts: nothing wakes a loop that has shut down.
struct WakeHandle::Shared {
  std::atomic<bool> open{true};
  std::atomic<std::uint64_t> wakes{0};
  std::mutex mutex;
  std::function<void()> waker;
};

WakeHandle::WakeHandle() : shared_(std::make_shared<Shared>()) {}

WakeHandle WakeHandle::refusing() {
  WakeHandle h;
  h.close();
  return h;
}

bool WakeHandle::authorize_publication() const {
  if (!shared_->open.load(std::memory_order_acquire)) return false;
  shared_->wakes.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void WakeHandle::wake() const {
  std::lock_guard lock(shared_->mutex);
  if (shared_->waker && shared_->open.load(std::memory_order_relaxed)) shared_->waker();
}

void WakeHandle::set_waker(std::function<void()> waker) {
  std::lock_guard lock(shared_->mutex);
  shared_->waker = std::move(waker);
}

void WakeHandle::close() {
  std::function<void()> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->open.store(false, std::memory_order_release);
    dropped.swap(shared_->waker);
  }
}

bool WakeHandle::is_open() const noexcept { return shared_->open.load(std::memory_order_acquire); }

std::uint64_t WakeHandle::wakes() const noexcept { return shared_->wakes.load(std::memory_order_relaxed); }

}  // namespace vesk
