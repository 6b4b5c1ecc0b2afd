#pragma once
// A `vesk::Sleeper` whose time moves only when the test says so: a wait ends once the test has
// moved the time past it (or its token ends it first). For a time limit that is long in the
// program and must pass at a moment the test chooses.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "vesk/net/runtime.h"

namespace orba_test {

class ManualSleeper final : public vesk::Sleeper {
 public:
  bool sleep_for(std::chrono::milliseconds d, std::stop_token stop) const override {
    std::unique_lock lock(mutex_);
    const auto until = now_ + d;
    ++waiting_;
    moved_.notify_all();
    const bool reached = moved_.wait(lock, stop, [&] { return now_ >= until; });
    --waiting_;
    moved_.notify_all();
    return reached;
  }

  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    now_ += d;
    moved_.notify_all();
  }

  // Waits (at most `bound`) until exactly `n` waits are in progress.
  bool waiting(int n, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return moved_.wait_for(lock, bound, [&] { return waiting_ == n; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any moved_;
  std::chrono::milliseconds now_{0};
  mutable int waiting_ = 0;
};

}  // namespace orba_test
