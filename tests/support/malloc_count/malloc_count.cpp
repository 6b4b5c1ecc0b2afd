/*
 * Replaces the C allocation entry points with wrappers that forward to glibc's __libc_ functions
 * and keep a running total of live bytes plus a high-water mark. Sizes come from
 * malloc_usable_size, so the count is of usable block size, which may exceed the size asked for.
 * Each allocation adds its size through noted and each free subtracts it through forget, both
 * atomically, so all threads share one total. peak_during resets the peak to the current total,
 * runs the work and reports how far the peak rose.
 */
#include "tests/support/malloc_count/malloc_count.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

// glibc's allocator under its public names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

// Signed: a block taken before this program's own allocator was in place (none is expected) may
// be freed through it.
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

// Adds the block's usable size to the live total and raises the peak if the new total is higher;
// the compare-exchange loop retries when another thread moved the peak and stops once the stored
// peak is at least this total. E.g. live 1000, peak 1200, a block of usable size 300: now is 1300,
// above 1200, so the peak becomes 1300.
void* noted(void* block) {
  if (!block) return block;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
  const std::int64_t now = g_live.fetch_add(size) + size;
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

// Runs before __libc_free, while the block's usable size can still be read.
void forget(void* block) {
  if (block) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return noted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) noexcept { return noted(__libc_calloc(count, size)); }
void free(void* block) noexcept {
  forget(block);
  __libc_free(block);
}
void* realloc(void* block, std::size_t size) noexcept {
  // The old usable size is read before the call, since realloc may move or free the block.
  const auto before = block ? static_cast<std::int64_t>(malloc_usable_size(block)) : 0;
  void* moved = __libc_realloc(block, size);
  // A failed realloc leaves the block as it was, unless it was asked to free it (size 0).
  if (moved || size == 0) g_live.fetch_sub(before);
  // noted ignores a null result, so a failed call or a size-0 free adds nothing.
  return noted(moved);
}
void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
  std::size_t total = 0;
  // On overflow of count times size it fails with ENOMEM without calling realloc, so the block is
  // left as it was.
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, total);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept { return noted(__libc_memalign(alignment, size)); }
// Goes through memalign, so the block is counted once, there.
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  // Rejects an alignment that is not a power of two or not a multiple of the pointer size, leaving
  // *out unset; e.g. 24 is a multiple of 8, but 24 & 23 is 16, so it gets EINVAL.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
void* valloc(std::size_t size) noexcept { return noted(__libc_valloc(size)); }
void* pvalloc(std::size_t size) noexcept { return noted(__libc_pvalloc(size)); }

}  // extern "C"

namespace malloc_count {

// Setting the peak to the live total first means only rises above the start are seen; frees during
// the work lower the live total but never the peak. E.g. start 5000, work takes 800 and frees it:
// peak 5800, result 800.
std::size_t peak_during(const std::function<void()>& work) {
  const std::int64_t before = g_live.load();
  g_peak.store(before);
  work();
  return static_cast<std::size_t>(std::max<std::int64_t>(0, g_peak.load() - before));
}

}  // namespace malloc_count
