#pragma once
// Wall-clock time in whole Unix seconds, as device sync records it (pairing, approval,
// revocation and sync times, subscription creation times). Injected where it matters so
// tests choose the time.

#include <chrono>
#include <cstdint>
#include <functional>

namespace orba {

using UnixClock = std::function<std::uint64_t()>;

// The system clock; 0 when it reads before 1970.
inline std::uint64_t system_unix_seconds() noexcept {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace orba
