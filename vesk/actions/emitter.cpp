/*
 * Decides whether a control's action is available and keeps its invocations in a bounded first-in,
 * first-out queue until the platform pops them.
 */
#include "vesk/actions/emitter.h"

#include "vesk/core/log.h"

namespace vesk_actions {

bool binding_available(const ActionBinding& binding, const AvailabilityScope& scope) {
  std::shared_ptr<const BoundActionSpec> spec;
  // The published tree's spec takes precedence, so an action republished as unavailable overrides
  // the spec captured at binding time; no spec at all counts as unavailable.
  if (scope.resources) spec = scope.resources->find(binding.address().resource, binding.address().action);
  if (!spec) spec = binding.spec();
  return spec && !spec->spec.unavailable;
}

std::expected<void, ActionError> ActionEmitter::emit() {
  // While unavailable, emit reports success and queues nothing.
  if (!available_) return {};
  auto invocation = encode_control_invocation(binding_);
  if (!invocation) return std::unexpected(std::move(invocation).error());
  // The oldest entry is evicted only after the new invocation has been built, so a failed build
  // never drops anything.
  if (pending_.size() >= kMaxPending) {
    vesk::log("vesk::actions")->warn("control invocation backlog full; evicting oldest intent");
    pending_.pop_front();
  }
  pending_.push_back(std::move(*invocation));
  return {};
}

void ActionEmitter::refresh_control_availability(const AvailabilityScope& scope) {
  available_ = binding_available(binding_, scope);
  if (!available_) pending_.clear();
}

std::optional<ControlInvocation> ActionEmitter::pop() {
  if (pending_.empty()) return std::nullopt;
  ControlInvocation out = std::move(pending_.front());
  pending_.pop_front();
  return out;
}

void ActionEmitter::reset() noexcept {
  available_ = true;
  pending_.clear();
}

std::optional<ControlInvocation> pop_control_invocation(ActionEmitter* emitter) {
  return emitter ? emitter->pop() : std::nullopt;
}

}  // namespace vesk_actions
