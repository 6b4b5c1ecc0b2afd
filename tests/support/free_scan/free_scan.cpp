#include "tests/support/free_scan/free_scan.h"

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace free_scan {
namespace {

char g_needle[256];
std::size_t g_needle_size = 0;
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_hits{0};

}  // namespace

void look_into(void* p) noexcept {
  if (p == nullptr || !g_armed.load(std::memory_order_acquire)) return;
  const std::size_t size = malloc_usable_size(p);
  if (memmem(p, size, g_needle, g_needle_size) != nullptr) g_hits.fetch_add(1);
}

void arm(std::string_view needle) noexcept {
  g_needle_size = needle.size() < sizeof g_needle ? needle.size() : sizeof g_needle - 1;
  memcpy(g_needle, needle.data(), g_needle_size);
  g_hits.store(0);
  g_armed.store(g_needle_size > 0, std::memory_order_release);
}

std::size_t disarm() noexcept {
  g_armed.store(false, std::memory_order_release);
  return g_hits.load();
}

}  // namespace free_scan

// The replaceable deallocation functions; the default operator new takes its blocks from
// malloc, so they go back with free.
void operator delete(void* p) noexcept {
  free_scan::look_into(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  free_scan::look_into(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  free_scan::look_into(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  free_scan::look_into(p);
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  free_scan::look_into(p);
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  free_scan::look_into(p);
  std::free(p);
}
