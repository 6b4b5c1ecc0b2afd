#pragma once
// `OrbaApp`: the root widget and the owner of the application's state on the interface thread:
// the model, the back stack, the action hosts, the device-sync handle, the image store, and the
// flags of the per-frame work. Its parts are members with headers of their own: the fetch
// worker's session (src/fetch/channel.h, its answers applied by src/fetch/apply.h), the owner's
// history (src/history/session.h), the shared library's reader (src/library/reader.h), and in
// this folder the watch playback (playback.h), the window's form (window_form.h) and the
// controls it binds itself (watch_controls.h). The class is declared here whole; its work is
// spread over the app_*.cpp files by concern, each named by the section that declares it.
//
// Everything here runs on the interface thread; only the player cell, the two published texts
// and the action queue are shared (and only the published texts with other threads).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/app_action.h"
#include "src/app/playback.h"
#include "src/app/services.h"
#include "src/app/state.h"
#include "src/app/watch_controls.h"
#include "src/app/window_form.h"
#include "src/fetch/channel.h"
#include "src/history/session.h"
#include "src/library/reader.h"
#include "src/model/model.h"
#include "src/sync/handle.h"
#include "vesk/actions/host.h"
#include "vesk/core/published_text.h"
#include "vesk/core/seeded_hash.h"
#include "vesk/media/image_store.h"
#include "vesk/ui/clipboard.h"
#include "vesk/ui/widget.h"
#include "vesk/ui/widgets/scrollable.h"

namespace automerge {
class AutoCommit;
}

namespace orba {

class OrbaApp : public vesk_ui::Widget {
 public:
  // The offline application: the sample catalogue under this user's owner id, the owner's
  // history store, no worker, no image store, device sync unavailable. Never fails; a history
  // store in recovery shows its problem text.
  static OrbaApp create();
  static OrbaApp create(AppServices services);

  OrbaApp(OrbaApp&&) noexcept;
  OrbaApp& operator=(OrbaApp&&) noexcept;
  OrbaApp(const OrbaApp&) = delete;
  OrbaApp& operator=(const OrbaApp&) = delete;
  // Ends the fetch worker and device sync in order (each joined within its bound), and tries
  // once more to save what the disk refused of the history.
  ~OrbaApp() override;

  // ---- Builders (app.cpp; with_route in app_navigation.cpp), declared below ----
  friend OrbaApp launch_live_app(OrbaApp app);
  friend OrbaApp with_window_size(OrbaApp app, double width, double height);
  friend OrbaApp with_model(OrbaApp app, AppModel model);
  friend OrbaApp with_image_store(OrbaApp app, std::shared_ptr<vesk::ImageStore> store);
  friend OrbaApp with_route(OrbaApp app, Route route);

  // ---- Fetch worker (app_fetch.cpp) ----
  // Hands a request to the worker without blocking, starting it first when needed. A full or
  // closed queue drops the request with "Too many requests are pending. Please try again."
  // as the search error (search with the current query), the home error (home feed) or a notice.
  void submit_request(FetchRequest request);
  // `submit_request` in the live application; dropped silently otherwise.
  void submit_live_request(FetchRequest request);
  // Asks for a channel's details once per run (the session keeps the ids asked for).
  void request_channel_details(std::string_view channel_id);
  // Follows the page in view: leaving one ends its requests still running or queued; a page
  // shown again asks again for what its stopped requests did not answer.
  void follow_page();
  // Applies the waiting worker events (a bounded number, none just after "Try again").
  bool handle_worker_result();
  // Shows the loading state of a retried request for `kTryAgainShownFor` at least.
  void hold_answers_after_try_again();
  // When the answers held after "Try again" may be applied, or a refused history save is
  // tried again.
  std::optional<vesk_ui::Instant> next_wake_deadline() const override;

  // ---- Per frame (app_frame.cpp) ----
  void sync_watch_stream();
  // In the live application, a Search page whose query has neither an answer, nor a failure,
  // nor a search on the way (going back to it, a home feed that replaced the results) asks
  // for it: the page never says "No results" for a search that was not answered.
  void sync_search_answer();
  // One change of the owner history (`OwnerHistorySession::apply`).
  bool apply_history_action(const OwnerHistoryAction& action) { return history_.apply(action, model_, dirty_); }
  // Records the video in the history, shows its Watch route and asks for what it needs.
  void open_video(std::string_view video_id);

  // ---- Steps the interface actions and the operations share (app_navigation, app_frame) ----
  void navigate(Route route);
  // Shows the channel's page (closing a narrow sidebar) and, in the live application, asks for
  // the channel. Every open asks, unlike `request_channel_details`: the answer also brings the
  // uploads the page lists, which a channel known with avatar and subscriber count (from a
  // search, say) may still lack, and a page opened again shows fresh uploads.
  void open_channel(std::string_view channel_id);
  // In the live application, asks for the channel and its uploads, which the channel's page
  // shows as loading until they come or fail.
  void ask_for_channel(std::string channel_id);
  // Shows the playlist's page (closing a narrow sidebar) and, in the live application, asks for it.
  void open_playlist(std::string_view playlist_id);
  // Owner-history changes, each under its own mutation id, made in the model only when the
  // store took them (else the history problem is set and false returned).
  bool record_watched(std::string_view video_id);
  bool remove_watched(std::string_view video_id);
  bool clear_watch_history();

  // ---- State, for the screens, the presets and tests ----
  const AppModel& model() const noexcept { return model_; }
  AppModel& model_mut() noexcept { return model_; }
  const Navigation& navigation() const noexcept { return navigation_; }
  // The owner's history (`OwnerHistorySession`); the store waits for a load still under way.
  OwnerHistoryStore& history_store() { return history_.store(model_, dirty_); }
  OwnerHistoryStore& history_store_mut() { return history_.store(model_, dirty_); }
  bool history_loading() const noexcept { return history_.loading(); }
  const DeviceSyncHandle& device_sync() const noexcept { return device_sync_; }
  DeviceSyncHandle& device_sync_mut() noexcept { return device_sync_; }
  void set_device_sync(DeviceSyncHandle handle) { device_sync_ = std::move(handle); }
  vesk_actions::ActionHost& document_host() noexcept { return document_host_; }
  const ActionQueue& actions() const noexcept { return actions_; }
  const std::shared_ptr<vesk::PublishedText>& search_text() const noexcept { return search_text_; }
  const std::shared_ptr<vesk::PublishedText>& palette_text() const noexcept { return palette_text_; }
  vesk::ImageStore* image_store() const noexcept { return image_store_.get(); }
  bool has_fetch_worker() const noexcept { return fetch_.started(); }
  FetchChannel* fetch_channel() noexcept { return fetch_.channel(); }
  const vesk::SeededStringSet& pending_channel_fetches() const noexcept { return fetch_.asked_channels(); }
  const WatchPlayback& playback() const noexcept { return playback_; }
  WatchPlayback& playback_mut() noexcept { return playback_; }
  const WindowForm& window_form() const noexcept { return form_; }
  WindowForm& window_form_mut() noexcept { return form_; }
  const WatchControls& controls() const noexcept { return controls_; }
  WatchControls& controls_mut() noexcept { return controls_; }
  bool live() const noexcept { return live_; }
  bool home_requested() const noexcept { return home_requested_; }
  bool first_frame_done() const noexcept { return first_frame_done_; }
  bool structure_dirty() const noexcept { return dirty_; }
  const AppServices& services() const noexcept { return *services_; }
  // A screen's saved scroll offset ("settings", ...), made at zero when it has none yet.
  std::shared_ptr<vesk_ui::ScrollOffset> scroll_offset(std::string_view screen);

  // ---- Widget operations written here and in app.cpp, app_frame.cpp, app_fetch.cpp ----
  void sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) override;
  bool take_structure_dirty() override;
  bool needs_idle_sync() const override;
  std::string_view type_name() const override { return "OrbaApp"; }
  vesk_ui::Rect bounds() const override { return form_.bounds(); }

  // ---- Event handling (app_events.cpp, which says in what order an event is met) ----
  void handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) override;
  // The clipboard a shared link goes to: the window's once the frame loop has handed it over,
  // else one in memory (offscreen runs, tests).
  vesk_ui::Clipboard& clipboard();

  // ---- Operations (app_operations.cpp) ----
  std::span<const std::string_view> operation_kinds() const override;
  vesk_ui::OperationAnswer execute_operation(std::uint8_t contract, const vesk_ui::EncodedAction& action) override;

  // ---- Layout and the root's answers (app_layout.cpp) ----
  vesk_ui::Widget* screen() noexcept { return screen_.get(); }
  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  void draw_with_presence(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                          vesk_ui::State& state, const vesk_ui::DrawCtx& ctx) override;
  std::vector<const vesk_ui::Widget*> children() const override;
  void for_each_child(vesk_ui::ChildVisitor visit) const override;
  std::vector<vesk_ui::Widget*> children_mut() override;
  std::optional<vesk_ui::AccessNode> accessibility() const override;
  std::vector<std::shared_ptr<vesk_actions::Resource>> action_resources() const override;
  std::vector<std::shared_ptr<vesk_actions::SearchProvider>> search_providers() const override;
  std::optional<vesk_ui::PendingHeads> take_host_pending() override;
  bool needs_animation_frame() const override;
  bool needs_redraw() const override;
  void mark_drawn() override;
  bool is_layout_dirty() const override;
  // The player behind the Watch screen, for the platform.
  const vesk_ui::PlayerHostView* player_host_view() const override { return &playback_; }
  vesk_ui::PlayerHostView* player_host_view_mut() override { return &playback_; }

  // ---- Control invocations (app_controls.cpp): the root's own first, then the screen's ----
  std::optional<vesk_ui::ControlInvocation> take_control_invocation() override;
  std::vector<vesk_ui::ControlBindingMetadata> control_action_bindings() const override;
  void refresh_control_action_availability(const vesk_ui::AvailabilityCtx& ctx) override;

 private:
  OrbaApp() = default;

  // Helpers of the frame and the worker's answers (app_frame, app_device_sync, app_fetch).
  // Each import sets `dirty_` when it changed what is shown. True when the snapshot's history
  // is in the owner's history now (also when all of it already was).
  bool import_pulled_snapshot(automerge::AutoCommit* document, const SyncSnapshot& pulled);
  void apply_resolution_choices(automerge::AutoCommit* document);
  // Opens the first related video once the Watch video's playback reached its end.
  bool autoplay_next();
  bool apply_worker_event(WorkerEvent& event, std::vector<std::string>& channels_to_ask);

  // Helpers of the events, operations and layout (app_events, app_operations, app_layout).
  struct ActionRunner;
  struct OperationRunner;
  void run_app_action(AppAction action, automerge::AutoCommit* document);
  // Whether the top bar's search field has the keyboard focus (the one place Enter searches from).
  bool search_field_focused() const;
  // Navigates to the route; a Search route's query becomes the model's and the search field's.
  void show_route(Route route);
  vesk_ui::Scrollable build_route_screen(const vesk_ui::Theme& theme);

  // The whole state. The services are shared so that moving the application stays cheap.
  std::shared_ptr<const AppServices> services_;
  AppModel model_;
  Navigation navigation_;
  OwnerHistorySession history_;
  bool drawn_ = false;  // a frame has been drawn
  vesk_actions::ActionHost document_host_;
  DeviceSyncHandle device_sync_ = unavailable_device_sync();
  FetchSession fetch_;
  std::shared_ptr<vesk::ImageStore> image_store_;
  ActionQueue actions_;
  std::shared_ptr<vesk::PublishedText> search_text_;
  std::shared_ptr<vesk::PublishedText> palette_text_;
  WatchPlayback playback_;
  WatchControls controls_;
  vesk_ui::Clipboard* window_clipboard_ = nullptr;
  std::unique_ptr<vesk_ui::MemoryClipboard> memory_clipboard_;
  std::unique_ptr<vesk_ui::Widget> screen_;
  vesk::SeededStringMap<std::shared_ptr<vesk_ui::ScrollOffset>> scroll_offsets_;
  WindowForm form_;
  bool first_frame_done_ = false;
  bool dirty_ = false;
  bool live_ = false;
  bool home_requested_ = false;
  SharedLibraryReader library_;
  bool store_wake_adopted_ = false;
};

// The offline application made live: device sync started, no catalogue data, an image store.
OrbaApp launch_live_app(OrbaApp app);
// Bounds (0, 0, width, height), a negative dimension as 0; the narrow state from them.
OrbaApp with_window_size(OrbaApp app, double width, double height);
// Swaps the model (presets): publishes its search and palette queries and gives the application a
// fresh in-memory history store, so fixtures never write history to disk.
OrbaApp with_model(OrbaApp app, AppModel model);
// The store may be shared between applications (the offscreen stills).
OrbaApp with_image_store(OrbaApp app, std::shared_ptr<vesk::ImageStore> store);
// The starting route with an empty back stack (a Search route's query is published too).
OrbaApp with_route(OrbaApp app, Route route);

}  // namespace orba
