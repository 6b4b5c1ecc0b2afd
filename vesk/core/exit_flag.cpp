/*
 * Keeps the detached-thread flag in one atomic; the release store and acquire load let a reader
 * see what the noting thread did before it.
 */
#include "vesk/core/exit_flag.h"

#include <atomic>

namespace vesk {

namespace {
std::atomic<bool> detached{false};
}

void note_detached_thread() noexcept { detached.store(true, std::memory_order_release); }

bool detached_thread_exists() noexcept { return detached.load(std::memory_order_acquire); }

}  // namespace vesk
