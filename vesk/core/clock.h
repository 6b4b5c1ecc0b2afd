#pragma once
// Injectable monotonic time. Code whose behaviour depends on time takes a `const Clock&`;
// tests hand in a ManualClock and advance it instead of sleeping.

#include <atomic>
#include <chrono>

namespace vesk {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const noexcept = 0;
  // The longest real time a waiter may block before looking at `now()` again. A manual
  // clock answers a short slice so that advancing it wakes waiters promptly.
  virtual duration max_wait_slice() const noexcept { return duration::max(); }
};

class SystemClock final : public Clock {
 public:
  time_point now() const noexcept override { return std::chrono::steady_clock::now(); }
};

// The process-wide real clock.
const Clock& system_clock() noexcept;

// A clock that moves only when told to. Thread-safe.
class ManualClock final : public Clock {
 public:
  ManualClock() : ticks_(0) {}
  time_point now() const noexcept override { return time_point(duration(ticks_.load())); }
  duration max_wait_slice() const noexcept override { return std::chrono::milliseconds(1); }
  void advance(duration d) noexcept { ticks_.fetch_add(d.count()); }

 private:
  std::atomic<duration::rep> ticks_;
};

}  // namespace vesk
