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
// What a one-off piece of work freed is handed back when it ends (trim_kept_blocks), so that a
// program does not keep it resident.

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

// A block of at least `bytes` (at least kSmallestKept), aligned for any type; throws
// std::bad_alloc like operator new.
void* take_block(std::size_t bytes);
// Gives back a block from take_block(bytes).
void give_block(void* p, std::size_t bytes) noexcept;
// Hands kept blocks back to the C library, the largest first, until at most `keep` bytes stay.
void trim_kept_blocks(std::size_t keep) noexcept;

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
