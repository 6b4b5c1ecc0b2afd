#pragma once
// A wake handle: what a thread other than the interface thread holds to publish a change (a
// text field's text) and wake the window loop for it. The loop installs its wake-up and
// closes the handle when it ends; from then on every publication is refused, so nothing is
// published into a window that will never read it. Copies share one state; thread-safe.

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

  // True while the handle is open (the publication may go ahead; the loop is woken);
  // false once closed.
  bool authorize_publication() const;

  // The window loop's wake-up, called on every authorised publication, from the publishing
  // thread. Replaces the previous one.
  void set_waker(std::function<void()> waker);
  // Refuses every later publication.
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
