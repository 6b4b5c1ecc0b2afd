#pragma once
// `OrbaApp`: the root widget and the owner of the application's state on the interface thread:
// the model, the back stack, the action hosts, the device-sync handle, the image store, the
// player, and the flags of the per-frame work. Its neighbours are members of their own folder:
// the fetch worker's session (src/fetch/channel.h, its answers applied by src/fetch/apply.h),
// the owner's history (src/history/session.h) and the shared library's reader
// (src/library/reader.h).
//
// The class is declared here whole; its work is spread over several files by concern:
//   app.cpp             construction, the builders, the widget basics
//   app_fetch.cpp       requests to the fetch worker, draining its events, the stream it found
//   app_frame.cpp       the per-frame sync, playback following, opening a video
//   app_device_sync.cpp pulled device-sync data and its import
//   app_navigation.cpp  the back stack and the window-size rules
//   app_events.cpp      input events and the interface actions of the queue
//   app_operations.cpp  the registry's operations ("orba.operation")
//   app_layout.cpp      the screen's composition, the window-size rules, the root's answers
//   app_controls.cpp    the watch controls and device-sync invocations
// and what they share beside it: services.h (what the application is built from), state.h
// (its small state records), texts.h (what it tells the user), layout_rules.h (the window-size
// rules), pulled.h (the limits of pulled device-sync data).
//
// Construction: `OrbaApp::create()` gives the offline application; `launch_live_app` turns it
// live; `with_window_size`, `with_model`, `with_image_store` and `with_route` are the builders
// the launch factory and the presets use. Each takes the application by value and returns it.
//
// Everything here runs on the interface thread; only the player cell, the two published texts
// and the action queue are shared (and only the published texts with other threads).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/app_action.h"
#include "src/app/services.h"
#include "src/app/state.h"
#include "src/fetch/channel.h"
#include "src/history/session.h"
#include "src/library/reader.h"
#include "src/model/model.h"
#include "src/screens/watch.h"
#include "src/sync/handle.h"
#include "vesk/actions/emitter.h"
#include "vesk/actions/host.h"
#include "vesk/core/published_text.h"
#include "vesk/core/seeded_hash.h"
#include "vesk/media/image_store.h"
#include "vesk/media/player_cell.h"
#include "vesk/ui/clipboard.h"
#include "vesk/ui/widget.h"
#include "vesk/ui/widgets/scrollable.h"

namespace automerge {
class AutoCommit;
}

namespace orba {

// The player's settings entry whose choices are the preferred qualities, in this order (the
// watch page hands it to the player).
inline constexpr std::string_view kResolutionSetting = kQualitySettingKey;

// ---- Helpers -----------------------------------------------------------------------------


// Seconds as whole milliseconds for a seek: NaN and negatives give 0, +infinity and values
// past the 64-bit range give the largest value; checked before any conversion.
std::uint64_t seconds_to_ms(double seconds) noexcept;

class OrbaApp : public vesk_ui::Widget, public vesk_ui::PlayerHostView {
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
  // Ends the fetch worker and device sync in order (each joined within its bound).
  ~OrbaApp() override;

  // ---- Builders (friends below take the application by value) ----
  friend OrbaApp launch_live_app(OrbaApp app);
  friend OrbaApp with_window_size(OrbaApp app, double width, double height);
  friend OrbaApp with_model(OrbaApp app, AppModel model);
  friend OrbaApp with_image_store(OrbaApp app, std::shared_ptr<vesk::ImageStore> store);
  friend OrbaApp with_route(OrbaApp app, Route route);

  // ---- Fetch worker ----
  // Hands a request to the worker without blocking, starting it first when needed. A full or
  // closed queue drops the request with "Too many requests are pending. Please try again."
  // as the search error (search with the current query), the home error (home feed) or a notice.
  void submit_request(FetchRequest request);
  // `submit_request` in the live application; dropped silently otherwise.
  void submit_live_request(FetchRequest request);
  // Asks for a channel's details once per run (see the set of ids below).
  void request_channel_details(std::string_view channel_id);
  // Applies at most 32 waiting worker events; true when anything changed. Just after "Try
  // again" the events wait (see `kTryAgainShownFor`).
  bool handle_worker_result();
  // Shows the loading state of a retried request for `kTryAgainShownFor` at least.
  void hold_answers_after_try_again();
  // When the answers held after "Try again" may be applied.
  std::optional<vesk_ui::Instant> next_wake_deadline() const override;

  // ---- Per frame ----
  void sync_watch_stream();
  // In the live application, a Search page whose query has neither an answer, nor a failure,
  // nor a search on the way (going back to it, a home feed that replaced the results) asks
  // for it: the page never says "No results" for a search that was not answered.
  void sync_search_answer();
  // Forgets the Watch video's failed stream so that it is asked for again.
  void retry_stream();
  // One change of the owner history; on failure the history problem text is set.
  bool apply_history_action(const OwnerHistoryAction& action) { return history_.apply(action, model_, dirty_); }
  bool skip_current_segment();
  bool autoplay_next();
  // The Watch video's duration in seconds when the model knows it.
  std::optional<double> current_video_duration() const;
  // Records the video in the history, shows its Watch route and asks for what it needs.
  void open_video(std::string_view video_id);

  // ---- Steps the interface actions and the operations share ----
  // Shows the channel's page (closing a narrow sidebar) and, in the live application, asks for
  // the channel. Every open asks, unlike `request_channel_details`: the answer also brings the
  // uploads the page lists, which a channel known with avatar and subscriber count (from a
  // search, say) may still lack, and a page opened again shows fresh uploads.
  void open_channel(std::string_view channel_id);
  // Shows the playlist's page (closing a narrow sidebar) and, in the live application, asks for it.
  void open_playlist(std::string_view playlist_id);
  // Owner-history changes, each under its own mutation id, made in the model only when the
  // store took them (else the history problem is set and false returned).
  bool record_watched(std::string_view video_id);
  bool remove_watched(std::string_view video_id);
  bool clear_watch_history();

  // ---- Navigation ----
  void navigate(Route route);
  // Whether the layout is narrow for the current bounds and scale.
  bool is_narrow() const noexcept;

  // ---- State, for the screens, the presets and tests ----
  const AppModel& model() const noexcept { return model_; }
  AppModel& model_mut() noexcept { return model_; }
  const Navigation& navigation() const noexcept { return navigation_; }
  // The owner's history store; while its document is still loading, these wait for the load.
  OwnerHistoryStore& history_store() { return history_.store(model_, dirty_); }
  OwnerHistoryStore& history_store_mut() { return history_.store(model_, dirty_); }
  // Whether the store's document is still being loaded (nothing has waited for it yet).
  bool history_loading() const noexcept { return history_.loading(); }
  const DeviceSyncHandle& device_sync() const noexcept { return device_sync_; }
  DeviceSyncHandle& device_sync_mut() noexcept { return device_sync_; }
  void set_device_sync(DeviceSyncHandle handle) { device_sync_ = std::move(handle); }
  vesk_actions::ActionHost& document_host() noexcept { return document_host_; }
  const ActionQueue& actions() const noexcept { return actions_; }
  const std::shared_ptr<vesk::PublishedText>& search_text() const noexcept { return search_text_; }
  const std::shared_ptr<vesk::PublishedText>& palette_text() const noexcept { return palette_text_; }
  const vesk::media::SharedPlayer& player() const noexcept { return player_; }
  vesk::ImageStore* image_store() const noexcept { return image_store_.get(); }
  bool has_fetch_worker() const noexcept { return fetch_.started(); }
  FetchChannel* fetch_channel() noexcept { return fetch_.channel(); }
  const vesk::SeededStringSet& pending_channel_fetches() const noexcept { return fetch_.asked_channels(); }
  const std::optional<std::string>& requested_stream() const noexcept { return requested_stream_; }
  const std::optional<std::string>& loaded_stream() const noexcept { return loaded_stream_; }
  const SegmentMarker& segment_marker() const noexcept { return segment_marker_; }
  bool live() const noexcept { return live_; }
  bool home_requested() const noexcept { return home_requested_; }
  bool media_keys_enabled() const noexcept { return media_keys_enabled_; }
  bool first_frame_done() const noexcept { return first_frame_done_; }
  std::optional<bool> narrow() const noexcept { return narrow_; }
  bool structure_dirty() const noexcept { return dirty_; }
  const AppServices& services() const noexcept { return *services_; }

  // ---- Setters of the interface presets and demo states ----
  bool sidebar_forced_open() const noexcept { return sidebar_forced_open_; }
  void set_sidebar_forced_open(bool open) noexcept { sidebar_forced_open_ = open; }
  // A screen's saved scroll offset ("settings", ...), made at zero when it has none yet.
  std::shared_ptr<vesk_ui::ScrollOffset> scroll_offset(std::string_view screen);
  void set_player(vesk::media::SharedPlayer player) { player_ = std::move(player); }
  void set_loaded_stream(std::optional<std::string> video_id) {
    held_stream_ = video_id;
    loaded_stream_ = std::move(video_id);
  }
  // The video whose stream the player holds, playing or not (kept when the page is left).
  const std::optional<std::string>& held_stream() const noexcept { return held_stream_; }
  const std::optional<StreamFailure>& stream_failure() const noexcept { return stream_failure_; }
  // The demo video and its clip, which then plays whenever that video is shown.
  void set_demo_clip(DemoClip clip) { demo_clip_ = std::move(clip); }

  // ---- Widget operations written here ----
  void sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) override;
  bool take_structure_dirty() override;
  bool needs_idle_sync() const override;
  std::string_view type_name() const override { return "OrbaApp"; }
  vesk_ui::Rect bounds() const override { return bounds_; }

  // ---- Event handling (app_events.cpp) ----
  // Shortcut keys and the edge swipe, then the screen, then Enter and Escape when no widget took
  // them; then every queued interface action runs, the stream follows the route and the worker's
  // results are applied.
  void handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) override;
  void close_sidebar_if_narrow() noexcept;
  // The clipboard a shared link goes to: the window's once the frame loop has handed it over,
  // else one in memory (offscreen runs, tests).
  vesk_ui::Clipboard& clipboard();

  // ---- Operations (app_operations.cpp) ----
  std::span<const std::string_view> operation_kinds() const override;
  vesk_ui::OperationAnswer execute_operation(std::uint8_t contract, const vesk_ui::EncodedAction& action) override;

  // ---- Layout and the root's answers (app_layout.cpp) ----
  double sidebar_width() const noexcept;
  bool sidebar_is_open() const noexcept;
  // Whether the sidebar is on the screen: the user's choice once made, else open when forced
  // (the "--narrow" preset) or wide. The toggle, Escape and the narrow closing act on this, so
  // a forced drawer closes like any other.
  bool sidebar_shown() const noexcept;
  double content_width() const noexcept;
  // The top bar's compact form: a window at most 480 wide at large scale.
  bool compact_top_bar() const noexcept;
  std::optional<bool> sidebar_open() const noexcept { return sidebar_open_; }
  float layout_scale() const noexcept { return layout_scale_; }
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
  const vesk_ui::PlayerHostView* player_host_view() const override { return this; }
  vesk_ui::PlayerHostView* player_host_view_mut() override { return this; }
  std::optional<bool> player_choice() const override;
  vesk_ui::PlayerCounter player_counter() const override;
  void set_player_choice(bool value) override;

  // ---- Control invocations (app_controls.cpp) ----
  // Keeps the play-pause and share controls bound to the Watch route's video (none elsewhere).
  void bind_watch_controls();
  // Queues an invocation of the device-sync resource's action ("pair", "sync", or "approve" and
  // "revoke" of a device); false when it cannot be bound or encoded ("pair": no invite pasted).
  bool invoke_device_action(std::string_view name, std::optional<std::string_view> device_id);
  const std::optional<vesk_actions::ActionEmitter>& play_pause_control() const noexcept { return play_pause_control_; }
  const std::optional<vesk_actions::ActionEmitter>& share_control() const noexcept { return share_control_; }
  std::optional<vesk_ui::ControlInvocation> take_control_invocation() override;
  std::vector<vesk_ui::ControlBindingMetadata> control_action_bindings() const override;
  void refresh_control_action_availability(const vesk_ui::AvailabilityCtx& ctx) override;

 private:
  OrbaApp() = default;

  // Helpers of the frame (app_frame.cpp, app_device_sync.cpp).
  // Each import sets `dirty_` when it changed what is shown. True when the snapshot's history
  // is in the owner's history now (also when all of it already was).
  bool import_pulled_snapshot(automerge::AutoCommit* document, const SyncSnapshot& pulled);
  void apply_resolution_choices(automerge::AutoCommit* document);
  void follow_playback(const std::string& video_id);
  // Drops the stream the player holds: an empty player.
  void stop_player();
  // Opens the demo clip for its video on a generated engine, from the start, playing.
  void play_demo_clip();
  bool update_segment_marker(const Video& video, double position);
  // The Watch route's video when the model knows it.
  const Video* watched_video() const;

  // Helpers of the fetch channel (app_fetch.cpp).
  bool apply_worker_event(WorkerEvent& event, std::vector<std::string>& channels_to_ask);
  bool apply_stream(WorkerEvent::Stream& stream);
  bool apply_stream_failure(const WorkerEvent::Failed& failed);

  // Helpers of the events, operations and layout (app_events.cpp, app_operations.cpp,
  // app_layout.cpp).
  struct ActionRunner;
  struct OperationRunner;
  void run_app_action(AppAction action, automerge::AutoCommit* document);
  // Navigates to the route; a Search route's query becomes the model's and the search field's.
  void show_route(Route route);
  vesk_ui::Scrollable build_route_screen(const vesk_ui::Theme& theme);
  // What the player of the Watch page of this video says, if anything.
  PlayerNote player_note(std::string_view video_id) const;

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
  vesk::media::SharedPlayer player_;
  std::optional<std::string> requested_stream_;
  std::optional<std::string> loaded_stream_;
  std::optional<std::string> held_stream_;
  std::optional<StreamFailure> stream_failure_;
  std::optional<DemoClip> demo_clip_;
  std::optional<std::string> current_resource_;  // the video the watch controls were last bound for
  std::optional<vesk_actions::ActionEmitter> play_pause_control_;
  std::optional<vesk_actions::ActionEmitter> share_control_;
  std::deque<vesk_ui::ControlInvocation> device_invocations_;  // the root's own queue, taken first
  vesk_ui::Clipboard* window_clipboard_ = nullptr;
  std::unique_ptr<vesk_ui::MemoryClipboard> memory_clipboard_;
  std::unique_ptr<vesk_ui::Widget> screen_;
  vesk::SeededStringMap<std::shared_ptr<vesk_ui::ScrollOffset>> scroll_offsets_;
  vesk_ui::Rect bounds_;
  float layout_scale_ = 1.0f;
  std::optional<bool> narrow_;
  std::optional<bool> sidebar_open_;
  bool sidebar_forced_open_ = false;
  std::optional<bool> narrow_built_;
  // The rest of the width-dependent form the tree was built with.
  double sidebar_width_built_ = 0;
  bool compact_built_ = false;
  vesk_ui::Rect built_bounds_;  // the size the current tree was built for
  SwipeGesture swipe_;
  vesk_ui::Point pointer_;
  SegmentMarker segment_marker_;
  bool first_frame_done_ = false;
  bool dirty_ = false;
  bool live_ = false;
  bool home_requested_ = false;
  bool media_keys_enabled_ = false;
  SharedLibraryReader library_;
  bool store_wake_adopted_ = false;
};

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
