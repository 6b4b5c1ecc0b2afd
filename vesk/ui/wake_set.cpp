/*
 * A mutex guards the handle list and the closed flag. adopt gives the waker to a new handle unless
 * the set is closed. close_all marks the set closed and closes the handles outside the lock.
 */
#include "vesk/ui/wake_set.h"

namespace vesk_ui {

void WakeSet::adopt(const vesk::WakeHandle& handle) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    // The argument is const, so a copy is closed.
    vesk::WakeHandle(handle).close();
    return;
  }
  for (const auto& h : handles_) {
    // A handle adopted before is not added again.
    if (h.same_as(handle)) return;
  }
  handles_.push_back(handle);
  handles_.back().set_waker(waker_);
}

void WakeSet::close_all() {
  std::vector<vesk::WakeHandle> handles;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Swapping the list out under the lock lets close() run without the mutex held. An adopt that
    // arrives later sees closed_ and closes its own handle.
    handles.swap(handles_);
  }
  for (auto& h : handles) h.close();
}

std::size_t WakeSet::size() const {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

}  // namespace vesk_ui
