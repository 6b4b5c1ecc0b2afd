#pragma once
// A stop token set once a time limit has passed on a clock (a `Sleeper`, which tests control),
// unless the limit goes first: the end of a piece of work that must not outlast its bound.

#include <chrono>
#include <stop_token>
#include <system_error>
#include <thread>

#include "vesk/net/runtime.h"

namespace vesk {

class TimeLimit {
 public:
  // `clock` outlives the limit; without one, or when no thread could be started for the wait
  // (`started` says so), the token is never set.
  TimeLimit(const Sleeper* clock, std::chrono::milliseconds limit) {
    if (!clock) return;
    try {
      timer_ = std::jthread([this, clock, limit](std::stop_token gone) {
        if (clock->sleep_for(limit, std::move(gone))) (void)reached_.request_stop();
      });
    } catch (const std::system_error&) {
    }
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  std::stop_token token() const { return reached_.get_token(); }
  bool reached() const { return reached_.stop_requested(); }
  bool started() const { return timer_.joinable(); }

 private:
  std::stop_source reached_;
  std::jthread timer_;  // after reached_: stopped and joined before it goes
};

}  // namespace vesk
