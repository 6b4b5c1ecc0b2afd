#include "vesk/ui/start_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace vesk_ui {
namespace {

// Blocks well under the allocator's smallest threshold for mapping a request apart (128 KiB),
// so that they come from the heap itself, one after another, and above the sizes it keeps in
// per-thread caches, so that freed they merge into one free stretch.
constexpr std::size_t kBlockBytes = 60 * 1024;
// What lies between two blocks taken one after the other: the allocator's own header.
constexpr std::uintptr_t kChunkHeader = 64;

}  // namespace

StartHeap::StartHeap(std::size_t bytes) {
  const std::size_t count = bytes / kBlockBytes;
  if (count < 2) return;
  std::vector<char*> blocks;
  blocks.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char* block = static_cast<char*>(std::malloc(kBlockBytes));
    if (!block) break;
    blocks.push_back(block);
  }
  // Mapped stretch by stretch: the allocator usually takes every block from the top of the heap,
  // one after another, which makes one stretch and one call; blocks it found elsewhere (an
  // earlier free stretch) make stretches of their own.
  std::vector<char*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto populate = [this, page](std::uintptr_t first, std::uintptr_t last) {
    const std::uintptr_t begin = (first + page - 1) / page * page;
    const std::uintptr_t end = last / page * page;
    if (end > begin && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0) {
      mapped_ += end - begin;
    }
  };
  if (page > 0 && !sorted.empty()) {
    auto first = reinterpret_cast<std::uintptr_t>(sorted.front());
    auto last = first + kBlockBytes;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      const auto at = reinterpret_cast<std::uintptr_t>(sorted[i]);
      if (at - last > kChunkHeader) {
        populate(first, last);
        first = at;
      }
      last = at + kBlockBytes;
    }
    populate(first, last);
  }
  // The last block stays taken until the start is over: with it above them, the freed blocks
  // are not the top of the heap, which the allocator would give back to the system at once.
  if (mapped_ > 0) {
    fence_ = blocks.back();
    blocks.pop_back();
  }
  for (char* block : blocks) std::free(block);
}

StartHeap::~StartHeap() { std::free(fence_); }

}  // namespace vesk_ui
