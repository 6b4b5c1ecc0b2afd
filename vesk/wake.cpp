/*
 * Gives every copy of a handle one shared state: an open flag, a count of authorised publications,
 * and the loop's wake-up behind a mutex. Publishing checks the flag, counts, then calls a copy of
 * the wake-up; closing clears the flag and drops the wake-up.
 */
#include "vesk/wake.h"

#include <atomic>
#include <mutex>

namespace vesk {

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
  // The wake-up is copied under the lock and called after it is released, so a wake-up that calls
  // set_waker or close does not block on the same non-recursive mutex.
  std::function<void()> waker;
  {
    std::lock_guard lock(shared_->mutex);
    waker = shared_->waker;
  }
  if (waker) waker();
  return true;
}

void WakeHandle::set_waker(std::function<void()> waker) {
  std::lock_guard lock(shared_->mutex);
  shared_->waker = std::move(waker);
}

void WakeHandle::close() {
  shared_->open.store(false, std::memory_order_release);
  std::lock_guard lock(shared_->mutex);
  shared_->waker = nullptr;
}

bool WakeHandle::is_open() const noexcept { return shared_->open.load(std::memory_order_acquire); }

std::uint64_t WakeHandle::wakes() const noexcept { return shared_->wakes.load(std::memory_order_relaxed); }

}  // namespace vesk
