// The registry's one-shot operations ("orba.operation"), as the platform hands them over after a
// control invocation or a palette choice: decoded, checked against the contract their action spec
// declared, and carried out. What goes wrong inside an operation is a notice; only an operation
// that does not decode or does not match its contract is a failure.

#include <array>
#include <fmt/format.h>
#include <utility>

#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/history/actions.h"
#include "src/model/lookup.h"
#include "src/model/update.h"

namespace orba {

namespace {

constexpr std::array<std::string_view, 1> kOperationKinds = {kOrbaOperationKind};

}  // namespace

std::span<const std::string_view> OrbaApp::operation_kinds() const { return kOperationKinds; }

// The operations and the interface actions of the same names share their steps (`open_video`,
// `open_channel`, `open_playlist`, the history changes). What differs between the two paths:
// - OpenVideo, OpenChannel, OpenPlaylist: an operation may come from a palette or a registry
//   tree built before the model lost the item, so it opens only what the model still holds and
//   otherwise says the item is no longer available. An interface action comes from the page
//   showing the item or from a link, and opens it as it is (the page fills in from its fetch).
// - OpenVideo here leaves the sidebar as it is; the interface action also closes a narrow one.
// - ClearHistory is silent here; the interface action (the history page's button) confirms it
//   with a notice.
// - TogglePlayback and Share act on the player and the clipboard here. Their interface actions
//   only invoke the watch page's bound controls, which come back as these operations.
struct OrbaApp::OperationRunner {
  OrbaApp& app;

  AppModel& model() { return app.model_; }
  void notice(std::string_view text) { push_notice(model(), std::string(text)); }

  void operator()(OrbaOperation::TogglePlayback&) {
    auto player = app.playback_.player()->borrow_mut();
    player->toggle_play();
    model().playing = player->is_playing();
  }
  void operator()(OrbaOperation::ToggleSidebar&) { app.form_.toggle_sidebar(); }
  void operator()(OrbaOperation::Share& op) {
    const std::string link = fmt::format("{}/{}", app.services_->short_link, op.video_id);
    app.clipboard().set_text(link);
    push_notice(model(), fmt::format(fmt::runtime(kLinkCopiedNotice), link));
  }
  void operator()(OrbaOperation::Navigate& op) {
    app.show_route(std::move(op.route));
    app.form_.close_sidebar_if_narrow();
  }
  void operator()(OrbaOperation::OpenVideo& op) {
    if (!find_video(model(), op.video_id)) return notice(kVideoGoneNotice);
    app.open_video(op.video_id);
  }
  void operator()(OrbaOperation::OpenChannel& op) {
    if (!find_channel(model(), op.channel_id)) return notice(kCreatorGoneNotice);
    app.open_channel(op.channel_id);
  }
  void operator()(OrbaOperation::OpenPlaylist& op) {
    if (!find_playlist(model(), op.playlist_id)) return notice(kPlaylistGoneNotice);
    app.open_playlist(op.playlist_id);
  }
  void operator()(OrbaOperation::Download& op) {
    push_notice(model(), fmt::format(fmt::runtime(kDownloadUnavailableNotice), op.video_id));
  }
  void operator()(OrbaOperation::PairDevice& op) {
    // The invite the operation carries (the input buffer was emptied when the action was bound);
    // both copies are wiped when they go.
    if (!request_pairing(app.device_sync_, secret::Text(op.invite))) notice(kPairingBusyNotice);
  }
  void operator()(OrbaOperation::SyncDevices&) {
    app.history_store();  // the state sent holds the history list, read once the history has loaded
    if (!send_sync_command(app.device_sync_, SyncCommand::Sync{sync_snapshot_from_state(model())})) {
      notice(kSyncBusyNotice);
    }
  }
  void operator()(OrbaOperation::ApproveDevice& op) {
    if (!request_approve(app.device_sync_, std::move(op.peer_id))) notice(kApprovalNotQueuedNotice);
  }
  void operator()(OrbaOperation::RevokeDevice& op) {
    if (!request_revoke(app.device_sync_, std::move(op.peer_id))) notice(kRevocationNotQueuedNotice);
  }
  void operator()(OrbaOperation::RecordHistory& op) { app.record_watched(op.video_id); }
  void operator()(OrbaOperation::RemoveHistory& op) { app.remove_watched(op.video_id); }
  void operator()(OrbaOperation::ClearHistory&) { app.clear_watch_history(); }
};

vesk_ui::OperationAnswer OrbaApp::execute_operation(std::uint8_t contract, const vesk_ui::EncodedAction& action) {
  if (contract == 0) return vesk_ui::OperationAnswer::not_handled();
  auto decoded = decode_operation(action);
  if (!decoded) return vesk_ui::OperationAnswer::failed(std::move(decoded.error().message));
  if (!*decoded) return vesk_ui::OperationAnswer::not_handled();
  OrbaOperation& operation = **decoded;
  if (operation_contract(operation) != contract) {
    return vesk_ui::OperationAnswer::failed(std::string(kContractMismatch));
  }
  std::visit(OperationRunner{*this}, operation.value);
  dirty_ = true;
  return vesk_ui::OperationAnswer::ok();
}

}  // namespace orba
