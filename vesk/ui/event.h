#pragma once
// Input events as the window hands them to widgets. Pointer positions are in physical pixels;
// widgets divide them by the scale factor of the event context before comparing them with
// their logical bounds.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vesk_ui {

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Back, Forward, Other };

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool operator==(const Modifiers&) const = default;
};

enum class NamedKey : std::uint8_t {
  Enter, Space, Escape, Tab, Backspace, Delete, Insert,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Home, End, PageUp, PageDown,
  BrowserBack, BrowserForward, MediaPlayPause, MediaNext, MediaPrevious, MediaStop,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// A key: a named key, or the text a character key produces ("a", "K", "/").
struct Key {
  std::variant<NamedKey, std::string> value;

  bool is(NamedKey k) const noexcept {
    const auto* n = std::get_if<NamedKey>(&value);
    return n && *n == k;
  }
  bool is_char(std::string_view s) const noexcept {
    const auto* c = std::get_if<std::string>(&value);
    return c && *c == s;
  }
  bool operator==(const Key&) const = default;
};

namespace ev {

struct PointerMove {
  double x = 0, y = 0;  // physical pixels
};
struct PointerDown {
  double x = 0, y = 0;
  PointerButton button = PointerButton::Primary;
  std::uint8_t clicks = 1;
};
struct PointerUp {
  double x = 0, y = 0;
  PointerButton button = PointerButton::Primary;
};
struct PointerLeave {};
// Wheel deltas in lines (positive y scrolls towards the end) at the pointer position.
struct Wheel {
  double dx = 0, dy = 0;
  double x = 0, y = 0;
};
struct KeyDown {
  Key key;
  bool repeat = false;
};
struct KeyUp {
  Key key;
};
// Committed text from the keyboard or an input method.
struct TextInput {
  std::string text;
};
// Text an input method is still composing, with the cursor as a byte offset.
struct TextPreedit {
  std::string text;
  std::size_t cursor = 0;
};
struct FocusLost {};

}  // namespace ev

struct Event {
  std::variant<ev::PointerMove, ev::PointerDown, ev::PointerUp, ev::PointerLeave, ev::Wheel, ev::KeyDown,
               ev::KeyUp, ev::TextInput, ev::TextPreedit, ev::FocusLost>
      data;
  Modifiers modifiers;
  // Set by the widget that consumed the event; later widgets see it and leave it alone.
  bool handled = false;

  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&data);
  }
};

}  // namespace vesk_ui
