#pragma once
// A custom control's holder: its binding, whether its action is available now, and the
// invocations waiting for the platform to take them (at most 64: the oldest goes first, with
// a warning). While unavailable it queues nothing; becoming unavailable drops what waits.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>

#include "vesk/actions/availability.h"
#include "vesk/actions/binding.h"
#include "vesk/actions/encoded.h"
#include "vesk/actions/error.h"

namespace vesk_actions {

// Whether the action at `binding`'s address is available now: the published tree's action spec
// for the address when the tree holds it, else the action spec the binding was made from.
bool binding_available(const ActionBinding& binding, const AvailabilityScope& scope);

class ActionEmitter {
 public:
  static constexpr std::size_t kMaxPending = 64;

  explicit ActionEmitter(ActionBinding binding) : binding_(std::move(binding)) {}

  // Queues one invocation of the bound action (nothing while unavailable). A binding that
  // cannot build its invocation returns that failure and queues nothing.
  std::expected<void, ActionError> emit();
  void refresh_control_availability(const AvailabilityScope& scope);
  std::optional<ControlInvocation> pop();

  const ActionBinding& binding() const noexcept { return binding_; }
  bool available() const noexcept { return available_; }
  std::size_t pending() const noexcept { return pending_.size(); }
  // A fresh start: available, nothing pending.
  void reset() noexcept;

 private:
  ActionBinding binding_;
  bool available_ = true;
  std::deque<ControlInvocation> pending_;
};

// The oldest pending invocation of the emitter, if there is an emitter and anything waits.
std::optional<ControlInvocation> pop_control_invocation(ActionEmitter* emitter);

}  // namespace vesk_actions
