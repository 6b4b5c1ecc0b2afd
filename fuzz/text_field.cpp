// A text field edited with pasted and input-method text of any bytes (invalid UTF-8, control
// characters, combining marks, joined emoji), the editing keys, the clipboard, a value set by
// assistive technology and a saved state given back. After every step the text is valid UTF-8
// without control characters and within the field's limit, and the caret and the selection sit
// inside it where a caret may stand: on character boundaries, and when the field is laid out
// with the text renderer (and not sensitive), on boundaries of the clusters it finds. An
// insertion replaces the selection with the cleaned text, as much of it as fits, cut at a
// character, the caret after it (after the cluster it ends in); an erase takes one piece of the
// text next to the caret (one whole cluster with an editing key alone), or the selection; a
// composition changes nothing of the text; moving the caret changes nothing of it either. A
// sensitive field's text reaches neither the clipboard nor the saved state nor assistive
// technology.
//
// Input: whether the field is sensitive and laid out with the renderer, its limit, then steps,
// each a byte saying what happens and what it carries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/input.h"
#include "lib/text/utf8.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/clipboard.h"
#include "vesk/ui/context.h"
#include "vesk/ui/event.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/text_input.h"

namespace {

using vesk_ui::NamedKey;
using vesk_ui::TextInput;

void fail_if(bool broken) {
  if (broken) std::abort();
}

bool boundary(std::string_view s, std::size_t at) {
  return at == 0 || at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

// What a field keeps of an insertion: valid UTF-8 with the controls left out.
std::string cleaned(std::string_view in) {
  const std::string valid = text::from_utf8_lossy(in);
  std::string out;
  for (const char32_t c : text::CodePoints(valid))
    if (!text::is_control(c)) text::append_utf8(out, c);
  return out;
}

// The longest start of `s` of at most `limit` bytes that ends at a character.
std::string_view fitting(std::string_view s, std::size_t limit) {
  std::size_t n = std::min(s.size(), limit);
  while (!boundary(s, n)) --n;
  return s.substr(0, n);
}

// Where a caret may stand in a text: each byte index and the end, or every code point's start
// when `clusters` is empty.
struct Stops {
  std::string_view s;
  std::vector<bool> clusters;

  bool operator()(std::size_t at) const {
    if (clusters.empty() || clusters.size() != s.size() + 1) return boundary(s, at);
    return at <= s.size() && clusters[at];
  }
  std::size_t at_or_after(std::size_t at) const {
    while (at < s.size() && !(*this)(at)) ++at;
    return at;
  }
};

struct Field {
  TextInput input;
  std::size_t limit;
  vesk_ui::MemoryClipboard clipboard;
  vesk_ui::TextRenderer* renderer = nullptr;

  Stops stops(std::string_view s) const {
    if (!renderer || input.is_sensitive()) return {s, {}};
    return {s, renderer->caret_stops(s)};
  }

  void send(vesk_ui::Event event) {
    vesk_ui::EventCtx ctx;
    ctx.clipboard = &clipboard;
    input.handle_event(event, ctx);
  }

  void check() const {
    const std::string_view s = input.text();
    fail_if(s.size() > limit || !text::is_clean_text(s));
    fail_if(input.caret() > s.size() || input.selection_end() > s.size());
    const Stops at = stops(s);
    fail_if(!at(input.caret()) || !at(input.selection_start()) || !at(input.selection_end()));
    fail_if(!text::is_valid_utf8(input.preedit()));
    if (input.is_sensitive()) {
      fail_if(input.text_review().has_value());
      const auto node = input.accessibility();
      fail_if(node && node->value && !node->value->empty() && !s.empty());
      fail_if(input.get_state()->data.find('\n') != std::string::npos);
    }
  }

  // The text after `inserted` replaced the selection of `before` (caret and anchor round it).
  void check_insertion(const std::string& before, std::size_t a, std::size_t b, std::string_view inserted,
                       std::size_t most) const {
    const std::string clean = cleaned(inserted);
    const std::string_view kept = fitting(clean, std::min(most, limit - (before.size() - (b - a))));
    const std::string_view s = input.text();
    fail_if(s != before.substr(0, a) + std::string(kept) + before.substr(b));
    fail_if(input.caret() != stops(s).at_or_after(a + kept.size()) ||
            input.selection_start() != input.selection_end());
  }
};

vesk_ui::Event key(NamedKey k, std::uint8_t mods) {
  vesk_ui::Event e{vesk_ui::ev::KeyDown{vesk_ui::Key{k}, false}, {}, false};
  e.modifiers = {(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, false};
  return e;
}

vesk_ui::Event char_key(std::string c, std::uint8_t mods) {
  vesk_ui::Event e{vesk_ui::ev::KeyDown{vesk_ui::Key{std::move(c)}, false}, {}, false};
  e.modifiers = {(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, false};
  return e;
}

constexpr NamedKey kKeys[] = {NamedKey::ArrowLeft, NamedKey::ArrowRight, NamedKey::ArrowUp, NamedKey::ArrowDown,
                              NamedKey::Home,      NamedKey::End,        NamedKey::Backspace, NamedKey::Delete,
                              NamedKey::Insert,    NamedKey::Enter,      NamedKey::Tab};

}  // namespace

// Fontconfig keeps what it reads of the fonts in caches it addresses by offsets, which the leak
// checker takes for lost memory.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::Bytes in(data, size);
  const std::uint8_t setup = in.byte();
  const bool sensitive = setup & 1;
  // Mostly the default limit; sometimes a small one, where insertions are cut.
  const std::size_t limit = (setup & 2) ? in.byte() : TextInput::kDefaultMaxBytes;
  Field f{TextInput::local(in.text()).with_sensitive(sensitive).with_max_bytes(limit), limit, {}};
  if (setup & 4) {
    // Laid out, the field knows the renderer, which finds the text's clusters.
    static vesk_ui::TextRenderer renderer;
    f.renderer = &renderer;
    layout::Tree tree;
    const vesk_ui::Theme theme = vesk_ui::Theme::dark();
    vesk_ui::LayoutCtx ctx{tree, theme, renderer};
    f.input.build_layout(ctx);
  }
  f.input.set_focus(true);
  f.check();

  while (!in.empty()) {
    const std::string before(f.input.text());
    const std::size_t a = f.input.selection_start(), b = f.input.selection_end();
    const std::optional<std::string> clipboard_before = f.clipboard.text();
    const std::uint8_t step = in.byte();
    const std::uint8_t mods = step >> 4;
    switch (step % 9) {
      case 0: {  // typed or committed by an input method
        const std::string_view t = in.text();
        f.send({vesk_ui::ev::TextInput{std::string(t)}, {}, false});
        if (!cleaned(t).empty()) f.check_insertion(before, a, b, t, TextInput::kMaxPasteBytes);
        else fail_if(f.input.text() != before);
        fail_if(!f.input.preedit().empty());
        break;
      }
      case 1: {  // composing
        const std::string_view t = in.text();
        f.send({vesk_ui::ev::TextPreedit{std::string(t), in.byte()}, {}, false});
        fail_if(f.input.text() != before);
        break;
      }
      case 2: {  // an editing key
        const NamedKey k = kKeys[in.byte() % std::size(kKeys)];
        f.send(key(k, mods));
        const std::string_view s = f.input.text();
        const bool paste = k == NamedKey::Insert && (mods & 1);
        if (k == NamedKey::Backspace || k == NamedKey::Delete) {
          // One piece of the text taken: the selection, or a piece beside the caret (with no
          // modifier, one whole cluster).
          fail_if(s.size() > before.size());
          const std::size_t gone = before.size() - s.size();
          const std::size_t at = a != b || k == NamedKey::Delete ? a : a - std::min(a, gone);
          fail_if(s != before.substr(0, at) + before.substr(at + gone));
          fail_if(f.input.caret() != f.stops(s).at_or_after(at));
          if (a != b) fail_if(gone != b - a);
          else fail_if(k == NamedKey::Backspace ? at + gone != a : at != a);
          if (a == b && !(mods & 2) && gone > 0) {
            const Stops was = f.stops(before);
            fail_if(!was(at) || !was(at + gone));
            for (std::size_t i = at + 1; i < at + gone; ++i) fail_if(was(i));
          }
          if (k == NamedKey::Delete && (mods & 1) && a != b && !sensitive)
            fail_if(f.clipboard.text() != before.substr(a, b - a));
        } else if (paste) {
          if (clipboard_before) f.check_insertion(before, a, b, clipboard_before->substr(0, 4 * TextInput::kMaxPasteBytes),
                                                  TextInput::kMaxPasteBytes);
        } else {
          fail_if(s != before);
        }
        if (sensitive && !paste) fail_if(f.clipboard.text() != clipboard_before);
        break;
      }
      case 3: {  // a shortcut
        static constexpr const char* kChars[] = {"a", "c", "x", "v", "A", "z", "é"};
        const std::string c = kChars[in.byte() % std::size(kChars)];
        f.send(char_key(c, mods));
        const bool ctrl = (mods & 2) && !(mods & 4);
        if (ctrl && (c == "v" || c == "V")) {
          if (clipboard_before) f.check_insertion(before, a, b, clipboard_before->substr(0, 4 * TextInput::kMaxPasteBytes),
                                                  TextInput::kMaxPasteBytes);
        } else if (ctrl && c == "x" && !sensitive && a != b) {
          fail_if(f.clipboard.text() != before.substr(a, b - a) || f.input.text() != before.substr(0, a) + before.substr(b));
        } else {
          fail_if(f.input.text() != before);
          if (ctrl && c == "c" && !sensitive && a != b) fail_if(f.clipboard.text() != before.substr(a, b - a));
          else fail_if(f.clipboard.text() != clipboard_before);
        }
        break;
      }
      case 4:  // another program's clipboard
        f.clipboard.set_text(in.text());
        break;
      case 5: {  // a value set by assistive technology
        const std::string_view t = in.text();
        vesk_ui::ActionData value{std::string(t)};
        f.input.perform_action(vesk_ui::AccessAction::SetValue, value, vesk_ui::EventCtx{});
        f.check_insertion(before, 0, before.size(), t, limit);
        break;
      }
      case 6: {  // the saved state given back, as saved or as any text
        vesk_ui::SavedState state = *f.input.get_state();
        if (mods & 1) state.data = std::string(in.text());
        f.input.set_state(state);
        if (!(mods & 1)) fail_if(f.input.text() != before || f.input.caret() > before.size());
        break;
      }
      case 7:  // focus lost and back
        f.input.set_focus(false);
        fail_if(!f.input.preedit().empty());
        f.input.set_focus(true);
        break;
      case 8: {  // any character key: its text comes as an insertion, the key itself does nothing
        f.send(char_key(std::string(in.text()), mods & ~2));
        fail_if(f.input.text() != before);
        break;
      }
    }
    f.check();
  }
  return 0;
}
