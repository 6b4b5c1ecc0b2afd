/*
 * Replaces the global operator new and delete to keep a running total of usable bytes held, and
 * the highest total reached since peak_during last reset it.
 */
#include "tests/support/heap_count/heap_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  // Counts malloc_usable_size, which can exceed the size asked for; delete subtracts the same
  // figure, so the two balance.
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  // Raises the peak unless another thread already set a higher one; a failed exchange reloads peak
  // and the loop tries again.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace heap_count {

std::size_t peak_during(const std::function<void()>& work) {
  const std::size_t before = g_live.load();
  g_peak.store(before);
  work();
  // Example: 1000 bytes held before and 1500 at the highest point give 500.
  return g_peak.load() - before;
}

}  // namespace heap_count
