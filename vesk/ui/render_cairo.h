#pragma once
// What the drawing of a Scene keeps between frames. The drawing itself (cairo) is in the window
// module (vesk/ui/toolkit.h); the offscreen renderer and the window replay scenes through it.

#include <cstddef>
#include <cstdint>

namespace vesk_ui {

// Linear gradients are drawn from images of their colour ramp, which are kept between replays:
// a scrolled list draws the same gradients again at the same place relative to the pixel grid.
// An image is a function of its key alone (stops, size, the gradient's position over its
// pixels), so a kept one is never stale. The cache is shared by every thread, holds at most
// `kGradientCacheBytes`, evicts the least recently used first and drops images no replay has
// used in the last `kGradientCacheIdleReplays` replays.
inline constexpr std::size_t kGradientCacheBytes = 16u << 20;
inline constexpr std::uint64_t kGradientCacheIdleReplays = 240;

struct GradientCacheStats {
  std::size_t entries = 0;
  std::size_t bytes = 0;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
};
// Both are empty (zero) when the window module cannot be opened.
GradientCacheStats gradient_cache_stats();
// Empties the cache (the counters too).
void clear_gradient_cache();

}  // namespace vesk_ui
