#pragma once
// The window's frame loop without the window: it owns the root widget and drives it.
//
// A frame: `sync` (with the shared document), `take_structure_dirty`, `build_layout` when the
// structure is dirty, the layout pass only when something needs measuring (a rebuild, a new
// viewport, or the root's `layout_needs_measure`), `apply_layout` (and at once another frame
// when that marked the root dirty), `draw_with_presence`, `mark_drawn`; then control
// availability is refreshed, invocations are taken and routed (vesk/ui/invocation_routing.h;
// a sink set for tests takes them instead), and the document is asked to save.
//
// Frames run after an event, a rebuild, an animation frame or a widget's wake deadline. A root
// that wants idle sync gets idle ticks at a lower rate: `sync` and `take_structure_dirty` only,
// and a frame only when the structure changed. A document whose save failed is tried again when
// its back-off ends, and a frame follows when its save state changed. An idle window with
// nothing in flight wakes for nothing at all.
//
// The loop also owns what the platform adds around the widgets: keyboard focus (by click, by
// Tab and Shift+Tab, restored by widget id after a rebuild), the saved states of widgets with a
// presence key (carried from one tree to the next while the widget stays in it), cursor shapes,
// tooltips and the input-method rectangle. Text layouts that no frame has used since the last
// layout pass are handed back a second after the last frame (a window being resized lays every
// text out anew at each width). After anything but a pointer move (a wheel turn, a
// key, a click) and after every rebuild, the root is handed a move to where the pointer rests,
// so hover highlights and the tooltip follow the content under it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vesk/core/clock.h"
#include "vesk/core/shared_document.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/wake_set.h"
#include "vesk/ui/widget.h"

namespace vesk_actions {
class ActionRegistry;
class ResourceIndex;
}

namespace vesk_ui {

class Clipboard;
class SharedDocument;

struct LoopStats {
  std::uint64_t frames = 0;       // frames run (each one drawn)
  std::uint64_t builds = 0;       // structure rebuilds
  std::uint64_t layouts = 0;      // layout passes
  std::uint64_t idle_ticks = 0;   // idle-sync ticks
  std::uint64_t events = 0;       // input events handled
  std::uint64_t invocations = 0;  // control invocations taken
};

class FrameLoop {
 public:
  static constexpr auto kAnimationInterval = std::chrono::milliseconds(16);
  static constexpr auto kIdleSyncInterval = std::chrono::milliseconds(100);
  static constexpr auto kTooltipDelay = std::chrono::milliseconds(600);
  // Frames run back to back while `apply_layout` keeps marking the root dirty.
  static constexpr int kMaxPassesPerFrame = 4;
  // Control invocations handed on per frame, at most.
  static constexpr int kMaxInvocationsPerFrame = 64;
  static constexpr float kTooltipTextSize = 12.0f;
  // A tooltip shows this many lines of its text at most, the last one ending in an ellipsis.
  static constexpr std::size_t kTooltipMaxLines = 10;
  // Text layouts that no frame has used since the last layout pass are dropped once no frame
  // has run for this long, when they hold this many bytes or more.
  static constexpr auto kUnusedTextDelay = std::chrono::seconds(1);
  static constexpr std::size_t kUnusedTextBytes = 1024 * 1024;

  // Where taken control invocations go instead of the platform's own routing (a test seam).
  using InvocationSink = std::function<void(Widget& root, ControlInvocation invocation)>;

  // `waker` is called from any thread after a text is published; the loop marks itself
  // woken first, so the next `step` runs a frame that syncs the new text.
  FrameLoop(std::unique_ptr<Widget> root, const vesk::Clock& clock, std::function<void()> waker = {});
  ~FrameLoop();
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  void set_theme(Theme theme);
  // The interface scale handed to layouts (1.0 unless set explicitly).
  void set_ui_scale(float scale);
  void set_document(SharedDocument* document) noexcept { document_ = document; }
  void set_registry(const vesk_actions::ActionRegistry* registry) noexcept { registry_ = registry; }
  void set_invocation_sink(InvocationSink sink) { sink_ = std::move(sink); }
  void set_clipboard(Clipboard* clipboard) noexcept { clipboard_ = clipboard; }
  // The window's size in logical pixels and the display's scale factor (physical pixels per
  // logical pixel).
  void set_viewport(float width, float height, double scale_factor);

  // Hands an input event (pointer positions in physical pixels) to the root; a frame follows.
  // Before the first frame, that frame's tree is built and laid out first, so the event meets
  // the tree the frame shows.
  void dispatch(Event event);
  // Asks for a frame on the next step (a window that was exposed, a test that wants frames).
  void request_frame() noexcept { frame_wanted_ = true; }

  // When the loop wants to run next; nothing while it only waits for input.
  std::optional<vesk::Clock::time_point> next_wake() const;
  // Runs whatever is due now: a frame, or an idle tick (which may turn into a frame). Answers
  // whether a frame was drawn.
  bool step();
  // Runs a frame now, whatever is due.
  void run_frame();

  const Scene& scene() const noexcept { return scene_; }
  const Theme& theme() const noexcept { return theme_; }
  const LoopStats& stats() const noexcept { return stats_; }
  Widget* root() noexcept { return root_.get(); }
  TextRenderer& text_renderer() noexcept { return text_; }
  // The cursor over the pointer's position (none: the default arrow).
  std::optional<CursorShape> cursor() const;
  // Where the focused widget's caret is, in logical pixels, when it takes text input.
  std::optional<Rect> ime_rect() const;
  const std::optional<std::string>& focused_id() const noexcept { return focused_id_; }
  // Whether the focus came from the keyboard, so that the focused control draws it.
  bool focus_visible() const noexcept { return focus_visible_; }
  Widget* focused() noexcept { return focused_; }
  const std::optional<Tooltip>& shown_tooltip() const noexcept { return tooltip_shown_; }

  // What assistive technology asks of a widget of the current tree, done as the matching input
  // does it: Focus moves the keyboard focus there as Tab does, Blur takes it away, a click
  // focuses what it lands on before the widget acts, and ScrollIntoView scrolls as Tab does.
  // A frame follows. Answers whether the widget took it.
  bool perform_access_action(Widget& target, AccessAction action, const ActionData& data);

  // Ends the loop's part in order: published texts are refused from now on, then the root is
  // dropped (its threads end with it). The document is the caller's to flush afterwards.
  void shutdown();

 private:
  void frame_pass(bool& built, bool& computed);
  void save_widget_states();
  void restore_after_build();
  void set_focus_to(Widget* target);
  void move_focus(bool backwards);
  // Brings the widget into view in every scroll view around it.
  void reveal(Widget& target);
  std::optional<Tooltip> tooltip_under_pointer() const;
  // `found`: what is under the pointer now.
  void update_tooltip_candidate(std::optional<Tooltip> found);
  // Hands the root a move to where the pointer already is, after the content may have moved.
  void refresh_hover();
  void hide_tooltip();
  void draw_tooltip();
  void release_unused_text(vesk::Clock::time_point now);
  EventCtx event_ctx() const;
  vesk::Clock::time_point deadline_at() const;
  Instant now() const;

  std::unique_ptr<Widget> root_;
  const vesk::Clock& clock_;
  // Set from any thread by a publication's wake-up; taken by `step`.
  std::atomic<bool> woken_{false};
  WakeSet wakes_;
  layout::Tree tree_;
  layout::NodeId root_node_{};
  TextRenderer text_{1.0f};
  Theme theme_;
  float ui_scale_ = 1.0f;
  State state_;
  Scene scene_;
  SharedDocument* document_ = nullptr;
  DocumentSaveState document_state() const;
  // When the document tries a failed save again, without a change (none while none is pending).
  std::optional<vesk::Clock::time_point> save_retry_at() const;
  void save_document();
  const vesk_actions::ActionRegistry* registry_ = nullptr;
  InvocationSink sink_;
  // The root's published actions by address, for availability and routing.
  std::unique_ptr<vesk_actions::ResourceIndex> resources_;
  Clipboard* clipboard_ = nullptr;

  float width_ = 0, height_ = 0;
  double scale_factor_ = 1.0;
  bool built_once_ = false;
  bool viewport_changed_ = true;
  bool carried_dirty_ = false;
  bool frame_wanted_ = true;

  // What the last frame asked for.
  bool wants_animation_ = false;
  bool wants_idle_sync_ = false;
  std::optional<Instant> wake_deadline_;
  vesk::Clock::time_point last_frame_{};
  vesk::Clock::time_point last_idle_{};

  Widget* focused_ = nullptr;  // valid until the next rebuild
  std::optional<std::string> focused_id_;
  bool focus_visible_ = false;
  Point pointer_{-1, -1};  // logical
  bool pointer_inside_ = false;
  bool hover_stale_ = false;  // the content may have moved under the pointer since it was hovered
  std::optional<Tooltip> tooltip_candidate_;
  std::optional<Tooltip> dismissed_tooltip_;  // hidden by a press or a key, until the pointer moves
  std::optional<vesk::Clock::time_point> tooltip_due_;
  std::optional<Tooltip> tooltip_shown_;

  LoopStats stats_;
  bool shut_down_ = false;
};

}  // namespace vesk_ui
