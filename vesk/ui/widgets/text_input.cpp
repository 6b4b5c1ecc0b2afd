/*
 * Edits follow one path. Key, text-input, paste and accessibility events clean their text with
 * clean_into, and replace_selection splices it in and steps the caret onto a cluster stop.
 * commit_edit then hands the result to the external buffer or the published cell. Before each
 * event and frame, refresh_from_source rereads the source only when its version moved, and
 * clamp_positions pulls caret and anchor back onto stops. CaretStops is rebuilt per call from the
 * renderer's cluster table, or from code points when the field is sensitive or has no renderer.
 * Drawing, pointer hits and the input-method rectangle all shape display_text, which maps byte
 * offsets to bullet indices when the field is sensitive.
 */
#include "vesk/ui/widgets/text_input.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "lib/secret/wipe.h"
#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/clipboard.h"
#include "vesk/ui/instant.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/wake_set.h"
#include "vesk/ui/widgets/placement.h"

namespace vesk_ui {
namespace {

// Drawn once per code point of a sensitive text; its UTF-8 encoding is three bytes, which
// display_index and text_offset multiply and divide by.
constexpr std::string_view kBullet = "\u2022";
// The caret is shown for one of these intervals and hidden for the next.
constexpr auto kBlinkHalfPeriod = std::chrono::milliseconds(530);
// The caret stops blinking (and the field stops asking for frames) this long after the last
// edit or focus change.
constexpr auto kBlinkFor = std::chrono::seconds(10);
// Width of the drawn caret in logical units; draw also subtracts it from the field width so a
// caret at the text's end stays inside the bounds.
constexpr double kCaretWidth = 1.5;
// The measure closure answers min-content with this width and max-content with kPreferredWidth,
// and clamps a definite width between the two.
constexpr float kMinWidth = 40.0f;
constexpr float kPreferredWidth = 200.0f;

// A string whose bytes are wiped when it goes away (for copies of a sensitive text).
struct WipedString {
  std::string s;
  bool sensitive;
  // Only a sensitive field pays for the wipe; the flag is set once, from sensitive_, where the
  // value is built.
  ~WipedString() {
    if (sensitive) secret::wipe(s);
  }
};

// C0 controls (tab, line feed and carriage return among them), DEL and the C1 range; clean_into
// drops them all.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Valid UTF-8 without control characters; line breaks and tabs dropped. At most `limit` bytes,
// cut at a character boundary.
// (Reserved up front: a growing string would leave copies of the text in the buffers it frees.)
void clean_into(std::string_view in, std::size_t limit, std::string& out) {
  out.clear();
  // Reserved from the raw input's length, capped at the limit that bounds every append below.
  out.reserve(std::min(in.size(), limit));
  std::string repaired;
  // A lossy repair replaces invalid input first, so the code-point walk sees only valid sequences;
  // the repaired copy is wiped at the end because it may hold sensitive text.
  if (!text::is_valid_utf8(in)) {
    repaired = text::from_utf8_lossy(in);
    in = repaired;
  }
  const text::CodePoints cps(in);
  for (auto it = cps.begin(); it != cps.end(); ++it) {
    if (is_control(*it)) continue;
    // A break, not a continue: the first character that would overrun ends the copy. With limit 3
    // and "abé", a and b fit in 2 bytes, é needs 2 more, 4 > 3, so the result is "ab".
    if (out.size() + it.length() > limit) break;
    out.append(in.substr(it.offset(), it.length()));
  }
  secret::wipe(repaired);
}

// True at either end, past the end, and wherever the byte is not a UTF-8 continuation byte
// (10xxxxxx).
bool is_boundary(std::string_view s, std::size_t pos) {
  return pos == 0 || pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80;
}

// Where the caret may stand in a text: the boundaries of its character clusters (a letter with
// its marks, an emoji sequence, a flag, a syllable of Hangul jamo), or the start of every code
// point where no clusters are known.
class CaretStops {
 public:
  // `clusters`: one entry per byte of `text` and one for its end; anything else is ignored.
  CaretStops(std::string_view text, std::vector<bool> clusters) : text_(text), clusters_(std::move(clusters)) {
    // A table of any other length is discarded, and at() then falls back to code-point boundaries,
    // so no index ever runs past the table.
    if (clusters_.size() != text_.size() + 1) clusters_.clear();
  }

  // Walks left to the nearest stop and ends at 0 at worst, since at(0) is always true; positions
  // past the end are first pulled back to it.
  std::size_t at_or_before(std::size_t pos) const {
    pos = std::min(pos, text_.size());
    while (!at(pos)) --pos;
    return pos;
  }
  // Walks right and ends at the text's end at worst, which is always a stop.
  std::size_t at_or_after(std::size_t pos) const {
    pos = std::min(pos, text_.size());
    while (!at(pos)) ++pos;
    return pos;
  }
  // Starting from pos - 1 skips pos itself when it already is a stop; at 0 it stays at 0.
  std::size_t before(std::size_t pos) const {
    pos = std::min(pos, text_.size());
    return pos == 0 ? 0 : at_or_before(pos - 1);
  }
  // The stop strictly after pos, or the end when pos is already there or past it.
  std::size_t after(std::size_t pos) const { return pos >= text_.size() ? text_.size() : at_or_after(pos + 1); }

  // Whether the cluster starting at `pos` is a space.
  bool space_at(std::size_t pos) const {
    // Only the first code point at pos is decoded; a failed decode counts as not a space.
    const auto d = text::decode_at(text_, pos);
    return d && text::is_white_space(d->code_point);
  }
  // Skips the spaces just before pos, then the word before them. In "ab  cd", from byte 6 it stops
  // at 4, the start of "cd"; from 4 it passes the two spaces and "ab" and returns 0.
  std::size_t word_before(std::size_t pos) const {
    while (pos > 0 && space_at(before(pos))) pos = before(pos);
    while (pos > 0 && !space_at(before(pos))) pos = before(pos);
    return pos;
  }
  // The mirror of word_before. In "ab  cd", from 0 it stops at 2, after "ab"; from 2 it skips the
  // spaces and "cd" and returns 6.
  std::size_t word_after(std::size_t pos) const {
    while (pos < text_.size() && space_at(pos)) pos = after(pos);
    while (pos < text_.size() && !space_at(pos)) pos = after(pos);
    return pos;
  }

 private:
  // Both ends are stops whatever the table says, which is what lets every walk above terminate.
  bool at(std::size_t pos) const {
    if (pos == 0 || pos >= text_.size()) return true;
    return clusters_.empty() ? is_boundary(text_, pos) : clusters_[pos];
  }

  std::string_view text_;
  std::vector<bool> clusters_;
};

}  // namespace

// The initial text is cleaned and cut to the default byte limit, and the caret and anchor start at
// its end with nothing selected.
TextInput TextInput::local(std::string_view initial) {
  TextInput t;
  t.mode_ = Mode::Local;
  std::string clean;
  clean_into(initial, t.max_bytes_, clean);
  t.text_.assign(clean);
  t.caret_ = t.anchor_ = t.text_.size();
  return t;
}

// seen_any_ is still false here, so the cell is read now; the caret then goes to the end of what
// was read.
TextInput TextInput::from_state(std::shared_ptr<vesk::PublishedText> state) {
  TextInput t;
  t.mode_ = Mode::State;
  t.state_ = std::move(state);
  t.refresh_from_source();
  t.caret_ = t.anchor_ = t.text_.size();
  return t;
}

// The builders take an rvalue and return the moved field, so they chain on a freshly made one, as
// in local().with_id(...).with_sensitive().
TextInput TextInput::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

TextInput TextInput::with_kind(std::uint8_t kind) && {
  kind_ = kind;
  return std::move(*this);
}

TextInput TextInput::with_placeholder(std::string placeholder) && {
  placeholder_ = std::move(placeholder);
  return std::move(*this);
}

// seen_any_ is reset so the read happens even if this buffer's version equals the last version
// seen from a cell; the buffer's text replaces whatever text was there.
TextInput TextInput::with_external_buffer(std::shared_ptr<secret::LockedText> buffer) && {
  buffer_ = std::move(buffer);
  seen_any_ = false;
  refresh_from_source();
  caret_ = anchor_ = text_.size();
  return std::move(*this);
}

TextInput TextInput::with_label(std::string label) && {
  label_ = std::move(label);
  return std::move(*this);
}

TextInput TextInput::with_text_size(float size) && {
  // A non-finite, zero or negative size leaves the current size in place.
  if (std::isfinite(size) && size > 0) text_size_ = size;
  return std::move(*this);
}

TextInput TextInput::with_sensitive(bool sensitive) && {
  sensitive_ = sensitive;
  return std::move(*this);
}

// set_focus also restarts the blink, so the caret first shows solid.
TextInput TextInput::with_focus() && {
  set_focus(true);
  return std::move(*this);
}

TextInput TextInput::with_text_selected() && {
  anchor_ = 0;
  caret_ = text_.size();
  return std::move(*this);
}

// A text already over the new limit is cut back to a code-point boundary at or below it. With
// limit 4 and "abcé" (5 bytes), byte 4 lies inside é, so the cut falls at 3.
TextInput TextInput::with_max_bytes(std::size_t max) && {
  max_bytes_ = max;
  if (text_.size() > max_bytes_) {
    std::size_t cut = max_bytes_;
    while (cut > 0 && !is_boundary(text_.view(), cut)) --cut;
    text_.erase(cut, text_.size() - cut);
    clamp_positions();
  }
  return std::move(*this);
}

// ---- source ----

void TextInput::refresh_from_source() {
  // An external buffer takes precedence over a cell. An unchanged version costs one version read
  // and returns early; seen_any_ false forces a read.
  if (buffer_) {
    const std::uint64_t v = buffer_->version();
    if (seen_any_ && v == seen_version_) return;
    // The version returned by the read is kept, so the next call can skip an unchanged buffer.
    seen_version_ = buffer_->read_into(text_);
    seen_any_ = true;
  } else if (mode_ == Mode::State && state_) {
    const std::uint64_t v = state_->version();
    if (seen_any_ && v == seen_version_) return;
    // The cell yields a plain string with its version; for a sensitive field that string is wiped
    // once its text is in text_.
    auto [copy, version] = state_->read_versioned();
    text_.assign(copy);
    if (sensitive_) secret::wipe(copy);
    seen_version_ = version;
    seen_any_ = true;
  } else {
    // A local field has no source: text_ is its only copy and is left alone, without a clamp.
    return;
  }
  // The text read may be shorter or split into different clusters, so caret and anchor are pulled
  // back onto stops.
  clamp_positions();
}

void TextInput::commit_edit() {
  if (buffer_) {
    // The field's own write becomes the seen version, so the next refresh does not reread it.
    seen_version_ = buffer_->assign(text_.view());
    seen_any_ = true;
  } else if (mode_ == Mode::State && state_) {
    const auto p = state_->publish(std::string(text_.view()));
    if (p.accepted) {
      seen_version_ = p.version;
      seen_any_ = true;
    } else {
      // Refused: the cell keeps its text, and so does the field.
      seen_any_ = false;
      // With seen_any_ cleared, this refresh reads the cell even if its version did not move, so
      // the refused edit is replaced by the cell's text.
      refresh_from_source();
    }
  }
  // Every edit, accepted or refused, shows the caret solid and restarts the blink window.
  restart_blink();
}

// ---- positions ----

std::vector<bool> TextInput::cluster_stops() const {
  // A sensitive text is shown as one bullet per code point and stays out of the shaper: its
  // caret steps by code points, as its bullets do.
  if (sensitive_ || !renderer_) return {};
  // For each byte of the text and its end, whether a caret may stand there; CaretStops discards a
  // table of the wrong length.
  return renderer_->caret_stops(text_.view());
}

void TextInput::clamp_positions() {
  // Both positions clamp backwards, so a position inside a cluster lands on the cluster's start.
  const CaretStops stops(text_.view(), cluster_stops());
  caret_ = stops.at_or_before(caret_);
  anchor_ = stops.at_or_before(anchor_);
}

// With extend, only the caret moves and the anchor holds the other end of the selection.
void TextInput::set_caret(std::size_t pos, bool extend) {
  caret_ = pos;
  if (!extend) anchor_ = pos;
  clamp_positions();
  restart_blink();
}

// ---- editing ----

void TextInput::replace_selection(std::string_view s) {
  // Room is the limit minus what stays after the selection is removed. With limit 10, an 8-byte
  // text and 3 bytes selected, 5 bytes stay and up to 5 may go in. The inner min keeps this from
  // wrapping when the remainder is over the limit.
  const std::size_t a = selection_start(), b = selection_end();
  const std::size_t room = max_bytes_ - std::min(max_bytes_, text_.size() - (b - a));
  // The insert is cut back to a code-point boundary of s, so a character that does not fit whole
  // is left out entirely.
  std::size_t take = std::min(s.size(), room);
  while (take > 0 && !is_boundary(s, take)) --take;
  // The erase and insert share offset a, so an empty s only deletes the selection (Backspace,
  // Delete, cut).
  text_.erase(a, b - a);
  text_.insert(a, s.substr(0, take));
  // What was put in (or what the erase brought together) may make one cluster with what
  // follows it: the caret goes after that cluster, past what was typed.
  caret_ = anchor_ = CaretStops(text_.view(), cluster_stops()).at_or_after(a + take);
  commit_edit();
}

void TextInput::paste(const EventCtx& ctx) {
  // With no clipboard or no text on it, nothing changes and the selection is kept.
  if (!ctx.clipboard) return;
  auto got = ctx.clipboard->text();
  if (!got) return;
  // Only so much of the clipboard is looked at: the paste is bounded, line breaks and all.
  const std::string_view head = std::string_view(*got).substr(0, 4 * kMaxPasteBytes);
  // This copy wipes itself on scope exit when the field is sensitive; the clipboard's own copy is
  // wiped before the edit.
  WipedString clean{{}, sensitive_};
  clean_into(head, kMaxPasteBytes, clean.s);
  if (sensitive_) secret::wipe(*got);
  replace_selection(clean.s);
}

void TextInput::copy_selection(const EventCtx& ctx) const {
  // Nothing is copied from a sensitive field or from an empty selection.
  if (sensitive_ || !ctx.clipboard || selection_start() == selection_end()) return;
  ctx.clipboard->set_text(text_.view().substr(selection_start(), selection_end() - selection_start()));
}

bool TextInput::handle_key(const ev::KeyDown& key, const Modifiers& mods, const EventCtx& ctx) {
  // Ctrl turns the arrow and erase keys into word steps, and Shift extends the selection.
  const bool word = mods.ctrl;
  const bool extend = mods.shift;
  const Key& k = key.key;
  // These return before any state changes, leaving caret and selection as they were.
  if (k.is(NamedKey::Enter) || k.is(NamedKey::Escape) || k.is(NamedKey::Tab)) return false;
  // Read once, by the keys that step: every position they move to is one of these, so no clamp
  // needs them again.
  std::optional<CaretStops> read;
  // The stops are computed at most once per key, and only by keys that step.
  const auto stops = [&]() -> const CaretStops& {
    if (!read) read.emplace(text_.view(), cluster_stops());
    return *read;
  };
  const auto back = [&] { return word ? stops().word_before(caret_) : stops().before(caret_); };
  const auto forth = [&] { return word ? stops().word_after(caret_) : stops().after(caret_); };
  // No clamp is needed, because every target is a stop, 0 or the text's end.
  const auto move_to = [&](std::size_t pos, bool extend_selection) {
    caret_ = pos;
    if (!extend_selection) anchor_ = pos;
    restart_blink();
  };

  if (k.is(NamedKey::ArrowLeft)) {
    // Plain Left on a selection collapses it to its start instead of stepping; Ctrl-Left always
    // steps by words.
    if (!extend && selection_start() != selection_end() && !word) {
      move_to(selection_start(), false);
    } else {
      move_to(back(), extend);
    }
    return true;
  }
  if (k.is(NamedKey::ArrowRight)) {
    if (!extend && selection_start() != selection_end() && !word) {
      move_to(selection_end(), false);
    } else {
      move_to(forth(), extend);
    }
    return true;
  }
  // The field has a single line, so Up and Down act as Home and End.
  if (k.is(NamedKey::Home) || k.is(NamedKey::ArrowUp)) {
    move_to(0, extend);
    return true;
  }
  if (k.is(NamedKey::End) || k.is(NamedKey::ArrowDown)) {
    move_to(text_.size(), extend);
    return true;
  }
  if (k.is(NamedKey::Backspace)) {
    // With nothing selected, the anchor moves one cluster back (a word with Ctrl) and the erase
    // below removes that span. At the start nothing is erased, though the commit still runs.
    if (selection_start() == selection_end()) anchor_ = back();
    replace_selection({});
    return true;
  }
  if (k.is(NamedKey::Delete)) {
    // Shift-Delete on a selection cuts it: copy, then erase. A sensitive field or an empty
    // selection makes it a plain Delete.
    if (mods.shift && !sensitive_ && selection_start() != selection_end()) {
      copy_selection(ctx);
    } else if (selection_start() == selection_end()) {
      anchor_ = forth();
    }
    replace_selection({});
    return true;
  }
  // Shift-Insert pastes and Ctrl-Insert copies; Insert is consumed either way.
  if (k.is(NamedKey::Insert)) {
    if (mods.shift) paste(ctx);
    else if (mods.ctrl) copy_selection(ctx);
    return true;
  }
  // Ctrl with Alt falls through to the last line, which reports the key unhandled because Alt is
  // down.
  if (mods.ctrl && !mods.alt) {
    if (k.is_char("a") || k.is_char("A")) {
      anchor_ = 0;
      caret_ = text_.size();
      restart_blink();
      return true;
    }
    if (k.is_char("c") || k.is_char("C")) {
      copy_selection(ctx);
      return true;
    }
    if (k.is_char("x") || k.is_char("X")) {
      // A sensitive field swallows cut without copying or erasing anything.
      if (sensitive_) return true;
      copy_selection(ctx);
      replace_selection({});
      return true;
    }
    if (k.is_char("v") || k.is_char("V")) {
      paste(ctx);
      return true;
    }
    return false;  // other shortcuts belong to the window and the application
  }
  // A character key: its text arrives as a text-input event; nothing else may act on it.
  return !mods.alt && std::holds_alternative<std::string>(k.value);
}

void TextInput::handle_event(Event& event, const EventCtx& ctx) {
  // now_ is set first, so any blink restart below uses this event's time.
  now_ = ctx.now;
  // The source may have changed since the last sync (the application took and wiped an invite
  // during this frame's input): an edit starts from its text, never writes a stale copy back.
  refresh_from_source();
  // Dividing by the scale factor brings pointer positions into the same units as bounds_; a zero
  // or negative factor counts as 1.
  const double s = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
  if (const auto* d = event.get<ev::PointerDown>()) {
    // Only primary presses on a focused field, not yet handled by another widget, are taken.
    if (event.handled || d->button != PointerButton::Primary || !focused_) return;
    const Point p{d->x / s, d->y / s};
    if (!bounds_.contains(p)) return;
    // Three or more clicks select the whole text.
    if (d->clicks >= 3) {
      anchor_ = 0;
      caret_ = text_.size();
    } else if (d->clicks == 2) {
      // The word (or the run of spaces) under the pointer.
      const std::size_t size = text_.size();
      const CaretStops stops(text_.view(), cluster_stops());
      // An offset at the end has no cluster after it, so the run there is a word run. In "ab  cd",
      // a double click at byte 1 selects bytes 0 to 2, "ab".
      const std::size_t at = offset_at_x(p.x);
      const bool spaces = at < size && stops.space_at(at);
      std::size_t start = at, end = at;
      while (start > 0 && stops.space_at(stops.before(start)) == spaces) start = stops.before(start);
      while (end < size && stops.space_at(end) == spaces) end = stops.after(end);
      anchor_ = start;
      caret_ = end;
    } else {
      // One press places the caret, with Shift extending from the anchor, and starts a drag that
      // later moves extend.
      set_caret(offset_at_x(p.x), event.modifiers.shift);
      dragging_ = true;
    }
    restart_blink();
    event.handled = true;
    return;
  }
  if (const auto* m = event.get<ev::PointerMove>()) {
    // Moves are followed only while dragging, scaled the same way as the press.
    if (dragging_) set_caret(offset_at_x(m->x / s), true);
    return;
  }
  // Losing focus ends a drag too, so the field stops following the pointer even when it never sees
  // the release.
  if (event.get<ev::PointerUp>() || event.get<ev::FocusLost>()) {
    dragging_ = false;
    return;
  }
  // Keys and text reach only a focused field, and only when no other widget has handled them.
  if (!focused_ || event.handled) return;
  if (const auto* k = event.get<ev::KeyDown>()) {
    // Keys that handle_key declines stay unhandled for other handlers.
    if (handle_key(*k, event.modifiers, ctx)) event.handled = true;
    return;
  }
  if (const auto* t = event.get<ev::TextInput>()) {
    // Committed text ends any composition: the preedit is dropped before the insert.
    preedit_.clear();
    composing_ = false;
    WipedString clean{{}, sensitive_};
    clean_into(t->text, kMaxPasteBytes, clean.s);
    // Text that cleans to nothing, such as a lone newline, makes no edit, but the event is still
    // consumed.
    if (!clean.s.empty()) replace_selection(clean.s);
    event.handled = true;
    return;
  }
  if (const auto* p = event.get<ev::TextPreedit>()) {
    WipedString clean{{}, sensitive_};
    clean_into(p->text, kMaxPasteBytes, clean.s);
    preedit_.assign(clean.s);
    // The input method's cursor is clamped into the cleaned preedit and moved back to a code-point
    // boundary, because cleaning may shorten it or drop bytes before it.
    preedit_cursor_ = std::min(p->cursor, preedit_.size());
    while (!is_boundary(preedit_.view(), preedit_cursor_)) --preedit_cursor_;
    // An empty preedit ends the composition.
    composing_ = !preedit_.empty();
    restart_blink();
    event.handled = true;
  }
}

// A present value ends composing but leaves preedit_ as it is.
void TextInput::notify_value_20(SmallValue value) {
  notified_ = value;
  if (value.present) composing_ = false;
}

// ---- frame ----

void TextInput::sync(State&, SyncCtx& ctx) {
  now_ = ctx.now;
  // The cell's wake is adopted on each sync, and the refresh then reads what was published.
  if (state_ && ctx.wakes) ctx.wakes->adopt(state_->wake());
  refresh_from_source();
}

float TextInput::line_height(TextRenderer& r) const {
  // The height of a shaped "Ag" line, divided by the renderer's scale, serves as the line height.
  return r.layout("Ag", text_size_, 0, std::nullopt)->size().height / r.scale();
}

layout::NodeId TextInput::build_layout(LayoutCtx& ctx) {
  placed_ = false;
  // Kept for offset_at_x and cluster_stops, which run between frames.
  renderer_ = &ctx.text;
  if (state_ && ctx.wakes) {
    // Adopted now, not at the next sync: a publication in between wakes the loop. What was
    // published before the adoption is read here.
    ctx.wakes->adopt(state_->wake());
    refresh_from_source();
  }
  line_height_ = line_height(ctx.text);
  // The node is exactly one line high; its width grows and shrinks with the flex container.
  layout::Style style;
  const auto h = layout::Dimension::points(line_height_);
  style.size = {layout::Dimension::auto_(), h};
  style.min_size = {layout::Dimension::points(0), h};
  style.max_size = {layout::Dimension::auto_(), h};
  style.flex_grow = 1;
  style.flex_shrink = 1;
  const float lh = line_height_;
  // The closure captures only the line height, not the field, so it holds no pointer into the
  // widget.
  return ctx.tree.new_leaf_with_measure(style, [lh](layout::KnownSize known,
                                                    layout::Size<layout::AvailableSpace> available) {
    // A definite available width is clamped: 500 gives 200, and 30 gives 40.
    float w;
    if (known.width) w = *known.width;
    else if (available.width.kind == layout::AvailableSpace::Kind::MinContent) w = kMinWidth;
    else if (available.width.kind == layout::AvailableSpace::Kind::MaxContent) w = kPreferredWidth;
    else w = std::min(kPreferredWidth, std::max(kMinWidth, available.width.value));
    return layout::Size<float>{w, known.height.value_or(lh)};
  });
}

layout::Size<float> TextInput::measure(layout::KnownSize known, layout::Size<layout::AvailableSpace> available,
                                       LayoutCtx& ctx) {
  // Unlike the leaf's closure, a definite available width is used unclamped, and anything else
  // gives the preferred width.
  const float lh = line_height(ctx.text);
  float w = known.width.value_or(available.width.as_definite().value_or(kPreferredWidth));
  return {w, known.height.value_or(lh)};
}

void TextInput::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  // With no rect, bounds_ keeps its old value and placed_ stays false, as build_layout left it.
  if (const auto r = node_rect(tree, node, x, y)) {
    bounds_ = *r;
    placed_ = true;
  }
}

// For a sensitive field, the code points before the offset times the bullet's length: in "añb",
// offset 3 (after the two-byte ñ) covers two code points, giving 6.
std::size_t TextInput::display_index(std::size_t offset) const {
  if (!sensitive_) return offset;
  return text::count_code_points(text_.view().substr(0, offset)) * kBullet.size();
}

// The inverse of display_index: index 6 is two bullets, so two code points, so byte 3. An index
// inside a bullet rounds down, and indexes past the end stop at the text's end.
std::size_t TextInput::text_offset(std::size_t index) const {
  if (!sensitive_) return std::min(index, text_.size());
  std::size_t chars = index / kBullet.size();
  const CaretStops code_points(text_.view(), {});
  std::size_t pos = 0;
  while (chars-- > 0 && pos < text_.size()) pos = code_points.after(pos);
  return pos;
}

std::string TextInput::display_text(std::size_t* caret_index, std::size_t* sel_start, std::size_t* sel_end) const {
  std::string shown;
  if (sensitive_) {
    // Bullets count code points, not clusters, so a combining mark gets its own bullet, matching
    // the code-point stops of sensitive fields.
    const std::size_t n = text::count_code_points(text_.view());
    shown.reserve(n * kBullet.size());
    for (std::size_t i = 0; i < n; ++i) shown += kBullet;
  } else {
    shown.assign(text_.view());
  }
  const std::size_t at = display_index(caret_);
  *sel_start = display_index(selection_start());
  *sel_end = display_index(selection_end());
  *caret_index = at;
  // During a composition the selection is collapsed to the caret for display, and the caret index
  // moves into the preedit at the input method's cursor.
  if (!preedit_.empty()) {
    // The composition is shown at the caret; it is not part of the text yet.
    std::string pre;
    if (sensitive_) {
      const std::size_t n = text::count_code_points(preedit_.view());
      for (std::size_t i = 0; i < n; ++i) pre += kBullet;
      *caret_index = at + text::count_code_points(preedit_.view().substr(0, preedit_cursor_)) * kBullet.size();
    } else {
      pre.assign(preedit_.view());
      *caret_index = at + preedit_cursor_;
    }
    shown.insert(at, pre);
    *sel_start = *sel_end = at;
  }
  return shown;
}

std::size_t TextInput::offset_at_x(double x) const {
  // With no renderer or no text, every click lands at 0.
  if (!renderer_ || text_.empty()) return 0;
  std::size_t ci, ss, se;
  const std::string shown = display_text(&ci, &ss, &se);
  const auto shaped = renderer_->layout(shown, text_size_, 0, std::nullopt);
  // Field-relative x plus the scroll, multiplied into the renderer's units, in which the shaped
  // layout is measured.
  const double local = (x - bounds_.x0 + scroll_x_) * renderer_->scale();
  // The shaper answers with an edge of the cluster under `x`: the character it starts with, and
  // the characters in it when the trailing edge is nearer.
  auto [at, trailing] = shaped->index_at(local);
  const std::string_view sv(shown);
  // Each trailing character advances past one whole code point of the shown string; the display
  // index is then mapped back to a text offset.
  while (trailing-- > 0 && at < sv.size()) {
    ++at;
    while (at < sv.size() && !is_boundary(sv, at)) ++at;
  }
  return text_offset(at);
}

// An unfocused field shows no caret. A negative elapsed time, or one past the blink window, shows
// it solid. At 1200 ms after the epoch the half-period count is 2, even, so it shows; at 600 ms it
// is hidden.
bool TextInput::caret_visible() const {
  if (!focused_) return false;
  const auto since = between(blink_epoch_, now_);
  if (since < std::chrono::nanoseconds(0) || since >= kBlinkFor) return true;
  return (since / kBlinkHalfPeriod) % 2 == 0;
}

void TextInput::draw(Scene& scene, const Theme& theme, TextRenderer& renderer, State&, const DrawCtx&) {
  renderer_ = &renderer;
  // A field with no area draws nothing, not even its caret.
  if (bounds_.width() <= 0 || bounds_.height() <= 0) return;
  const float scale = renderer.scale();
  std::size_t caret_index = 0, sel_start = 0, sel_end = 0;
  const std::string shown = display_text(&caret_index, &sel_start, &sel_end);
  // The line is centred vertically in the field.
  const double y = bounds_.y0 + (bounds_.height() - line_height_) * 0.5;

  // The layer clips to the field's bounds, so scrolled text outside them stays hidden.
  scene.push_layer(1.0f, Affine::identity(), bounds_);
  double caret_x = bounds_.x0;
  if (shown.empty()) {
    scroll_x_ = 0;
    if (!placeholder_.empty()) renderer.draw_text(scene, placeholder_, text_size_, theme.muted_text_color, {bounds_.x0, y});
  } else {
    const auto shaped = renderer.layout(shown, text_size_, 0, std::nullopt);
    auto x_of = [&](std::size_t index) {
      return shaped->x_of(std::min(index, shown.size())) / scale;
    };
    // Keep the caret in view.
    const double caret_at = x_of(caret_index);
    const double width = bounds_.width() - kCaretWidth;
    // With 100 visible units and the caret at 150 under no scroll, the scroll becomes 50. It is
    // then clamped between 0 and the text width minus the visible width.
    if (caret_at - scroll_x_ > width) scroll_x_ = caret_at - width;
    if (caret_at < scroll_x_) scroll_x_ = caret_at;
    scroll_x_ = std::max(0.0, std::min(scroll_x_, shaped->size().width / scale - width));
    const double x0 = bounds_.x0 - scroll_x_;
    caret_x = x0 + caret_at;
    if (sel_start != sel_end) {
      vesk::Color sel = theme.accent_color;
      // An unfocused field keeps its selection visible, but fainter.
      sel.a *= focused_ ? 0.4f : 0.2f;
      scene.fill(Rect{x0 + x_of(sel_start), y, x0 + x_of(sel_end), y + line_height_}, sel);
    }
    scene.draw_text(shaped, theme.text_color, {x0, y});
    if (!preedit_.empty()) {
      // The composition is underlined.
      const std::size_t start = display_index(caret_);
      // The underline starts at the caret's display index and spans the composition's displayed
      // length, in bullets when the field is sensitive.
      const std::size_t end = start + (sensitive_ ? text::count_code_points(preedit_.view()) * kBullet.size()
                                                  : preedit_.size());
      scene.fill(Rect{x0 + x_of(start), y + line_height_ - 1.5, x0 + x_of(end), y + line_height_ - 0.5},
                 theme.text_color);
    }
  }
  // The caret is drawn over an empty field too, at its left edge.
  if (caret_visible()) scene.fill(Rect{caret_x, y, caret_x + kCaretWidth, y + line_height_}, theme.text_color);
  scene.pop_layer();
}

void TextInput::draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& text, State& state,
                                   const DrawCtx& ctx) {
  Widget::draw_with_presence(scene, theme, text, state, ctx);
}

std::optional<std::string_view> TextInput::widget_id() const {
  // Fields without an id share the default id, and so share a presence key and saved state.
  return id_ ? std::string_view(*id_) : kDefaultId;
}

std::optional<CursorShape> TextInput::cursor_shape(double x, double y) const {
  // The text cursor shows over the whole field, focused or not.
  if (bounds_.contains({x, y})) return CursorShape::Text;
  return std::nullopt;
}

void TextInput::set_focus(bool focused) {
  // A repeated call with the same focus is a no-op and does not restart the blink.
  if (focused == focused_) return;
  focused_ = focused;
  // Losing focus drops any composition and ends a drag; the text and selection stay.
  if (!focused) {
    preedit_.clear();
    composing_ = false;
    dragging_ = false;
  }
  restart_blink();
}

std::optional<Rect> TextInput::ime_cursor_rect() const {
  if (!focused_) return std::nullopt;
  double cx = bounds_.x0;
  if (renderer_ && !text_.empty()) {
    std::size_t ci, ss, se;
    const std::string shown = display_text(&ci, &ss, &se);
    const auto shaped = renderer_->layout(shown, text_size_, 0, std::nullopt);
    // Computed like the drawn caret, using the scroll left by the last draw.
    cx += shaped->x_of(ci) / renderer_->scale() - scroll_x_;
  }
  const double y = bounds_.y0 + (bounds_.height() - line_height_) * 0.5;
  return Rect{cx, y, cx + kCaretWidth, y + line_height_};
}

std::optional<AccessNode> TextInput::accessibility() const {
  std::optional<std::string> name = label_;
  // An empty placeholder leaves the node unnamed when there is no label.
  if (!name && !placeholder_.empty()) name = placeholder_;
  AccessNode node = AccessNode::with_optional_name(Role::TextInput, std::move(name));
  // A sensitive field reports itself secret and exposes no value, caret or selection.
  if (sensitive_) {
    node.secret = true;
  } else {
    node.value = std::string(text_.view());
    node.caret = caret_;
    node.selection_start = selection_start();
    node.selection_end = selection_end();
  }
  node.bounds = bounds_;
  node.focusable = true;
  node.focused = focused_;
  node.actions = {AccessAction::Focus, AccessAction::SetValue};
  return node;
}

bool TextInput::perform_action(AccessAction action, const ActionData& data, const EventCtx& ctx) {
  now_ = ctx.now;
  switch (action) {
    case AccessAction::Focus:
    case AccessAction::Click:
    case AccessAction::Default:
      set_focus(true);
      return true;
    case AccessAction::Blur:
      set_focus(false);
      return true;
    case AccessAction::SetValue: {
      // A SetValue with no value is refused.
      if (!data.value) return false;
      WipedString clean{{}, sensitive_};
      clean_into(*data.value, max_bytes_, clean.s);
      // Selecting everything first makes replace_selection swap the whole text and commit through
      // the same path as typing.
      anchor_ = 0;
      caret_ = text_.size();
      replace_selection(clean.s);
      return true;
    }
    default: return false;
  }
}

// The saved state is the caret and the anchor; a field with no other source also keeps its
// text there, unless it is sensitive.
std::optional<SavedState> TextInput::get_state() const {
  SavedState s;
  // widget_id always returns a value, the default id when none was set, so dereferencing it here
  // is well defined.
  s.key = std::string(kPresencePrefix) + std::string(*widget_id());
  // The data is "caret anchor", then, for a plain local field, a newline and the text: caret 3,
  // anchor 1 and text "abc" give "3 1\nabc".
  s.data = std::to_string(caret_) + " " + std::to_string(anchor_);
  if (mode_ == Mode::Local && !buffer_ && !sensitive_) {
    s.data += '\n';
    s.data.append(text_.view());
  }
  return s;
}

void TextInput::set_state(const SavedState& state) {
  std::string_view data = state.data;
  std::string_view head = data.substr(0, data.find('\n'));
  // The text is restored only into the same kind of field that saves it, and only when a newline
  // follows the positions.
  if (mode_ == Mode::Local && !buffer_ && !sensitive_ && head.size() < data.size()) {
    std::string clean;
    clean_into(data.substr(head.size() + 1), max_bytes_, clean);
    text_.assign(clean);
    // The caret stays inside the new text even when no positions can be read below.
    clamp_positions();
  }
  std::size_t caret = 0, anchor = 0;
  const auto space = head.find(' ');
  // Missing or malformed positions leave caret and anchor as they were, after the clamp above.
  if (space == std::string_view::npos) return;
  const auto a = std::from_chars(head.data(), head.data() + space, caret);
  const auto b = std::from_chars(head.data() + space + 1, head.data() + head.size(), anchor);
  if (a.ec != std::errc() || b.ec != std::errc()) return;
  caret_ = caret;
  anchor_ = anchor;
  // Saved positions may lie past the text or inside a cluster; the clamp pulls them onto stops.
  clamp_positions();
}

std::optional<TextReview> TextInput::text_review() const {
  if (sensitive_) return std::nullopt;
  return TextReview{std::string(text_.view()), selection_start(), selection_end()};
}

std::optional<PresenceKey> TextInput::presence_key() const {
  return PresenceKey{std::string(kPresencePrefix) + std::string(*widget_id())};
}

// Asks for a frame at the next blink flip: 1200 ms after the epoch falls in half-period 2, so the
// deadline is 3 × 530 = 1590 ms after it. An unfocused field, or one past the blink window, asks
// for no wake.
std::optional<Instant> TextInput::next_wake_deadline() const {
  if (!focused_) return std::nullopt;
  const auto since = between(blink_epoch_, now_);
  if (since < std::chrono::nanoseconds(0) || since >= kBlinkFor) return std::nullopt;
  const auto next = (since / kBlinkHalfPeriod + 1) * kBlinkHalfPeriod;
  return add(blink_epoch_, next);
}

}  // namespace vesk_ui
