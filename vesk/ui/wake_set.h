#pragma once
// The wake handles a window loop has adopted: each one wakes the loop when a text is published
// through it (from any thread), and all are closed when the loop ends, so later publications
// are refused instead of landing in a window that will never read them.

#include <functional>
#include <mutex>
#include <vector>

#include "vesk/core/wake.h"

namespace vesk_ui {

class WakeSet {
 public:
  // `waker` is called from the publishing thread; it must be thread-safe.
  explicit WakeSet(std::function<void()> waker) : waker_(std::move(waker)) {}
  WakeSet(const WakeSet&) = delete;
  WakeSet& operator=(const WakeSet&) = delete;

  // Installs the waker on `handle` once. A closed set closes the handle at once.
  void adopt(const vesk::WakeHandle& handle);
  // Closes every adopted handle. When it returns, the waker runs nowhere and never will.
  void close_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::function<void()> waker_;
  std::vector<vesk::WakeHandle> handles_;
  bool closed_ = false;
};

}  // namespace vesk_ui
