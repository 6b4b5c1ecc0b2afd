// The registry's one-shot operations ("orba.operation"), as the platform hands them over after a
// control invocation or a palette choice: decoded, checked against the contract their action spec
// declared, and carried out. What goes wrong inside an operation is a notice; only an operation
// that does not decode or does not match its contract is a failure.

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <utility>

#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/history/actions.h"
#include "src/model/lookup.h"
#include "src/model/update.h"

namespace orba {

namespace {

constexpr std::array<std::string_view, 1> kOperationKinds = {kOrbaOperationKind};

}  // namespace

std::span<const std::string_view> OrbaApp::operation_kinds() const { return kOperationKinds; }

struct OrbaApp::OperationRunner {
  OrbaApp& app;

  AppModel& model() { return app.model_; }
  void notice(std::string_view text) { push_notice(model(), std::string(text)); }

  void operator()(OrbaOperation::TogglePlayback&) {
    auto player = app.player_->borrow_mut();
    player->toggle_play();
    model().playing = player->is_playing();
  }
  void operator()(OrbaOperation::ToggleSidebar&) { app.sidebar_open_ = !app.sidebar_shown(); }
  void operator()(OrbaOperation::Share& op) {
    const std::string link = fmt::format("{}/{}", app.services_->short_link, op.video_id);
    app.clipboard().set_text(link);
    push_notice(model(), fmt::format(fmt::runtime(kLinkCopiedNotice), link));
  }
  void operator()(OrbaOperation::Navigate& op) {
    app.show_route(std::move(op.route));
    app.close_sidebar_if_narrow();
  }
  void operator()(OrbaOperation::OpenVideo& op) {
    if (!find_video(model(), op.video_id)) return notice(kVideoGoneNotice);
    app.open_video(op.video_id);
  }
  void operator()(OrbaOperation::OpenChannel& op) {
    if (!find_channel(model(), op.channel_id)) return notice(kCreatorGoneNotice);
    app.navigate(Route::Channel{op.channel_id});
    app.close_sidebar_if_narrow();
    app.submit_live_request(FetchRequest::ChannelDetails{std::move(op.channel_id)});
  }
  void operator()(OrbaOperation::OpenPlaylist& op) {
    if (!find_playlist(model(), op.playlist_id)) return notice(kPlaylistGoneNotice);
    app.navigate(Route::Playlist{op.playlist_id});
    app.close_sidebar_if_narrow();
    app.submit_live_request(FetchRequest::Playlist{std::move(op.playlist_id)});
  }
  void operator()(OrbaOperation::Download& op) {
    push_notice(model(), fmt::format(fmt::runtime(kDownloadUnavailableNotice), op.video_id));
  }
  void operator()(OrbaOperation::PairDevice& op) {
    // The invite the operation carries (the input buffer was emptied when the action was bound);
    // both copies are wiped when they go.
    if (!request_pairing(app.device_sync_, SecretText(op.invite))) notice(kPairingBusyNotice);
  }
  void operator()(OrbaOperation::SyncDevices&) {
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
  void operator()(OrbaOperation::RecordHistory& op) {
    const std::uint64_t now = app.services_->unix_ms();
    const OwnerHistoryAction entry{OwnerHistoryAction::SetEntry{
        op.video_id, now, true, fmt::format("{}:watch:{}:{}", model().owner_id, op.video_id, now)}};
    if (app.apply_history_action(entry)) record_history_id(model(), op.video_id);
  }
  void operator()(OrbaOperation::RemoveHistory& op) {
    // A tombstone, so that the removal also reaches devices that still hold the entry.
    const std::uint64_t now = app.services_->unix_ms();
    const OwnerHistoryAction entry{OwnerHistoryAction::SetEntry{
        op.video_id, now, false, fmt::format("{}:remove:{}:{}", model().owner_id, op.video_id, now)}};
    if (app.apply_history_action(entry)) std::erase(model().history, op.video_id);
  }
  void operator()(OrbaOperation::ClearHistory&) {
    const std::uint64_t now = app.services_->unix_ms();
    const OwnerHistoryAction clear{
        OwnerHistoryAction::Clear{now, fmt::format("{}:clear:all:{}", model().owner_id, now)}};
    if (app.apply_history_action(clear)) model().history.clear();
  }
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
