#include "vesk/ui/frame_loop.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "vesk/actions/binding.h"
#include "vesk/core/log.h"
#include "vesk/ui/clipboard.h"
#include "vesk/ui/instant.h"
#include "vesk/ui/invocation_routing.h"
#include "vesk/core/shared_document.h"
#include "vesk/ui/tree_walk.h"

namespace vesk_ui {
namespace {

constexpr double kTooltipPadX = 8, kTooltipPadY = 5, kTooltipGap = 18, kTooltipMaxWidth = 360;

std::optional<Point> event_position(const Event& e) {
  if (const auto* m = e.get<ev::PointerMove>()) return Point{m->x, m->y};
  if (const auto* d = e.get<ev::PointerDown>()) return Point{d->x, d->y};
  if (const auto* u = e.get<ev::PointerUp>()) return Point{u->x, u->y};
  if (const auto* w = e.get<ev::Wheel>()) return Point{w->x, w->y};
  return std::nullopt;
}

}  // namespace

FrameLoop::FrameLoop(std::unique_ptr<Widget> root, const vesk::Clock& clock, std::function<void()> waker)
    : root_(std::move(root)), clock_(clock), wakes_([this, waker = std::move(waker)] {
        woken_.store(true, std::memory_order_release);
        if (waker) waker();
      }) {
  last_frame_ = last_idle_ = clock_.now();
  resources_ = std::make_unique<vesk_actions::ResourceIndex>([this] { return root_->action_resources(); });
}

FrameLoop::~FrameLoop() { shutdown(); }

void FrameLoop::set_theme(Theme theme) {
  theme_ = theme.with_scale(ui_scale_);
  carried_dirty_ = true;
  frame_wanted_ = true;
}

void FrameLoop::set_ui_scale(float scale) {
  ui_scale_ = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
  set_theme(theme_);
}

void FrameLoop::set_viewport(float width, float height, double scale_factor) {
  width = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
  height = std::isfinite(height) ? std::max(height, 0.0f) : 0.0f;
  scale_factor = std::isfinite(scale_factor) && scale_factor > 0 ? scale_factor : 1.0;
  if (width == width_ && height == height_ && scale_factor == scale_factor_) return;
  width_ = width;
  height_ = height;
  scale_factor_ = scale_factor;
  viewport_changed_ = true;
  frame_wanted_ = true;
}

DocumentSaveState FrameLoop::document_state() const {
  return document_ ? document_->save_state() : DocumentSaveState::Saved;
}

void FrameLoop::save_document() {
  if (!document_) return;
  const DocumentSaveState before = document_->save_state();
  document_->save_if_changed();
  // A save that failed or came right again changes what the root shows: the next sync hears.
  if (document_->save_state() != before) frame_wanted_ = true;
}

Instant FrameLoop::now() const { return to_instant(clock_.now()); }

EventCtx FrameLoop::event_ctx() const {
  EventCtx ctx;
  ctx.scale_factor = scale_factor_;
  ctx.now = now();
  ctx.clipboard = clipboard_;
  ctx.document = document_ ? document_->doc() : nullptr;
  return ctx;
}

// ---- input ----

void FrameLoop::dispatch(Event event) {
  if (!root_) return;
  // The window shows before the first frame is laid out, and input given as it shows can come
  // first: it meets the tree of that first frame, laid out now (and drawn with the frame), which
  // is what the window then shows. Without one, a click would find nothing under it to focus or
  // press, and the keys typed after it would reach no field.
  if (!built_once_) {
    bool built = false, computed = false;
    frame_pass(built, computed);
  }
  ++stats_.events;
  frame_wanted_ = true;
  if (const auto pos = event_position(event)) {
    pointer_ = {pos->x / scale_factor_, pos->y / scale_factor_};
    pointer_inside_ = true;
  }
  if (event.get<ev::PointerMove>()) {
    dismissed_tooltip_.reset();
    update_tooltip_candidate(tooltip_under_pointer());
  } else if (event.get<ev::PointerLeave>()) {
    pointer_inside_ = false;
    dismissed_tooltip_.reset();
    tooltip_candidate_.reset();
    hide_tooltip();
  } else {
    // Dismissed until the pointer moves or something else comes under it.
    if (tooltip_candidate_) dismissed_tooltip_ = std::move(tooltip_candidate_);
    tooltip_candidate_.reset();
    hide_tooltip();
  }
  if (const auto* d = event.get<ev::PointerDown>(); d && d->button == PointerButton::Primary) {
    // A click focuses what it lands on, or nothing, and the focus is not drawn.
    focus_visible_ = false;
    set_focus_to(topmost_at(*root_, pointer_, [](Widget& w) { return w.is_focusable(); }));
  }

  const EventCtx ctx = event_ctx();
  root_->handle_event(event, ctx);
  // A wheel turn, a key or a click may move the content under a pointer that stayed put (a
  // scroll, a rebuild): what it hovers is found again once the frame has placed the content.
  if (!event.get<ev::PointerMove>() && !event.get<ev::PointerLeave>()) hover_stale_ = true;

  if (focused_ && !focused_->is_focused()) {
    focused_ = nullptr;
    focused_id_.reset();
  }
  if (const auto* k = event.get<ev::KeyDown>()) {
    if (!event.handled && k->key.is(NamedKey::Tab) && !event.modifiers.ctrl && !event.modifiers.alt) {
      focus_visible_ = true;
      move_focus(event.modifiers.shift);
    }
  }
}

void FrameLoop::set_focus_to(Widget* target) {
  if (target == focused_) return;
  if (focused_) focused_->set_focus(false);
  focused_ = target;
  focused_id_.reset();
  if (!target) return;
  target->set_focus(true);
  if (const auto id = target->widget_id()) focused_id_ = std::string(*id);
}

void FrameLoop::move_focus(bool backwards) {
  const std::vector<Widget*> order = focus_order(*root_);
  if (order.empty()) return;
  const auto it = std::find(order.begin(), order.end(), focused_);
  const std::size_t n = order.size();
  std::size_t next;
  if (it == order.end()) {
    next = backwards ? n - 1 : 0;
  } else {
    const std::size_t i = static_cast<std::size_t>(it - order.begin());
    next = backwards ? (i + n - 1) % n : (i + 1) % n;
  }
  set_focus_to(order[next]);
  reveal(*focused_);
}

void FrameLoop::reveal(Widget& target) {
  if (const auto id = target.widget_id()) {
    root_->reveal_descendant(*id);
    return;
  }
  // A widget without an id (a card, a row) must come into view all the same: every scroll view
  // around it, the innermost first, brings its bounds in.
  reveal_along_path(path_to(*root_, target), target);
}

bool FrameLoop::perform_access_action(Widget& target, AccessAction action, const ActionData& data) {
  if (!root_) return false;
  frame_wanted_ = true;
  hover_stale_ = true;
  switch (action) {
    case AccessAction::Focus:
      if (!target.is_focusable()) return false;
      focus_visible_ = true;
      set_focus_to(&target);
      reveal(target);
      return true;
    case AccessAction::Blur:
      if (focused_ != &target) return false;
      set_focus_to(nullptr);
      return true;
    case AccessAction::ScrollIntoView:
      reveal(target);
      return true;
    case AccessAction::Click:
    case AccessAction::Default:
      if (target.is_focusable()) {
        focus_visible_ = false;
        set_focus_to(&target);
      }
      break;
    default: break;
  }
  return target.perform_action(action, data, event_ctx());
}

std::optional<Tooltip> FrameLoop::tooltip_under_pointer() const {
  const Point p = pointer_;
  std::optional<Tooltip> found;
  topmost_at(*root_, p, [&](Widget& w) {
    found = w.tooltip_at(p.x, p.y);
    return found.has_value();
  });
  return found;
}

void FrameLoop::update_tooltip_candidate(std::optional<Tooltip> found) {
  if (found == tooltip_shown_) {
    tooltip_due_.reset();
    tooltip_candidate_ = found;
    return;
  }
  if (tooltip_shown_) hide_tooltip();
  if (found != tooltip_candidate_ || !tooltip_due_) {
    tooltip_due_ = found ? std::optional(clock_.now() + kTooltipDelay) : std::nullopt;
  }
  tooltip_candidate_ = std::move(found);
}

void FrameLoop::refresh_hover() {
  hover_stale_ = false;
  if (!pointer_inside_) return;
  // The pointer "moves" to where it is: every widget lights up (or not) by its new place, and
  // the tooltip is the one of what is under the pointer now.
  Event here{ev::PointerMove{pointer_.x * scale_factor_, pointer_.y * scale_factor_}, {}};
  root_->handle_event(here, event_ctx());
  std::optional<Tooltip> found = tooltip_under_pointer();
  if (dismissed_tooltip_) {
    // A tooltip a press or a key dismissed stays away while the same one is under the pointer.
    if (found == dismissed_tooltip_) return;
    dismissed_tooltip_.reset();
  }
  update_tooltip_candidate(std::move(found));
}

void FrameLoop::hide_tooltip() {
  tooltip_due_.reset();
  if (tooltip_shown_) {
    tooltip_shown_.reset();
    frame_wanted_ = true;
  }
}

// ---- scheduling ----

std::optional<vesk::Clock::time_point> FrameLoop::next_wake() const {
  if (!root_) return std::nullopt;
  const auto now_tp = clock_.now();
  if (frame_wanted_ || woken_.load(std::memory_order_acquire)) return now_tp;
  std::optional<vesk::Clock::time_point> at;
  auto consider = [&at](vesk::Clock::time_point t) {
    if (!at || t < *at) at = t;
  };
  if (wants_animation_ || carried_dirty_) consider(last_frame_ + kAnimationInterval);
  if (wake_deadline_) consider(deadline_at());
  if (text_.unused_bytes() >= kUnusedTextBytes) consider(last_frame_ + kUnusedTextDelay);
  if (tooltip_due_) consider(*tooltip_due_);
  if (wants_idle_sync_) consider(last_idle_ + kIdleSyncInterval);
  if (const auto retry = save_retry_at()) consider(*retry);
  return at;
}

std::optional<vesk::Clock::time_point> FrameLoop::save_retry_at() const {
  return document_ ? document_->save_retry_at() : std::nullopt;
}

// A deadline that is already past when the frame ends runs at the animation rate at most.
vesk::Clock::time_point FrameLoop::deadline_at() const {
  return std::max(to_time_point(*wake_deadline_), last_frame_ + kAnimationInterval);
}

bool FrameLoop::step() {
  if (!root_) return false;
  const auto t = clock_.now();
  // A failed save whose back-off has passed is tried again; when it succeeds, a frame follows
  // (the root shows that the changes are saved).
  if (const auto retry = save_retry_at(); retry && t >= *retry) save_document();
  release_unused_text(t);
  bool due = frame_wanted_;
  // A publication from another thread: the frame's sync reads the stored text.
  if (woken_.exchange(false, std::memory_order_acq_rel)) due = true;
  if ((wants_animation_ || carried_dirty_) && t >= last_frame_ + kAnimationInterval) due = true;
  if (wake_deadline_ && t >= deadline_at()) due = true;
  if (tooltip_due_ && t >= *tooltip_due_) {
    tooltip_shown_ = tooltip_candidate_;
    tooltip_due_.reset();
    due = true;
  }
  if (!due && wants_idle_sync_ && t >= last_idle_ + kIdleSyncInterval) {
    // An idle tick: the root hears from its workers; drawing waits for a real change.
    last_idle_ = t;
    ++stats_.idle_ticks;
    SyncCtx ctx{to_instant(t), state_.frame(), document_ ? document_->doc() : nullptr, &wakes_, clipboard_,
                document_state()};
    root_->sync(state_, ctx);
    if (root_->take_structure_dirty()) {
      carried_dirty_ = true;
      due = true;
    } else {
      wants_idle_sync_ = root_->needs_idle_sync();
      wants_animation_ = root_->needs_animation_frame();
      save_document();
    }
  }
  if (!due) return false;
  run_frame();
  return true;
}

// Layouts that no frame has used since the last layout pass (a resize lays every text out again
// at each width) are handed back once the frames have stopped for a while, and the allocator
// gives the pages they took back to the system.
void FrameLoop::release_unused_text(vesk::Clock::time_point now) {
  if (text_.unused_bytes() < kUnusedTextBytes || now < last_frame_ + kUnusedTextDelay) return;
  text_.release_unused();
  ::malloc_trim(0);
}

// ---- frames ----

void FrameLoop::save_widget_states() {
  if (focused_) {
    const auto id = focused_->widget_id();
    focused_id_ = id ? std::optional<std::string>(std::string(*id)) : std::nullopt;
  }
  // Only the widgets of the tree being replaced are carried over: one that left the tree (a
  // closed dialog's field) comes back as it is built, not as it was left.
  std::map<std::string, SavedState> kept;
  visit_tree(*root_, [&kept](const Widget& w) {
    const auto key = w.presence_key();
    if (!key) return;
    if (auto s = w.get_state()) kept.insert_or_assign(key->key, std::move(*s));
  });
  state_.saved() = std::move(kept);
}

void FrameLoop::restore_after_build() {
  Widget* built_focused = nullptr;
  visit_tree_mut(*root_, [this, &built_focused](Widget& w) {
    if (!built_focused && w.is_focusable() && w.is_focused()) built_focused = &w;
    const auto key = w.presence_key();
    if (!key) return;
    const auto it = state_.saved().find(key->key);
    if (it != state_.saved().end()) w.set_state(it->second);
  });
  focused_ = nullptr;
  // A widget that comes out of the build focused (built so, or one that outlives rebuilds and
  // kept its focus) has it; the one focused before is found by its id otherwise.
  if (built_focused) {
    focused_ = built_focused;
    const auto id = built_focused->widget_id();
    focused_id_ = id ? std::optional<std::string>(std::string(*id)) : std::nullopt;
    return;
  }
  if (focused_id_) {
    Widget* w = find_by_id(*root_, *focused_id_);
    if (w && w->is_focusable()) {
      w->set_focus(true);
      focused_ = w;
    } else {
      focused_id_.reset();
    }
  }
}

void FrameLoop::frame_pass(bool& built, bool& computed) {
  state_.next_frame();
  SyncCtx sctx{now(), state_.frame(), document_ ? document_->doc() : nullptr, &wakes_, clipboard_, document_state()};
  root_->sync(state_, sctx);
  const bool dirty = root_->take_structure_dirty() || carried_dirty_ || !built_once_;
  carried_dirty_ = false;
  if (dirty) {
    save_widget_states();
    focused_ = nullptr;
    tooltip_candidate_.reset();
    tree_.clear();
    LayoutCtx lctx{tree_, theme_, text_, ui_scale_, {width_, height_}, &wakes_};
    root_node_ = root_->build_layout(lctx);
    built_once_ = true;
    built = true;
    ++stats_.builds;
    restore_after_build();
    hover_stale_ = true;  // the new widgets know nothing of the pointer yet
  }
  if (dirty || viewport_changed_ || root_->layout_needs_measure()) {
    text_.begin_pass();
    const auto r = tree_.compute_layout(
        root_node_, {layout::AvailableSpace::definite(width_), layout::AvailableSpace::definite(height_)});
    if (!r) vesk::log("vesk::ui")->error("layout pass failed error={}", layout::describe(r.error()));
    viewport_changed_ = false;
    computed = true;
    ++stats_.layouts;
  }
  root_->apply_layout(tree_, root_node_, 0, 0);
  if (hover_stale_) refresh_hover();
}

void FrameLoop::run_frame() {
  if (!root_) return;
  bool built = false, computed = false;
  for (int pass = 1;; ++pass) {
    frame_pass(built, computed);
    carried_dirty_ = root_->take_structure_dirty();
    if (!carried_dirty_ || pass >= kMaxPassesPerFrame) break;
  }

  scene_.clear();
  DrawCtx dctx;
  dctx.presence = PresenceCtx::with_visible(Rect{0, 0, width_, height_});
  dctx.focus_visible = focus_visible_;
  root_->draw_with_presence(scene_, theme_, text_, state_, dctx);
  draw_tooltip();
  root_->mark_drawn();
  ++stats_.frames;
  frame_wanted_ = false;

  // The published tree follows the model, so it is built again only after a rebuild or after an
  // invocation ran, and then only when a control or an invocation asks about it.
  if (built) resources_->reset();
  const AvailabilityCtx actx{state_.frame(), registry_, resources_.get()};
  root_->refresh_control_action_availability(actx);
  for (int i = 0; i < kMaxInvocationsPerFrame; ++i) {
    auto invocation = root_->take_control_invocation();
    if (!invocation) break;
    ++stats_.invocations;
    // What an invocation runs changes the application: draw again.
    frame_wanted_ = true;
    if (sink_) {
      sink_(*root_, std::move(*invocation));
    } else {
      route_control_invocation(*root_, std::move(*invocation),
                               RoutingTargets{document_ ? document_->doc() : nullptr, registry_, resources_.get()});
      resources_->reset();
    }
  }
  save_document();

  wants_animation_ = root_->needs_animation_frame();
  wants_idle_sync_ = root_->needs_idle_sync();
  wake_deadline_ = root_->next_wake_deadline();
  last_frame_ = last_idle_ = clock_.now();
}

void FrameLoop::draw_tooltip() {
  if (!tooltip_shown_ || tooltip_shown_->text.empty()) return;
  const auto shaped = text_.layout(tooltip_shown_->text, kTooltipTextSize, 0, static_cast<float>(kTooltipMaxWidth),
                                  kTooltipMaxLines);
  const double w = shaped->size().width + 2 * kTooltipPadX;
  const double h = shaped->size().height + 2 * kTooltipPadY;
  double x = pointer_inside_ ? pointer_.x : tooltip_shown_->rect.x0;
  double y = (pointer_inside_ ? pointer_.y : tooltip_shown_->rect.y1) + kTooltipGap;
  if (y + h > height_) y = (pointer_inside_ ? pointer_.y : tooltip_shown_->rect.y0) - kTooltipGap - h;
  x = std::clamp(x, 0.0, std::max(0.0, width_ - w));
  y = std::max(0.0, y);
  const RoundedRect box{{x, y, x + w, y + h}, 6};
  scene_.fill(box, theme_.surface_fill);
  scene_.stroke(Stroke{1.0}, Affine::identity(), theme_.border_color, box);
  scene_.draw_text(shaped, theme_.text_color, {x + kTooltipPadX, y + kTooltipPadY});
}

std::optional<CursorShape> FrameLoop::cursor() const {
  if (!root_ || !pointer_inside_) return std::nullopt;
  std::optional<CursorShape> shape;
  topmost_at(*root_, pointer_, [&](Widget& w) {
    shape = w.cursor_shape(pointer_.x, pointer_.y);
    return shape.has_value();
  });
  return shape;
}

std::optional<Rect> FrameLoop::ime_rect() const {
  if (!focused_) return std::nullopt;
  return focused_->ime_cursor_rect();
}

void FrameLoop::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  wakes_.close_all();
  focused_ = nullptr;
  resources_->reset();
  root_.reset();
  tree_.clear();
  scene_.clear();
}

}  // namespace vesk_ui
