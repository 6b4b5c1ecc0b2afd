#include "lib/automerge/kept.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

// GCC says AddressSanitizer is on with __SANITIZE_ADDRESS__, clang (before 17) only through
// __has_feature: a kept block must be poisoned under either, or a use after it was given back
// goes unseen by the sanitized and fuzzing builds.
#if defined(__SANITIZE_ADDRESS__)
#define ORBA_KEPT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBA_KEPT_ASAN 1
#endif
#endif

#if defined(ORBA_KEPT_ASAN)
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

using Clock = std::chrono::steady_clock;

struct Kept {
  std::mutex mutex;
  std::array<std::vector<void*>, kClasses> free;  // by size class
  std::size_t bytes = 0;                         // in `free`
  std::size_t peak = 0;                          // of `bytes`
  std::size_t handed_back = 0;
  Clock::time_point last_use;  // of a block taken or given
  // The thread that hands the blocks back once the library idles; it waits on `wake` for
  // blocks to be kept, then for the idle to last. Started with the first block taken, ended at
  // exit (after which blocks are kept without it).
  std::condition_variable wake;
  std::thread idler;
  bool idler_started = false;
  bool ending = false;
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

// Hands kept blocks back, the largest first, until at most `keep` bytes stay; `k.mutex` held.
void trim_locked(Kept& k, std::size_t keep) noexcept {
  for (std::size_t c = kClasses; c-- > 0 && k.bytes > keep;) {
    while (!k.free[c].empty() && k.bytes > keep) {
      void* p = k.free[c].back();
      k.free[c].pop_back();
      k.bytes -= class_size(c);
      k.handed_back += class_size(c);
      ORBA_KEPT_UNPOISON(p, class_size(c));
      std::free(p);
    }
  }
}

// The idler: once blocks are kept and none has been taken or given for kIdleBeforeHandBack, the
// burst of work that freed them has ended; they go back, and so do the C library's own free
// pages (it keeps freed blocks of its heap resident otherwise).
void hand_back_when_idle() {
#if defined(__GLIBC__)
  ::pthread_setname_np(::pthread_self(), "automerge-idle");
#endif
  Kept& k = kept();
  std::unique_lock lock(k.mutex);
  while (!k.ending) {
    if (k.bytes == 0) {
      k.wake.wait(lock);
      continue;
    }
    const Clock::time_point due = k.last_use + kIdleBeforeHandBack;
    if (Clock::now() < due) {
      k.wake.wait_until(lock, due);
      continue;
    }
    trim_locked(k, 0);
    lock.unlock();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    lock.lock();
  }
}

// Ends the idler at exit: it must not outlive what it reads. Blocks given back after it are
// kept (or freed past the bound) without it.
struct IdlerEnd {
  ~IdlerEnd() {
    Kept& k = kept();
    {
      const std::lock_guard lock(k.mutex);
      k.ending = true;
    }
    k.wake.notify_all();
    if (k.idler.joinable()) k.idler.join();
  }
};

// Starts the idler with the first block taken, before the work has grown the C library's heap:
// one started amid a run of loads was seen to leave the C library handing its heap's top back
// after each load, and the next load faulting it in again.
void start_idler(Kept& k) noexcept {
  k.idler_started = true;
  try {
    static IdlerEnd end_at_exit;
    k.idler = std::thread(hand_back_when_idle);
  } catch (...) {
    // No thread: the blocks stay kept, within the bound, as they would in a burst of work.
  }
}

}  // namespace

void* take_block(std::size_t bytes) {
  if (bytes > kLargestKept) return allocate(bytes);
  const std::size_t c = class_of(bytes);
  Kept& k = kept();
  {
    const std::lock_guard lock(k.mutex);
    k.last_use = Clock::now();
    if (!k.idler_started) start_idler(k);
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
    std::unique_lock lock(k.mutex);
    k.last_use = Clock::now();
    if (k.bytes + class_size(c) <= kKeptAtMost) {
      try {
        k.free[c].push_back(p);
        const bool was_empty = k.bytes == 0;
        k.bytes += class_size(c);
        k.peak = std::max(k.peak, k.bytes);
        ORBA_KEPT_POISON(p, class_size(c));
        if (was_empty) {
          lock.unlock();
          k.wake.notify_one();  // the idler waits for the idle to last
        }
        return;
      } catch (const std::bad_alloc&) {
        // No room to note it: the block goes back below.
      }
    }
    k.handed_back += class_size(c);
  }
  std::free(p);
}

void trim_kept_blocks(std::size_t keep) noexcept {
  Kept& k = kept();
  const std::lock_guard lock(k.mutex);
  trim_locked(k, keep);
}

KeptCounters kept_counters() noexcept {
  Kept& k = kept();
  const std::lock_guard lock(k.mutex);
  return {k.bytes, k.peak, k.handed_back};
}

}  // namespace automerge::detail
