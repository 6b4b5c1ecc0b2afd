#pragma once
// Each first write to a fresh page of memory traps into the kernel; on a virtual machine such a
// trap costs around ten times what mapping the same page ahead does. Buffers that are about to be
// written whole (the window's pixels, a gradient image) are therefore mapped in one call first.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace vesk_ui::native {

// The whole pages inside `bytes` at `data`, mapped writable now. A kernel without the call
// (before Linux 5.14) refuses it, and the pages then come in as they are written.
inline void prefault_for_writing(void* data, std::size_t bytes) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (!data || page == 0 || bytes < 16 * page) return;  // not worth a call
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + page - 1) / page * page;
  const std::uintptr_t end = (at + bytes) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace vesk_ui::native
