/*
 * Replaces the global operator new and delete so that each block carries a header linking it into
 * one circular list, and scans blocks for pieces of an armed secret. `arm` copies the secret and
 * indexes where each byte value occurs in it. While armed, `release` checks each block as it is
 * freed and counts the hits. `disarm` turns that off and then walks, under the lock, the list of
 * blocks handed out and not yet freed.
 */
#include "tests/support/free_scan/free_scan.h"

#include <string.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace free_scan {
namespace {

// Every block operator new hands out sits behind a header that links it into one list of the
// blocks held; 32 bytes keep the block at malloc's 16-byte alignment.
struct alignas(16) Header {
  Header* prev;
  Header* next;
  std::size_t size;
};
static_assert(sizeof(Header) == 32);

// Sentinel of the circular list: the list is empty when it points at itself, so linking and
// unlinking need no null checks.
Header g_held{&g_held, &g_held, 0};
std::mutex g_lock;

unsigned char g_secret[256];
std::size_t g_secret_size = 0;
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_freed_hits{0};

// Where each byte value occurs in the secret, so that a block is read once, not once a piece.
std::uint8_t g_starts[256][256];
std::uint16_t g_start_count[256];

std::size_t piece_size() noexcept { return g_secret_size < kPiece ? g_secret_size : kPiece; }

// Tries every offset of the block but compares only against secret positions starting with the
// same byte. Example: with a 20-byte secret the piece is 16, so only starts 0 to 4 pass the bound
// check; a 10-byte secret must appear whole.
bool holds_piece(const unsigned char* p, std::size_t size) noexcept {
  const std::size_t piece = piece_size();
  if (piece == 0 || size < piece) return false;
  for (std::size_t at = 0; at + piece <= size; ++at) {
    const unsigned char b = p[at];
    for (std::uint16_t i = 0; i < g_start_count[b]; ++i) {
      const std::size_t from = g_starts[b][i];
      if (from + piece <= g_secret_size && memcmp(p + at, g_secret + from, piece) == 0) return true;
    }
  }
  return false;
}

void* track(std::size_t n) noexcept {
  // A zero-byte request still takes one byte, so it gets its own block. The size kept is the one
  // asked for, and that is all a scan reads.
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + (n ? n : 1)));
  if (h == nullptr) return nullptr;
  h->size = n;
  {
    std::lock_guard lock(g_lock);
    h->prev = &g_held;
    h->next = g_held.next;
    g_held.next->prev = h;
    g_held.next = h;
  }
  return h + 1;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  // Holds only for pointers from these operators, which sit one header past the start malloc
  // returned.
  Header* h = static_cast<Header*>(p) - 1;
  {
    std::lock_guard lock(g_lock);
    h->prev->next = h->next;
    h->next->prev = h->prev;
  }
  // Scanned after unlinking and outside the lock; the block is off the list, so disarm's walk no
  // longer reaches it.
  if (g_armed.load(std::memory_order_acquire) && holds_piece(static_cast<unsigned char*>(p), h->size)) {
    g_freed_hits.fetch_add(1);
  }
  std::free(h);
}

void* track_or_throw(std::size_t n) {
  void* p = track(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void arm(std::string_view secret) noexcept {
  // Clipped to 255 bytes so that every position fits the uint8_t entries of g_starts.
  g_secret_size = secret.size() < sizeof g_secret ? secret.size() : sizeof g_secret - 1;
  memcpy(g_secret, secret.data(), g_secret_size);
  for (std::uint16_t& c : g_start_count) c = 0;
  for (std::size_t i = 0; i < g_secret_size; ++i) {
    const unsigned char b = g_secret[i];
    g_starts[b][g_start_count[b]++] = static_cast<std::uint8_t>(i);
  }
  g_freed_hits.store(0);
  // An empty secret leaves looking off. The release store pairs with the acquire load in release,
  // so a freeing thread that sees armed also sees the new index.
  g_armed.store(g_secret_size > 0, std::memory_order_release);
}

Found disarm() noexcept {
  g_armed.store(false, std::memory_order_release);
  // Freed hits are read after armed is off. The live walk holds the lock, so no block is linked or
  // unlinked during it.
  Found found{g_freed_hits.load(), 0};
  std::lock_guard lock(g_lock);
  for (const Header* h = g_held.next; h != &g_held; h = h->next) {
    if (holds_piece(reinterpret_cast<const unsigned char*>(h + 1), h->size)) ++found.live;
  }
  return found;
}

}  // namespace free_scan

// The replaceable allocation functions (all but the aligned ones, which keep their own pairs).
void* operator new(std::size_t n) { return free_scan::track_or_throw(n); }
void* operator new[](std::size_t n) { return free_scan::track_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return free_scan::track(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return free_scan::track(n); }
void operator delete(void* p) noexcept { free_scan::release(p); }
void operator delete[](void* p) noexcept { free_scan::release(p); }
void operator delete(void* p, std::size_t) noexcept { free_scan::release(p); }
void operator delete[](void* p, std::size_t) noexcept { free_scan::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free_scan::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free_scan::release(p); }
