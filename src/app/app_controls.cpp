// Control invocations: how the root asks the platform to run a bound action of its registry
// (play or pause the watched video, share it, pair with or manage a device). The root queues an
// invocation, the platform takes it, resolves it in the published tree and hands an operation
// back to `execute_operation`. The watch controls and the device queue are `WatchControls`'s;
// the root's overrides put them before the screen's.

#include <utility>

#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/app/watch_controls.h"
#include "src/widgets/helpers.h"

namespace orba {

namespace {

// The binding names of the two watch controls.
constexpr std::string_view kPlayPauseBindingName = "orba.watch.play-pause";
constexpr std::string_view kShareBindingName = "orba.watch.share";

}  // namespace

void WatchControls::bind_watch_controls(const AppModel& model, bool playable) {
  const auto* watch = model.route.get_if<Route::Watch>();
  if (!watch) {
    play_pause_control_.reset();
    share_control_.reset();
    current_resource_.reset();
    return;
  }
  const bool same_video = current_resource_ == watch->video_id;
  if (same_video && playable_ == playable) return;

  // Another video binds both afresh; the same one, whose player came to hold a stream it can play
  // or lost it, only play-pause (what waits to be shared stays).
  play_pause_control_.reset();
  if (!same_video) share_control_.reset();
  const std::vector<vesk_actions::Resource> tree = build_action_tree(model);
  const vesk_actions::Resource* current =
      tree.empty() ? nullptr : tree.front().find(std::string(kCurrentResourcePrefix) + watch->video_id);
  if (current) {
    if (playable) {
      if (auto b = vesk_actions::ActionBinding::unit_for(*current, kPlayPauseAction)) {
        play_pause_control_.emplace(std::move(*b));
      }
    }
    if (!same_video) {
      if (auto b = vesk_actions::ActionBinding::unit_for(*current, kShareAction)) share_control_.emplace(std::move(*b));
    }
  }
  current_resource_ = watch->video_id;
  playable_ = playable;
}

bool WatchControls::invoke_device_action(std::string_view name, std::optional<std::string_view> device_id,
                                         DeviceSyncHandle& device_sync) {
  const vesk_actions::Resource sync = device_sync_resource(device_sync.status);
  const vesk_actions::Resource* target = &sync;
  if (device_id) {
    target = sync.find(std::string(kDeviceResourcePrefix) + std::string(*device_id));
    if (!target) return false;
  }

  // An action the status marks unavailable (no device key yet, sync not started) is not invoked:
  // the caller tells the user, and a pasted invite stays in its field.
  const auto spec = target->find_action(name);
  if (!spec || spec->spec.unavailable) return false;

  std::expected<vesk_actions::ActionBinding, vesk_actions::ActionError> binding;
  if (name == kPairAction) {
    const secret::Text invite = take_pairing_invite(device_sync);
    if (invite.size() == 0) return false;
    // The invite goes straight into the arguments (no JSON text that a parser would copy);
    // every copy of the arguments wipes itself.
    vesk_actions::ActionArgs args;
    args.set("invite", std::string(invite.view()));
    auto held = std::make_shared<const vesk_actions::ActionArgs>(std::move(args));
    binding = vesk_actions::ActionBinding::with_source(*target, name, [held] { return *held; });
  } else {
    binding = vesk_actions::ActionBinding::unit_for(*target, name);
  }
  if (!binding) return false;
  auto invocation = vesk_actions::encode_control_invocation(*binding);
  if (!invocation) return false;
  device_invocations_.push_back(std::move(*invocation));
  return true;
}

void WatchControls::emit_play_pause() {
  if (play_pause_control_) (void)play_pause_control_->emit();
}

void WatchControls::emit_share() {
  if (share_control_) (void)share_control_->emit();
}

std::optional<vesk_actions::ControlInvocation> WatchControls::take_control_invocation() {
  if (!device_invocations_.empty()) {
    vesk_ui::ControlInvocation first = std::move(device_invocations_.front());
    device_invocations_.pop_front();
    return first;
  }
  if (auto i = vesk_actions::pop_control_invocation(play_pause_control_ ? &*play_pause_control_ : nullptr)) return i;
  return vesk_actions::pop_control_invocation(share_control_ ? &*share_control_ : nullptr);
}

std::optional<vesk_ui::ControlInvocation> OrbaApp::take_control_invocation() {
  if (auto i = controls_.take_control_invocation()) return i;
  return screen_ ? screen_->take_control_invocation() : std::nullopt;
}

void WatchControls::append_control_bindings(std::vector<vesk_ui::ControlBindingMetadata>& out) const {
  if (play_pause_control_) out.push_back(control_binding_metadata(kPlayPauseBindingName, *play_pause_control_));
  if (share_control_) out.push_back(control_binding_metadata(kShareBindingName, *share_control_));
}

std::vector<vesk_ui::ControlBindingMetadata> OrbaApp::control_action_bindings() const {
  std::vector<vesk_ui::ControlBindingMetadata> out;
  controls_.append_control_bindings(out);
  if (screen_) {
    auto part = screen_->control_action_bindings();
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return out;
}

void WatchControls::refresh_control_availability(const vesk_ui::AvailabilityCtx& ctx) {
  if (play_pause_control_) play_pause_control_->refresh_control_availability(ctx);
  if (share_control_) share_control_->refresh_control_availability(ctx);
}

void OrbaApp::refresh_control_action_availability(const vesk_ui::AvailabilityCtx& ctx) {
  controls_.refresh_control_availability(ctx);
  if (screen_) screen_->refresh_control_action_availability(ctx);
}

}  // namespace orba
