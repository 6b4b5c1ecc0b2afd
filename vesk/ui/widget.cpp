/*
 * Gives the default bodies of Widget's virtual methods. Most return an empty or null answer, or
 * forward to the children through local helpers. These helpers gather every child's list, take the
 * first child answer that is present, stop at the first child that says yes, or call every child.
 * The walks go through children() and children_mut(), which are empty by default, so a widget that
 * lists no children gets the empty or fallback answer. needs_redraw and is_layout_dirty instead
 * answer true for a childless widget. is_key_action_address checks the shape of a key-action name.
 */
#include "vesk/ui/widget.h"

#include <charconv>

namespace vesk_ui {

// ---- Subtree gathering ----

std::vector<PlatformRecord> Widget::subtree_list_0(const RecordQuery& query) const {
  // Each child's records are appended in child order; the base widget adds none of its own.
  std::vector<PlatformRecord> out;
  for (const Widget* child : children()) {
    auto part = child->subtree_list_0(query);
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return out;
}

namespace {

// Moves each child's vector into one result, in child order; the list-gathering defaults below use
// it.
template <class T, class F>
std::vector<T> concat_mut(Widget& self, F&& ask) {
  std::vector<T> out;
  for (Widget* child : self.children_mut()) {
    auto part = ask(*child);
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return out;
}

// Returns the first engaged answer in child order, and later children are not asked. Otherwise it
// returns nullopt, so ask must return a type that std::nullopt converts to.
template <class F>
auto first_present_mut(Widget& self, F&& ask) -> decltype(ask(self)) {
  for (Widget* child : self.children_mut()) {
    if (auto answer = ask(*child)) return answer;
  }
  return std::nullopt;
}

// Short-circuits: children after the first one that answers true are never called, so side effects
// in ask reach only a prefix of the children.
template <class F>
bool any_mut(Widget& self, F&& ask) {
  for (Widget* child : self.children_mut()) {
    if (ask(*child)) return true;
  }
  return false;
}

template <class F>
void each_mut(Widget& self, F&& call) {
  for (Widget* child : self.children_mut()) call(*child);
}

// Visits every child; asks while no child has said yes. Answers whether a child was seen and
// whether one said yes.
template <class F>
std::pair<bool, bool> saw_and_any(const Widget& self, F&& ask) {
  // Goes through for_each_child, so an override of it decides the walk. Every child still sets saw
  // after one has said yes, which lets callers tell a childless widget apart.
  bool saw = false, yes = false;
  self.for_each_child([&](const Widget& child) {
    saw = true;
    if (!yes) yes = ask(child);
  });
  return {saw, yes};
}

bool is_u64_decimal(std::string_view piece) noexcept {
  // std::from_chars takes no '+' sign, so one is stripped first. '+42' passes. '' and '+' fail as
  // empty. '-1' fails the digit check. Twenty nines fail because the value is out of range for 64
  // bits.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return false;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
  }
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The digit loop already rules out stray characters, so a failure here can only come from
  // overflow.
  return ec == std::errc() && ptr == piece.data() + piece.size();
}

}  // namespace

std::vector<std::string> Widget::subtree_texts_1() {
  return concat_mut<std::string>(*this, [](Widget& c) { return c.subtree_texts_1(); });
}

std::vector<PlatformRecord> Widget::subtree_list_2() {
  return concat_mut<PlatformRecord>(*this, [](Widget& c) { return c.subtree_list_2(); });
}

PlatformEnum Widget::enum_query_3() const { return PlatformEnum::First; }

// The base never answers true itself, so the result is true only when an overriding descendant
// does.
bool Widget::any_child_4() const {
  for (const Widget* child : children()) {
    if (child->any_child_4()) return true;
  }
  return false;
}

std::vector<PlatformRecord> Widget::subtree_list_5() {
  return concat_mut<PlatformRecord>(*this, [](Widget& c) { return c.subtree_list_5(); });
}

std::vector<PlatformRecord> Widget::subtree_list_6() {
  return concat_mut<PlatformRecord>(*this, [](Widget& c) { return c.subtree_list_6(); });
}

std::optional<PlatformValue> Widget::optional_query_7() const { return std::nullopt; }

std::optional<PlatformRecord> Widget::find_first_8(const FindRequest& request) {
  for (Widget* child : children_mut()) {
    // stop_condition is checked before each child, so a request that asks to stop ends the search
    // with nullopt even if a later child would have answered.
    if (request.stop_condition()) return std::nullopt;
    if (auto answer = child->find_first_8(request)) return answer;
  }
  return std::nullopt;
}

// ---- Optional views ----

const PlatformView* Widget::view_9() const { return nullptr; }
const PlatformView* Widget::view_10() const { return nullptr; }
const PlatformView* Widget::view_11() const { return nullptr; }
const PlatformView* Widget::view_12() const { return nullptr; }
const PlatformView* Widget::view_13() const { return nullptr; }
const PlatformView* Widget::view_14() const { return nullptr; }
// Both the const and the mutable player host view are null unless a widget overrides them.
const PlayerHostView* Widget::player_host_view() const { return nullptr; }
PlayerHostView* Widget::player_host_view_mut() { return nullptr; }
const PlatformView* Widget::view_17() const { return nullptr; }
const PlatformView* Widget::view_18() const { return nullptr; }

// ---- Notifications, frame cycle and tree access ----

void Widget::notify_byte_19(std::uint8_t value) {
  // Broadcast to every child, each of which forwards further unless it overrides.
  each_mut(*this, [value](Widget& c) { c.notify_byte_19(value); });
}

void Widget::notify_value_20(SmallValue value) {
  each_mut(*this, [value](Widget& c) { c.notify_value_20(value); });
}

void Widget::sync(State&, SyncCtx&) {}
const PlatformView* Widget::view_22() const { return nullptr; }
const PlatformView* Widget::view_23() const { return nullptr; }
bool Widget::update(UpdateCtx&) { return false; }

layout::Size<float> Widget::measure(layout::KnownSize, layout::Size<layout::AvailableSpace>, LayoutCtx&) {
  // Zero in both axes, whatever the known size and available space.
  return {0.0f, 0.0f};
}

bool Widget::flag_27() const { return false; }
std::optional<PlatformRecord> Widget::optional_record_28() const { return std::nullopt; }
bool Widget::flag_29() const { return false; }
void Widget::handle_event(Event&, const EventCtx&) {}
void Widget::hook_33() {}
// This empty list and the one from children_mut make every forwarding default below answer empty
// or false for a widget that does not override them.
std::vector<const Widget*> Widget::children() const { return {}; }

void Widget::for_each_child(ChildVisitor visit) const {
  for (const Widget* child : children()) visit(*child);
}

std::vector<Widget*> Widget::children_mut() { return {}; }

// ---- Identity, geometry and hit testing ----

std::span<const std::string_view> Widget::operation_kinds() const { return {}; }

std::set<std::string> Widget::subtree_operation_kinds() const {
  std::set<std::string> kinds;
  for (std::string_view k : operation_kinds()) kinds.emplace(k);
  // The std::set removes duplicates and sorts the kinds. For example, own kinds {"copy"} and a
  // child's {"copy","paste"} give {"copy","paste"}.
  for_each_child([&kinds](const Widget& child) { kinds.merge(child.subtree_operation_kinds()); });
  return kinds;
}

std::optional<std::string_view> Widget::widget_id() const { return std::nullopt; }
AnyRef Widget::any_view() { return {}; }

bool Widget::reveal_descendant(std::string_view key) {
  // Stops at the first child that reports true; the base never matches the key itself.
  return any_mut(*this, [key](Widget& c) { return c.reveal_descendant(key); });
}

std::vector<PlatformRecord> Widget::list_43() const { return {}; }
// No clip by default, which topmost_at reads as children searchable at any point.
std::optional<Rect> Widget::child_clip_rect() const { return std::nullopt; }

std::optional<PlatformRecord> Widget::first_child_record_46() {
  return first_present_mut(*this, [](Widget& c) { return c.first_child_record_46(); });
}

std::optional<CursorShape> Widget::cursor_shape(double, double) const { return std::nullopt; }
std::optional<std::string_view> Widget::tooltip() const { return std::nullopt; }

std::optional<Tooltip> Widget::tooltip_at(double x, double y) const {
  const Rect b = bounds();
  // The bounds are half-open: with x0=0 and x1=10, x=0 is inside but x=10 is not.
  if (!(b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1)) return std::nullopt;
  const auto text = tooltip();
  // An empty tooltip string counts as no tooltip.
  if (!text || text->empty()) return std::nullopt;
  // The tooltip covers the widget's whole bounds and holds its own copy of the text.
  return Tooltip{b, std::string(*text)};
}

// ---- Focus and text input ----

bool Widget::is_focusable() const { return false; }
void Widget::set_focus(bool) {}
bool Widget::is_focused() const { return false; }
bool Widget::flag_53() const { return false; }
std::optional<Rect> Widget::ime_cursor_rect() const { return std::nullopt; }
bool Widget::flag_55() const { return false; }

// ---- Accessibility and actions ----

std::optional<AccessNode> Widget::accessibility() const { return std::nullopt; }
PlatformEnum Widget::enum_query_57() const { return PlatformEnum::First; }
bool Widget::flag_58() const { return false; }
bool Widget::flag_59() const { return false; }
std::optional<PlatformValue> Widget::optional_query_60() const { return std::nullopt; }
bool Widget::perform_action(AccessAction, const ActionData&, const EventCtx&) { return false; }

bool Widget::perform_action_with(AccessAction action, const PlatformValue&, const ActionData& data,
                                 const EventCtx& ctx) {
  // The extra value is dropped by default, and the call becomes a plain perform_action.
  return perform_action(action, data, ctx);
}

bool Widget::key_action_handler(std::string_view name, AccessAction action, const ActionData& data,
                                const EventCtx& ctx) {
  // Only the name's shape is checked here, not whether it addresses this widget. A name that is
  // not a key-action address is refused before perform_action runs.
  if (!is_key_action_address(name)) return false;
  return perform_action(action, data, ctx);
}

bool Widget::flag_64() const { return true; }
std::optional<std::uint8_t> Widget::optional_kind_65() const { return std::nullopt; }
bool Widget::flag_66() const { return true; }
bool Widget::flag_67() const { return false; }

// ---- Control invocations ----

bool Widget::needs_commit() const {
  // Only .second is used, so a widget with no children needs no commit, unlike needs_redraw below.
  return saw_and_any(*this, [](const Widget& c) { return c.needs_commit(); }).second;
}

std::optional<PlatformRecord> Widget::first_child_record_69() {
  return first_present_mut(*this, [](Widget& c) { return c.first_child_record_69(); });
}

std::optional<ControlInvocation> Widget::take_control_invocation() {
  // Children after the first one that yields an invocation are not asked on this call.
  return first_present_mut(*this, [](Widget& c) { return c.take_control_invocation(); });
}

void Widget::notify_pair_71(PlatformValue first, PlatformValue second) {
  each_mut(*this, [&](Widget& c) { c.notify_pair_71(first, second); });
}

std::vector<ControlBindingMetadata> Widget::control_action_bindings() const {
  std::vector<ControlBindingMetadata> out;
  // The widget's own bindings, from its accessibility node, come before its children's, in tree
  // order.
  if (auto node = accessibility()) out = semantic_action_bindings(*node);
  for_each_child([&out](const Widget& child) {
    auto part = child.control_action_bindings();
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  });
  return out;
}

void Widget::refresh_control_action_availability(const AvailabilityCtx& ctx) {
  each_mut(*this, [&ctx](Widget& c) { c.refresh_control_action_availability(ctx); });
}

void Widget::reset_74() {
  each_mut(*this, [](Widget& c) { c.reset_74(); });
}

// ---- State, presence and permissions ----

std::optional<SavedState> Widget::get_state() const { return std::nullopt; }
void Widget::set_state(const SavedState&) {}
std::optional<TextReview> Widget::text_review() const { return std::nullopt; }
void Widget::hook_78() {}

bool Widget::any_child_79(std::uint8_t value, PlatformValue first, PlatformValue second) {
  // Short-circuits like any_mut: once a child answers true, later children never receive the
  // values.
  return any_mut(*this, [&](Widget& c) { return c.any_child_79(value, first, second); });
}

bool Widget::flag_80() const { return false; }
std::optional<PlatformValue> Widget::optional_query_81() const { return std::nullopt; }
std::optional<PlatformValue> Widget::optional_query_82() const { return std::nullopt; }
void Widget::hook_83() {}
std::optional<PlatformValue> Widget::optional_query_84() const { return std::nullopt; }

void Widget::notify_byte_85(std::uint8_t value) {
  each_mut(*this, [value](Widget& c) { c.notify_byte_85(value); });
}

void Widget::hook_86() {}
std::optional<PresenceKey> Widget::presence_key() const { return std::nullopt; }
std::optional<PlatformValue> Widget::optional_query_88() const { return std::nullopt; }
bool Widget::needs_idle_sync() const { return false; }
std::optional<PermissionScope> Widget::permission_scope() const { return std::nullopt; }

// ---- Action registry and operation execution ----

std::vector<std::shared_ptr<vesk_actions::Resource>> Widget::action_resources() const { return {}; }
std::optional<PlatformValue> Widget::optional_query_92() const { return std::nullopt; }
std::optional<PlatformValue> Widget::optional_query_93() const { return std::nullopt; }
std::optional<PlatformValue> Widget::optional_query_94() const { return std::nullopt; }
std::optional<PlatformValue> Widget::optional_query_95() const { return std::nullopt; }
std::vector<std::shared_ptr<vesk_actions::SearchProvider>> Widget::search_providers() const { return {}; }
void Widget::hook_97() {}
std::optional<PendingHeads> Widget::take_host_pending() { return std::nullopt; }
void Widget::hook_99() {}
PlatformEnum Widget::enum_query_100() const { return PlatformEnum::Third; }

bool Widget::any_child_101(std::uint8_t value) {
  return any_mut(*this, [value](Widget& c) { return c.any_child_101(value); });
}

bool Widget::flag_102() const { return false; }

OperationAnswer Widget::execute_operation(std::uint8_t contract, const EncodedAction& action) {
  // Contract 0 is refused at once. Otherwise children are tried in order, and the first handled
  // answer is returned.
  if (contract == 0) return OperationAnswer::not_handled();
  for (Widget* child : children_mut()) {
    OperationAnswer answer = child->execute_operation(contract, action);
    if (answer.is_handled()) return answer;
  }
  return OperationAnswer::not_handled();
}

OperationOutcome Widget::run_own_operation(std::uint8_t contract, const EncodedAction& action) {
  OperationAnswer answer = execute_operation(contract, action);
  // An error wins over the handled flag. A handled answer without an error becomes decided, and
  // anything else is not handled.
  if (answer.error) return OperationOutcome::failed(std::move(*answer.error));
  if (answer.handled) return OperationOutcome::decided();
  return OperationOutcome::not_handled();
}

OperationOutcome Widget::dispatch_operation(DispatchCtx& ctx, std::uint8_t contract,
                                            const EncodedAction& action) {
  // Children get the operation before this widget. Any outcome other than not-handled, a failure
  // included, stops the walk and is returned. The widget's own execute_operation runs only after
  // every child declined.
  for (Widget* child : children_mut()) {
    OperationOutcome outcome = child->dispatch_operation(ctx, contract, action);
    if (!outcome.is_not_handled()) return outcome;
  }
  return run_own_operation(contract, action);
}

OperationOutcome Widget::dispatch_operation_again(DispatchCtx& ctx, std::uint8_t contract,
                                                  const EncodedAction& action) {
  // By default a second dispatch takes exactly the same route as the first.
  return dispatch_operation(ctx, contract, action);
}

std::optional<PlatformRecord> Widget::first_child_answer_107(DispatchCtx& ctx, std::uint8_t value,
                                                             PlatformValue first, PlatformValue second) {
  return first_present_mut(*this, [&](Widget& c) { return c.first_child_answer_107(ctx, value, first, second); });
}

bool Widget::flag_108() const { return false; }
void Widget::consume_109(ConsumedValue) {}

// ---- Pointer, animation, dirtiness and damage ----

bool Widget::wants_pointer_capture() const { return false; }
bool Widget::is_overlay() const { return false; }

bool Widget::needs_animation_frame() const {
  return saw_and_any(*this, [](const Widget& c) { return c.needs_animation_frame(); }).second;
}

std::optional<Instant> Widget::next_wake_deadline() const {
  // Keeps the earliest of the children's deadlines and skips children with none. Answers t=5, none
  // and t=3 leave t=3; with no answer it stays nullopt.
  std::optional<Instant> earliest;
  for_each_child([&earliest](const Widget& child) {
    const auto d = child.next_wake_deadline();
    if (!d) return;
    if (!earliest || d->earlier_than(*earliest)) earliest = d;
  });
  return earliest;
}

std::optional<PlatformRecord> Widget::first_child_record_114() const {
  std::optional<PlatformRecord> found;
  for_each_child([&found](const Widget& child) {
    // Once found is set, later children are still visited but no longer asked.
    if (!found) found = child.first_child_record_114();
  });
  return found;
}

bool Widget::take_structure_dirty() { return false; }

bool Widget::any_child_all_116() const {
  bool any = false;
  // The child is called before the ||, so every child is asked even after one has answered true.
  for_each_child([&any](const Widget& child) { any = child.any_child_all_116() || any; });
  return any;
}

bool Widget::needs_redraw() const {
  const auto [saw, yes] = saw_and_any(*this, [](const Widget& c) { return c.needs_redraw(); });
  // A childless widget always reports that it needs a redraw; a widget with children needs one
  // only if some child does.
  return !saw || yes;
}

void Widget::collect_damage(std::vector<Rect>& damage) const {
  // Pushes the widget's whole bounds as one rectangle, so a container with one dirty child damages
  // its full area.
  if (needs_redraw()) damage.push_back(bounds());
}

void Widget::mark_drawn() {
  each_mut(*this, [](Widget& c) { c.mark_drawn(); });
}

void Widget::notify_120() {
  each_mut(*this, [](Widget& c) { c.notify_120(); });
}

bool Widget::is_layout_dirty() const {
  const auto [saw, yes] = saw_and_any(*this, [](const Widget& c) { return c.is_layout_dirty(); });
  // The same rule as needs_redraw: true without children, otherwise true only if a child is dirty.
  return !saw || yes;
}

bool Widget::layout_needs_measure() const {
  const auto [saw, yes] = saw_and_any(*this, [](const Widget& c) { return c.layout_needs_measure(); });
  // With children, only a child that needs measuring counts. Without children it falls back to
  // is_layout_dirty, which an override may answer more narrowly.
  return saw ? yes : is_layout_dirty();
}

void Widget::draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& text, State& state,
                                const DrawCtx& ctx) {
  // With no visible rectangle set, the widget is always drawn.
  if (ctx.presence.visible) {
    const Rect r = ctx.presence.visible->intersect(bounds());
    // An overlap that is 0 wide or 0 tall skips draw entirely.
    if (r.width() * r.height() == 0) return;
  }
  draw(scene, theme, text, state, ctx);
}

void Widget::draw_overlay(Scene& scene, const Affine& transform, const Theme& theme, TextRenderer& text) {
  // Every child draws its overlay with the same transform; the base draws nothing of its own.
  each_mut(*this, [&](Widget& c) { c.draw_overlay(scene, transform, theme, text); });
}

// ---- Key-action addresses ----

bool is_key_action_address(std::string_view name) noexcept {
  // A valid name is kKeyActionPrefix, then any text up to the first ':', then one or more decimal
  // u64 pieces separated by '/'. With the prefix, 'x:1/+2/30' passes, while 'x:', 'x:1/' and
  // 'x:1//2' fail. The text before the colon is not checked.
  if (name.size() < kKeyActionPrefix.size() || name.compare(0, kKeyActionPrefix.size(), kKeyActionPrefix) != 0) {
    return false;
  }
  std::string_view rest = name.substr(kKeyActionPrefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view path = rest.substr(colon + 1);
  while (true) {
    const auto slash = path.find('/');
    // An empty piece, from nothing after ':' or a trailing or doubled '/', fails is_u64_decimal.
    if (!is_u64_decimal(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace vesk_ui
