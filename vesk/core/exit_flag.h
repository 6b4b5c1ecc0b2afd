#pragma once
// Whether some thread was left running: a bounded join gave up and detached it. Such a
// thread may still touch globals, so the entry point must not return normally once this is
// set; it flushes what it must and ends the process with `_Exit`.

namespace vesk {

// Records that a thread was detached. Safe from any thread; never cleared.
void note_detached_thread() noexcept;
bool detached_thread_exists() noexcept;

}  // namespace vesk
