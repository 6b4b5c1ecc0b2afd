#pragma once
// The small platform types the widget operations pass around: instants, cursor shapes, the
// contexts of a frame (sync, layout, drawing, events), presence and permission contexts,
// saved state, and the platform records of the operations whose purpose lies inside the
// platform.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/actions/availability.h"
#include "vesk/core/shared_document.h"
#include "vesk/layout/types.h"
#include "vesk/ui/geometry.h"

namespace automerge {
class AutoCommit;
}  // namespace automerge

namespace vesk_ui {

struct Theme;
class TextRenderer;
class Clipboard;
class WakeSet;

// A point in time: whole seconds (signed) and nanoseconds.
struct Instant {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;

  // Seconds first; nanoseconds only when the seconds are equal.
  constexpr bool earlier_than(const Instant& o) const noexcept {
    return secs < o.secs || (secs == o.secs && nanos < o.nanos);
  }
  bool operator==(const Instant&) const = default;
};

enum class CursorShape : std::uint8_t {
  Default, Pointer, Text, Grab, Grabbing, Crosshair, NotAllowed, Wait, ResizeHorizontal, ResizeVertical,
};

// What part of the window is visible. An empty context culls nothing.
struct PresenceCtx {
  std::optional<Rect> visible;

  static PresenceCtx empty() { return {}; }
  static PresenceCtx with_visible(Rect r) { return {r}; }
};

// Which protected facilities widgets may use (clipboard, media keys, ...).
class PermissionContext {
 public:
  static PermissionContext permissive() { return PermissionContext(true); }
  static PermissionContext restrictive() { return PermissionContext(false); }
  bool allows_all() const noexcept { return allow_all_; }

 private:
  explicit PermissionContext(bool allow_all) : allow_all_(allow_all) {}
  bool allow_all_;
};

struct PermissionScope {
  std::string name;
  bool operator==(const PermissionScope&) const = default;
};

struct PresenceKey {
  std::string key;
  bool operator==(const PresenceKey&) const = default;
};

// A widget's state kept across rebuilds under its presence key (a text field's content).
struct SavedState {
  std::string key;
  std::string data;
  bool operator==(const SavedState&) const = default;
};

// The text a widget offers for review (spell checking, reading aloud), with its selection as
// byte offsets.
struct TextReview {
  std::string text;
  std::size_t selection_start = 0;
  std::size_t selection_end = 0;
  bool operator==(const TextReview&) const = default;
};

// The view state of a window, kept across frames.
class State {
 public:
  State() = default;
  std::uint64_t frame() const noexcept { return frame_; }
  void next_frame() noexcept { ++frame_; }
  // Saved widget states by presence key.
  std::map<std::string, SavedState>& saved() noexcept { return saved_; }
  const std::map<std::string, SavedState>& saved() const noexcept { return saved_; }

 private:
  std::uint64_t frame_ = 0;
  std::map<std::string, SavedState> saved_;
};

// The per-frame context of `sync`: the time, the frame's number, the shared library document
// (absent when the application runs without one), the loop's wake set, through which a
// widget that shares a published text lets the loop be woken by publications from elsewhere,
// and the window's clipboard (for what a widget copies outside an event, such as an operation).
struct SyncCtx {
  Instant now;
  std::uint64_t frame = 0;
  automerge::AutoCommit* document = nullptr;
  WakeSet* wakes = nullptr;
  Clipboard* clipboard = nullptr;
  // Whether the document's changes reach the disk (Saved when there is no document).
  DocumentSaveState document_state = DocumentSaveState::Saved;
};

// The context of a layout build: scale, theme, text renderer and the layout tree the widgets
// add their nodes to.
struct LayoutCtx {
  layout::Tree& tree;
  const Theme& theme;
  TextRenderer& text;
  float scale = 1.0f;
  // The window's size in logical pixels (zero when unknown), for widgets whose structure
  // depends on the width they will get (a navigation split's narrow form).
  layout::Size<float> viewport{};
  // The loop's wake handles: a widget built with a published text adopts its handle here, so
  // a publication before the next sync already wakes the loop.
  WakeSet* wakes = nullptr;
};

// The context of drawing: what is visible, and what is permitted.
struct DrawCtx {
  PresenceCtx presence;
  PermissionContext permissions = PermissionContext::permissive();
  // Whether a focused control shows it: the window's frame loop sets it while the focus came
  // from the keyboard (Tab), and clears it when a click put it there.
  bool focus_visible = true;
};

// The context of event dispatch.
struct EventCtx {
  // Physical pixels per logical pixel.
  double scale_factor = 1.0;
  Instant now;
  // The system clipboard, when the window has one.
  Clipboard* clipboard = nullptr;
  // The shared library document, when the application has one (what an event's action records).
  automerge::AutoCommit* document = nullptr;
};

// Arguments of `update` and of operation dispatch.
struct UpdateCtx {
  Instant now;
};
struct DispatchCtx {
  std::string origin;
};
// The frame's context for refreshing control availability: the frame, the application's
// registry and the published tree, when there are.
using AvailabilityCtx = vesk_actions::AvailabilityScope;

// ---- Records of the operations whose purpose lies inside the platform. ----

// A platform enumeration with its three cases by position.
enum class PlatformEnum : std::uint8_t { First = 0, Second = 1, Third = 2 };

struct PlatformRecord {
  std::uint32_t kind = 0;
  std::string text;
  std::uint64_t value = 0;
  bool operator==(const PlatformRecord&) const = default;
};

struct PlatformValue {
  std::uint64_t value = 0;
  bool operator==(const PlatformValue&) const = default;
};

struct RecordQuery {
  std::uint32_t kind = 0;
};

// A search through the tree that stops when `target` is present and `stop` is set.
struct FindRequest {
  std::optional<std::uint64_t> target;
  bool stop = false;
  bool stop_condition() const noexcept { return target.has_value() && stop; }
};

// A presence flag and four bytes.
struct SmallValue {
  bool present = false;
  std::uint32_t bytes = 0;
  bool operator==(const SmallValue&) const = default;
};

// An owned value of four kinds: none, one text, another text, two texts.
struct FirstText {
  std::string text;
};
struct SecondText {
  std::string text;
};
struct TwoTexts {
  std::string first;
  std::string second;
};
using ConsumedValue = std::variant<std::monostate, FirstText, SecondText, TwoTexts>;

// The document heads the last dispatched action recorded, handed over once.
struct PendingHeads {
  std::vector<std::array<std::uint8_t, 32>> heads;
  bool operator==(const PendingHeads&) const = default;
};

}  // namespace vesk_ui
