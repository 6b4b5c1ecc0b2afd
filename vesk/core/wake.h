#pragma once
// A wake handle: what a thread other than the interface thread holds to publish a change (a
// text field's text) and wake the window loop for it. The loop installs its wake-up and
// closes the handle when it ends; from then on every publication is refused, so nothing is
// published into a window that will never read it. Copies share one state; thread-safe.
//
// A publication asks first (`authorize_publication`), stores its value, and only then wakes
// the loop (`wake`): a loop woken earlier could read the old value and go idle.

#include <cstdint>
#include <functional>
#include <memory>

namespace vesk {

class WakeHandle {
 public:
  // Open, with no wake-up installed yet.
  WakeHandle();
  // Closed from the start: refuses every publication.
  static WakeHandle refusing();

  // True while the handle is open (the publication may go ahead); false once closed. Counts
  // the publication; wakes nobody yet.
  bool authorize_publication() const;
  // Runs the loop's wake-up for a publication that has been stored, on the calling thread.
  // Does nothing once the handle is closed.
  void wake() const;

  // The window loop's wake-up. Replaces the previous one. It runs under the handle's lock:
  // it must not touch this handle.
  void set_waker(std::function<void()> waker);
  // Refuses every later publication. When it returns, no wake-up runs and none will.
  void close();
  bool is_open() const noexcept;
  // Authorised publications so far.
  std::uint64_t wakes() const noexcept;
  bool same_as(const WakeHandle& other) const noexcept { return shared_ == other.shared_; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vesk
