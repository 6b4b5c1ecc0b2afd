#pragma once
// Each first write to a fresh page of memory traps into the kernel; on a virtual machine such a
// trap costs around ten times what mapping the same page ahead does. Buffers that are about to be
// written whole (the window's pixels, a gradient image) are therefore mapped in one call first.
//
// Mapped is not yet cheap to write, there: the first write to each page still costs a few
// microseconds (the hypervisor's own page tables), milliseconds for a window's picture. Where the
// caller has other work to do before it writes, `TouchAhead` pays both on a thread of its own.

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace vesk_ui::native {

namespace detail {
inline std::uintptr_t page_size() {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return page;
}
// Not worth a call (or a thread) below this.
inline constexpr std::size_t kPrefaultPages = 16;

// The whole pages inside `bytes` at `data`, as [begin, end); empty when the buffer is too small
// to be worth mapping ahead.
struct PageSpan {
  std::uintptr_t begin = 0, end = 0, page = 0;
  bool empty() const noexcept { return end <= begin; }
};
inline PageSpan whole_pages(void* data, std::size_t bytes) {
  const std::uintptr_t page = page_size();
  if (!data || page == 0 || bytes < kPrefaultPages * page) return {};
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  return {(at + page - 1) / page * page, (at + bytes) / page * page, page};
}
}  // namespace detail

// The whole pages inside `bytes` at `data`, mapped writable now. A kernel without the call
// (before Linux 5.14) refuses it, and the pages then come in as they are written.
inline void prefault_for_writing(void* data, std::size_t bytes) {
  const detail::PageSpan span = detail::whole_pages(data, bytes);
  if (!span.empty()) ::madvise(reinterpret_cast<void*>(span.begin), span.end - span.begin, MADV_POPULATE_WRITE);
}

// Maps a buffer and writes each of its whole pages once, on a thread, while the caller does other
// work; the caller's own first writes then cost what any later write does. Each page gets the
// byte it already holds, so another process that reads the buffer meanwhile (the X server reading
// the window's picture) sees nothing change.
//
// Between `start` and `finish` the buffer belongs to the thread: the caller neither writes it nor
// frees it (nor lets anything else free it) until `finish` has returned. The destructor finishes.
class TouchAhead {
 public:
  // For tests: while set, the first page's byte is read as the thread starts and written back
  // only once the owner calls `finish`: the schedule under which an owner that wrote the buffer
  // without finishing first would have that write undone.
  static inline std::atomic<bool> hold_first_page_for_tests{false};

  TouchAhead() = default;
  ~TouchAhead() { finish(); }
  TouchAhead(const TouchAhead&) = delete;
  TouchAhead& operator=(const TouchAhead&) = delete;

  // Finishes any earlier buffer, then starts on this one. Nothing starts (and nothing is spent)
  // for a buffer too small to be worth it or where the kernel refuses to map ahead: its pages come
  // in as they are written. Where no thread can be started, the pages are mapped here and now.
  void start(void* data, std::size_t bytes) {
    finish();
    const detail::PageSpan span = detail::whole_pages(data, bytes);
    if (span.empty()) return;
    const std::uintptr_t begin = span.begin, end = span.end, page = span.page;
    // One page here: a refusal (an older kernel, a mapping that cannot be populated) costs one
    // call, not a thread.
    if (::madvise(reinterpret_cast<void*>(begin), page, MADV_POPULATE_WRITE) != 0) return;
    const bool hold = hold_first_page_for_tests.load();
    const unsigned char held = hold ? *reinterpret_cast<volatile unsigned char*>(begin) : 0;
    try {
      thread_ = std::thread([begin, end, page, hold, held, &taken_back = taken_back_] {
        if (end - begin > page) ::madvise(reinterpret_cast<void*>(begin + page), end - begin - page, MADV_POPULATE_WRITE);
        for (std::uintptr_t p = begin; p < end; p += page) {
          volatile unsigned char* const byte = reinterpret_cast<unsigned char*>(p);
          if (hold && p == begin) {
            taken_back.wait(false);
            *byte = held;
          } else {
            *byte = *byte;
          }
        }
      });
    } catch (const std::system_error&) {
      ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
  }

  // Waits for the thread, if one runs. After it the buffer is the caller's again.
  void finish() {
    if (!thread_.joinable()) return;
    taken_back_.store(true);
    taken_back_.notify_all();
    thread_.join();
    taken_back_.store(false);
  }

 private:
  std::thread thread_;
  std::atomic<bool> taken_back_{false};  // `finish` has begun (what a held thread waits for)
};

}  // namespace vesk_ui::native
