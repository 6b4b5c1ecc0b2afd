/*
 * Gives every caller the same real clock, a function-local static built on the first call.
 */
#include "vesk/core/clock.h"

namespace vesk {

const Clock& system_clock() noexcept {
  static const SystemClock clock;
  return clock;
}

}  // namespace vesk
