#pragma once
// `TextInput`: a single-line text field with a caret, a selection, the usual editing keys,
// clipboard copy and paste, input-method composition, a placeholder and an accessible label.
//
// Its text comes from a source: its own buffer (`local`), a `PublishedText` it publishes every
// edit to (`from_state`), or an external locked buffer that a service reads
// (`with_external_buffer`; it then is the source whatever the mode). The tree is rebuilt often,
// so the field keeps nothing of its own across rebuilds but its caret and selection, which the
// window saves under its presence key; the text is read from the source again.
//
// The caret stands, steps and erases between the text's clusters as the text renderer finds
// them (a letter with its marks, an emoji sequence and a flag are each one), never inside one;
// a sensitive field, whose text the renderer never sees, steps by code points.
//
// Enter, Escape and Tab are left unhandled for the window and the application.
//
// A sensitive field (`with_sensitive`) is drawn as bullets, so its text never reaches the text
// shaper or its caches; it offers no text review, no accessible value and no copy or cut, keeps
// its text out of the saved state, and wipes every copy of the text it holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/secret/text.h"
#include "vesk/core/published_text.h"
#include "vesk/ui/widget.h"

namespace vesk_ui {

class TextRenderer;

class TextInput : public Widget {
 public:
  static constexpr std::string_view kDefaultId = "text_input";
  static constexpr float kDefaultTextSize = 14.0f;
  // Longest text a field holds, and longest paste it accepts (bytes).
  static constexpr std::size_t kDefaultMaxBytes = 16 * 1024;
  static constexpr std::size_t kMaxPasteBytes = 16 * 1024;
  static constexpr std::string_view kPresencePrefix = "text_input:";

  static TextInput local(std::string_view initial = {});
  static TextInput from_state(std::shared_ptr<vesk::PublishedText> state);
  TextInput(TextInput&&) noexcept = default;
  TextInput& operator=(TextInput&&) noexcept = default;

  TextInput with_id(std::string id) &&;
  TextInput with_kind(std::uint8_t kind) &&;
  TextInput with_placeholder(std::string placeholder) &&;
  TextInput with_external_buffer(std::shared_ptr<secret::LockedText> buffer) &&;
  TextInput with_label(std::string label) &&;
  TextInput with_text_size(float size) &&;
  TextInput with_sensitive(bool sensitive = true) &&;
  TextInput with_max_bytes(std::size_t max) &&;
  // Built with the keyboard focus: the frame loop hands the focus to it after the rebuild (a
  // field that takes the keys as soon as it shows, like a command palette's).
  TextInput with_focus() &&;
  // Built with its whole text selected, so that typing replaces it: a field that shows again
  // with its last value (a reopened palette's query). Once shown, the window keeps the caret
  // and selection the user left across rebuilds.
  TextInput with_text_selected() &&;

  std::string_view text() const noexcept { return text_.view(); }
  std::size_t caret() const noexcept { return caret_; }
  // Byte offsets [start, end) of the selection; empty when start == end.
  std::size_t selection_start() const noexcept { return std::min(caret_, anchor_); }
  std::size_t selection_end() const noexcept { return std::max(caret_, anchor_); }
  bool is_sensitive() const noexcept { return sensitive_; }
  std::optional<std::uint8_t> kind() const noexcept { return kind_; }
  std::string_view preedit() const noexcept { return preedit_.view(); }

  void sync(State& state, SyncCtx& ctx) override;
  layout::NodeId build_layout(LayoutCtx& ctx) override;
  layout::Size<float> measure(layout::KnownSize known, layout::Size<layout::AvailableSpace> available,
                              LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(Scene& scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx) override;
  void draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& text, State& state,
                          const DrawCtx& ctx) override;
  void handle_event(Event& event, const EventCtx& ctx) override;
  void notify_value_20(SmallValue value) override;
  std::string_view type_name() const override { return "TextInput"; }
  std::optional<std::string_view> widget_id() const override;
  Rect bounds() const override { return bounds_; }
  std::optional<CursorShape> cursor_shape(double x, double y) const override;
  bool is_focusable() const override { return true; }
  void set_focus(bool focused) override;
  bool is_focused() const override { return focused_; }
  bool flag_53() const override { return composing_; }
  std::optional<Rect> ime_cursor_rect() const override;
  std::optional<AccessNode> accessibility() const override;
  bool perform_action(AccessAction action, const ActionData& data, const EventCtx& ctx) override;
  std::optional<std::uint8_t> optional_kind_65() const override { return kind_; }
  bool needs_commit() const override { return false; }
  void reset_74() override { anchor_ = caret_; }
  std::optional<SavedState> get_state() const override;
  void set_state(const SavedState& state) override;
  std::optional<TextReview> text_review() const override;
  std::optional<PresenceKey> presence_key() const override;
  bool wants_pointer_capture() const override { return dragging_; }
  std::optional<Instant> next_wake_deadline() const override;
  bool layout_needs_measure() const override { return bounds_.is_zero() || !placed_; }
  void draw_overlay(Scene&, const Affine&, const Theme&, TextRenderer&) override {}

 private:
  enum class Mode : std::uint8_t { Local, State };
  TextInput() = default;

  void refresh_from_source();
  // Replaces the selection with `s` (already cleaned), then hands the text to the source.
  void replace_selection(std::string_view s);
  void commit_edit();
  void set_caret(std::size_t pos, bool extend);
  // Caret and anchor inside the text, each at the nearest place before it where a caret may stand.
  void clamp_positions();
  // For each byte index of the text and its end, whether a caret may stand there: at the
  // boundaries of its character clusters, as the renderer finds them; empty (every code point)
  // when there is no renderer or the field is sensitive.
  std::vector<bool> cluster_stops() const;
  bool handle_key(const ev::KeyDown& key, const Modifiers& mods, const EventCtx& ctx);
  void paste(const EventCtx& ctx);
  void copy_selection(const EventCtx& ctx) const;
  // What is shaped and drawn: the text (bullets when sensitive) with the composition at the caret.
  std::string display_text(std::size_t* caret_index, std::size_t* sel_start, std::size_t* sel_end) const;
  std::size_t display_index(std::size_t text_offset) const;
  std::size_t text_offset(std::size_t display_index) const;
  std::size_t offset_at_x(double x) const;
  float line_height(TextRenderer& r) const;
  void restart_blink() noexcept { blink_epoch_ = now_; }
  bool caret_visible() const;

  Mode mode_ = Mode::Local;
  std::shared_ptr<vesk::PublishedText> state_;
  std::shared_ptr<secret::LockedText> buffer_;
  std::uint64_t seen_version_ = 0;
  bool seen_any_ = false;
  secret::Text text_;
  secret::Text preedit_;
  std::size_t preedit_cursor_ = 0;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::optional<std::string> id_;
  std::optional<std::uint8_t> kind_;
  std::string placeholder_;
  std::optional<std::string> label_;
  float text_size_ = kDefaultTextSize;
  bool sensitive_ = false;
  std::size_t max_bytes_ = kDefaultMaxBytes;

  Rect bounds_;
  bool placed_ = false;
  float line_height_ = 0;
  double scroll_x_ = 0;
  bool focused_ = false;
  bool dragging_ = false;
  bool composing_ = false;
  SmallValue notified_;
  Instant now_;
  Instant blink_epoch_;
  // The renderer the field was last laid out with, for pointer hits between frames.
  TextRenderer* renderer_ = nullptr;
};

}  // namespace vesk_ui
