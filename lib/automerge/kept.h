#pragma once
// Large blocks of memory the library keeps for its next use instead of handing them back.
//
// A large block freed to the C library goes back to the kernel at once (one above the mmap
// threshold is unmapped, the top of the heap is trimmed), and the next document, load or save
// faults every page of it in again; on a virtual machine each fault costs microseconds, more
// than the work done in the page. The library's large arrays (kSmallestKept bytes and up) come
// from here instead: a freed block waits, under its size class (at most a third larger than
// asked for), for the next array of that class, and only past kKeptAtMost bytes kept in all (or
// above kLargestKept) goes back to the C library. Small arrays go to the C library as always.
//
// What a burst of work reuses (documents built, loaded, saved and dropped one after another)
// stays kept while the burst lasts; it ends when the library has idled for kIdleBeforeHandBack,
// and then every kept block goes back, with the C library's own free pages, from a thread of
// the library's own (started with the first block taken), so that a program that is done with
// its documents, or keeps one alive, does not keep resident what their work once needed. A
// load, seldom followed by another, also hands back the largest blocks of its own work when it
// ends (trim_kept_blocks).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace automerge::detail {

inline constexpr std::size_t kSmallestKept = std::size_t{64} << 10;
inline constexpr std::size_t kLargestKept = std::size_t{64} << 20;
inline constexpr std::size_t kKeptAtMost = std::size_t{48} << 20;
// What a load keeps of the blocks its own work freed: a load is seldom followed by another, and
// the arrays it worked through would stay resident; the largest go back when it ends.
inline constexpr std::size_t kKeptAfterLoad = std::size_t{2} << 20;
// How long the library idles (no block taken or given) before the kept blocks go back.
inline constexpr std::chrono::milliseconds kIdleBeforeHandBack{1000};

// A block of at least `bytes` (at least kSmallestKept), aligned for any type; throws
// std::bad_alloc like operator new.
void* take_block(std::size_t bytes);
// Gives back a block from take_block(bytes).
void give_block(void* p, std::size_t bytes) noexcept;
// Hands kept blocks back to the C library, the largest first, until at most `keep` bytes stay.
void trim_kept_blocks(std::size_t keep) noexcept;

struct KeptCounters {
  std::size_t kept = 0;         // bytes waiting for reuse now
  std::size_t peak = 0;         // the most bytes ever kept at once
  std::size_t handed_back = 0;  // bytes of given blocks handed to the C library, ever
};
KeptCounters kept_counters() noexcept;

// Allocates arrays of kSmallestKept bytes and up through take_block, smaller ones as
// std::allocator does.
template <class T>
struct KeptAllocator {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  using value_type = T;
  KeptAllocator() = default;
  template <class U>
  KeptAllocator(const KeptAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kSmallestKept) return std::allocator<T>().allocate(n);
    return static_cast<T*>(take_block(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kSmallestKept) {
      std::allocator<T>().deallocate(p, n);
    } else {
      give_block(p, bytes);
    }
  }
  template <class U>
  bool operator==(const KeptAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using KeptVector = std::vector<T, KeptAllocator<T>>;

template <class T>
struct KeptArrayDeleter {
  std::size_t n = 0;
  void operator()(T* p) const noexcept { KeptAllocator<T>().deallocate(p, n); }
};
// An array of `n` plain values, left uninitialised, allocated as KeptAllocator does.
template <class T>
using KeptArray = std::unique_ptr<T[], KeptArrayDeleter<T>>;
template <class T>
KeptArray<T> make_kept_array(std::size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  return KeptArray<T>(KeptAllocator<T>().allocate(n), KeptArrayDeleter<T>{n});
}

}  // namespace automerge::detail
