#pragma once
// `WatchControls`: the controls the application binds itself, held by the application: the
// play-pause control of the Watch route's video while its player holds a stream it can play (a
// control that could do nothing is not offered), its share control, and the queue of device-sync
// invocations ("pair", "sync", "approve", "revoke"), which the platform takes before any other.
// The platform resolves each invocation in the published tree and hands an operation back.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/actions/emitter.h"
#include "vesk/ui/access.h"
#include "vesk/ui/context.h"

namespace orba {

struct AppModel;
class DeviceSyncHandle;

class WatchControls {
 public:
  // Keeps the share control bound to the Watch route's video, and the play-pause control while
  // `playable` (none elsewhere).
  void bind_watch_controls(const AppModel& model, bool playable);
  // Queues an invocation of the device-sync resource's action ("pair", "sync", or "approve" and
  // "revoke" of a device); false when it cannot be bound or encoded ("pair": no invite pasted).
  bool invoke_device_action(std::string_view name, std::optional<std::string_view> device_id,
                            DeviceSyncHandle& device_sync);
  const std::optional<vesk_actions::ActionEmitter>& play_pause_control() const noexcept { return play_pause_control_; }
  const std::optional<vesk_actions::ActionEmitter>& share_control() const noexcept { return share_control_; }
  // Asks the platform to run the bound control (nothing when none is bound).
  void emit_play_pause();
  void emit_share();

  // A queued device invocation first, then the watch controls'.
  std::optional<vesk_actions::ControlInvocation> take_control_invocation();
  void append_control_bindings(std::vector<vesk_ui::ControlBindingMetadata>& out) const;
  void refresh_control_availability(const vesk_ui::AvailabilityCtx& ctx);

 private:
  std::optional<std::string> current_resource_;  // the video the watch controls were last bound for
  bool playable_ = false;                         // whether play-pause was bound for it
  std::optional<vesk_actions::ActionEmitter> play_pause_control_;
  std::optional<vesk_actions::ActionEmitter> share_control_;
  std::deque<vesk_actions::ControlInvocation> device_invocations_;  // the root's own queue, taken first
};

}  // namespace orba
