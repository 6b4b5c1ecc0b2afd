#pragma once
// The heap a window's start will surely fill, mapped in one call before it is filled. Until the
// first frame the program's heap grows page by page, and each first write to a fresh page traps
// into the kernel; on a virtual machine such a trap costs around ten times what mapping the same
// page ahead does, and the start of the window pays several hundred of them. The head start
// grows the heap by a fixed amount at once, maps it, and hands it back to the allocator, which
// then serves the start's allocations from it.

#include <cstddef>

namespace vesk_ui {

// Less than a window's first frame of the sample catalogue takes from the heap (about 4 MiB),
// so that no page mapped ahead stays unused.
inline constexpr std::size_t kStartHeapBytes = std::size_t{4} << 20;

class StartHeap {
 public:
  // Grows this thread's heap by about `bytes`, mapped now. Does nothing where the kernel or
  // the allocator does not allow it: the pages then come in as they are written, as before.
  explicit StartHeap(std::size_t bytes = kStartHeapBytes);
  // Lets the allocator give back what the start did not use.
  ~StartHeap();
  StartHeap(const StartHeap&) = delete;
  StartHeap& operator=(const StartHeap&) = delete;

  // The bytes mapped ahead: 0 when nothing was.
  std::size_t mapped() const noexcept { return mapped_; }

 private:
  void* fence_ = nullptr;
  std::size_t mapped_ = 0;
};

}  // namespace vesk_ui
