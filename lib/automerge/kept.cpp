#include "lib/automerge/kept.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ORBA_KEPT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ORBA_KEPT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ORBA_KEPT_POISON(p, n) ((void)(p), (void)(n))
#define ORBA_KEPT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace automerge::detail {
namespace {

// Two size classes per doubling, 2^k and 3 * 2^(k-1): a block is at most a third larger
// than asked for.
constexpr int kSmallestShift = std::countr_zero(kSmallestKept);
constexpr std::size_t kClasses = static_cast<std::size_t>(2 * (std::countr_zero(kLargestKept) - kSmallestShift) + 1);
static_assert(std::has_single_bit(kSmallestKept) && std::has_single_bit(kLargestKept));

struct Kept {
  std::mutex mutex;
  std::array<std::vector<void*>, kClasses> free;  // by size class
  std::size_t bytes = 0;                         // in `free`
};

// Never destroyed: arrays of objects destroyed at exit may still give blocks back.
Kept& kept() {
  static Kept* const k = new Kept;
  return *k;
}

std::size_t class_of(std::size_t bytes) noexcept {
  if (bytes <= kSmallestKept) return 0;
  const int k = std::bit_width(bytes - 1) - 1;  // 2^k < bytes <= 2^(k+1)
  const auto below = static_cast<std::size_t>(2 * (k - kSmallestShift));
  return bytes <= std::size_t{3} << (k - 1) ? below + 1 : below + 2;
}

std::size_t class_size(std::size_t c) noexcept {
  const int k = kSmallestShift + static_cast<int>(c / 2);
  return c % 2 == 0 ? std::size_t{1} << k : std::size_t{3} << (k - 1);
}

void* allocate(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* take_block(std::size_t bytes) {
  if (bytes > kLargestKept) return allocate(bytes);
  const std::size_t c = class_of(bytes);
  Kept& k = kept();
  {
    const std::lock_guard lock(k.mutex);
    if (!k.free[c].empty()) {
      void* p = k.free[c].back();
      k.free[c].pop_back();
      k.bytes -= class_size(c);
      ORBA_KEPT_UNPOISON(p, class_size(c));
      return p;
    }
  }
  return allocate(class_size(c));
}

void give_block(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes > kLargestKept) {
    std::free(p);
    return;
  }
  const std::size_t c = class_of(bytes);
  Kept& k = kept();
  {
    const std::lock_guard lock(k.mutex);
    if (k.bytes + class_size(c) <= kKeptAtMost) {
      try {
        k.free[c].push_back(p);
        k.bytes += class_size(c);
        ORBA_KEPT_POISON(p, class_size(c));
        return;
      } catch (const std::bad_alloc&) {
        // No room to note it: the block goes back below.
      }
    }
  }
  std::free(p);
}

void trim_kept_blocks(std::size_t keep) noexcept {
  Kept& k = kept();
  const std::lock_guard lock(k.mutex);
  for (std::size_t c = kClasses; c-- > 0 && k.bytes > keep;) {
    while (!k.free[c].empty() && k.bytes > keep) {
      void* p = k.free[c].back();
      k.free[c].pop_back();
      k.bytes -= class_size(c);
      ORBA_KEPT_UNPOISON(p, class_size(c));
      std::free(p);
    }
  }
}

}  // namespace automerge::detail
