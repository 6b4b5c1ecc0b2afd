#pragma once
// Instants of the monotonic clock (vesk::Clock) as the widget operations pass them.

#include <chrono>

#include "vesk/core/clock.h"
#include "vesk/ui/context.h"

namespace vesk_ui {

inline Instant to_instant(vesk::Clock::time_point t) noexcept {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  auto secs = ns / 1'000'000'000;
  auto rem = ns % 1'000'000'000;
  if (rem < 0) {
    rem += 1'000'000'000;
    --secs;
  }
  return {static_cast<std::int64_t>(secs), static_cast<std::uint32_t>(rem)};
}

inline vesk::Clock::time_point to_time_point(Instant i) noexcept {
  return vesk::Clock::time_point(std::chrono::duration_cast<vesk::Clock::duration>(
      std::chrono::seconds(i.secs) + std::chrono::nanoseconds(i.nanos)));
}

inline Instant add(Instant i, std::chrono::nanoseconds d) noexcept {
  return to_instant(to_time_point(i) + std::chrono::duration_cast<vesk::Clock::duration>(d));
}

// Nanoseconds from `a` to `b` (negative when b is earlier).
inline std::chrono::nanoseconds between(Instant a, Instant b) noexcept {
  return std::chrono::seconds(b.secs - a.secs) +
         std::chrono::nanoseconds(static_cast<std::int64_t>(b.nanos) - static_cast<std::int64_t>(a.nanos));
}

}  // namespace vesk_ui
