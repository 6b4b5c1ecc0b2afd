// Typing into a real window on a private X server, with real key presses from the X server's
// test extension: plain letters, a dead key and a compose sequence, both before the window has
// shown a frame (the input method is then still to be opened) and after, and keys pressed before
// text input is started at all. The test's own Xlib is opened privately (test_xlib.h).

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/window.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include "tests/vesk/window/test_xlib.h"

namespace vesk_ui {
namespace {

constexpr const char* kTitle = "typing under Xvfb";

struct TypingCase {
  const char* name;
  std::vector<KeySym> keys;
  std::string text;
};

class Typing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
    if (!x_.load()) ORBA_MISSING("libX11 or libXtst (the X test extension) cannot be loaded");
    ASSERT_TRUE(server_.running());
    server_.use();
    // A UTF-8 locale, which SDL sets from the environment while it opens the input method.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("XMODIFIERS");
    display_ = x_.open_display(server_.display().c_str());
    ASSERT_NE(display_, nullptr);
    map_keys();
  }
  void TearDown() override {
    if (display_) x_.close_display(display_);
  }

  // Every key the cases press, each on a keycode of its own that the server's map left empty,
  // before SDL connects and reads the map. The keys whose key events a test reads are the
  // server's own: SDL names only the keys of a keyboard it knows.
  void map_keys() {
    for (KeySym sym : {XK_r, XK_s, XK_t, XK_u, XK_Return}) {
      const int code = x_.keysym_to_keycode(display_, sym);
      ASSERT_NE(code, 0) << "the X server's key map lacks a letter or Return";
      keycodes_.emplace_back(sym, code);
    }
    const std::vector<KeySym> wanted = {XK_a, XK_b, XK_c, XK_e, XK_o, XK_z, XK_quotedbl, XK_dead_acute, XK_Multi_key};
    int min = 0, max = 0;
    x_.display_keycodes(display_, &min, &max);
    int per = 0;
    KeySym* map = x_.get_keyboard_mapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
    ASSERT_NE(map, nullptr);
    std::vector<int> empty;
    for (int code = max; code >= min && empty.size() < wanted.size(); --code) {
      bool none = true;
      for (int i = 0; i < per; ++i) none = none && map[(code - min) * per + i] == NoSymbol;
      if (none) empty.push_back(code);
    }
    x_.free(map);
    ASSERT_EQ(empty.size(), wanted.size()) << "the X server's key map has too few empty keycodes";
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      KeySym sym = wanted[i];
      x_.change_keyboard_mapping(display_, empty[i], 1, &sym, 1);
      keycodes_.emplace_back(wanted[i], empty[i]);
    }
    x_.sync(display_, False);
  }

  int keycode(KeySym sym) const {
    for (const auto& [s, code] : keycodes_) {
      if (s == sym) return code;
    }
    return 0;
  }

  // SDL's window, found by its title among the root's children, once the server shows it.
  ::Window sdl_window(const std::string& title = kTitle) { return x_.shown_window(display_, title); }

  // A property of the window as its type's name and its bytes ("" and nothing when unset).
  std::pair<std::string, std::string> property(::Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::pair<std::string, std::string> out;
    if (x_.get_window_property(display_, window, x_.intern_atom(display_, name, False), 0, 4096, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success) {
      if (type) {
        char* type_name = x_.get_atom_name(display_, type);
        out.first = type_name ? type_name : "?";
        if (type_name) x_.free(type_name);
      }
      if (data) {
        out.second.assign(reinterpret_cast<const char*>(data), count * static_cast<unsigned long>(format / 8));
        x_.free(data);
      }
    }
    return out;
  }

  // Opens the window, gives it the keyboard and starts text input; `shown`: after one frame.
  std::unique_ptr<vesk_ui::Window> open(bool shown) {
    auto opened = open_until_shown(x_, display_, kTitle);
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return nullptr;
    auto [window, xwindow] = std::move(*opened);
    EXPECT_NE(xwindow, 0u) << "the window never showed on the X server";
    if (!xwindow) return nullptr;
    x_.set_input_focus(display_, xwindow, RevertToParent, CurrentTime);
    x_.sync(display_, False);
    if (shown) window->present(Scene{}, vesk::Color{0, 0, 0, 1});
    window->set_text_input(Rect::from_origin_size(10, 10, 100, 20));
    return window;
  }

  void press(const std::vector<KeySym>& keys) {
    for (KeySym sym : keys) {
      x_.fake_key(display_, static_cast<unsigned int>(keycode(sym)), True, 0);
      x_.fake_key(display_, static_cast<unsigned int>(keycode(sym)), False, 0);
    }
    x_.sync(display_, False);
  }

  // Presses and releases each key, then a closing "z", and collects the window's text until the
  // "z" arrives (the bound on waits only keeps a broken run from hanging).
  std::string type(vesk_ui::Window& window, const std::vector<KeySym>& keys) {
    std::vector<KeySym> all = keys;
    all.push_back(XK_z);
    press(all);
    std::string text;
    std::vector<Event> events;
    for (int i = 0; i < 3000 && !text.ends_with("z"); ++i) {
      events.clear();
      WindowSignals signals;
      window.wait(std::chrono::milliseconds(10), events, signals);
      for (const Event& e : events) {
        if (const auto* typed = std::get_if<ev::TextInput>(&e.data)) text += typed->text;
      }
    }
    EXPECT_TRUE(text.ends_with("z")) << "the closing key never arrived; typed so far: " << text;
    if (text.ends_with("z")) text.pop_back();
    return text;
  }

  TestXlib x_;
  orba_test::Xvfb server_;
  Display* display_ = nullptr;
  std::vector<std::pair<KeySym, int>> keycodes_;
};

const std::vector<TypingCase> kCases = {
    {"letters", {XK_a, XK_b, XK_c}, "abc"},
    {"dead acute then e", {XK_dead_acute, XK_e}, "\xC3\xA9"},                    // é
    {"compose, quote, o", {XK_Multi_key, XK_quotedbl, XK_o}, "\xC3\xB6"},         // ö
    {"letters around a dead key", {XK_a, XK_dead_acute, XK_o, XK_b}, "a\xC3\xB3" "b"},  // aób
};

// Each case in a window of its own, so that its first key is the first the window sees.
TEST_F(Typing, KeysBeforeTheFirstFrameAndAfterGiveTheSameText) {
  for (const bool shown : {false, true}) {
    for (const TypingCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (shown ? ", after the first frame" : ", before any frame"));
      auto window = open(shown);
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(type(*window, c.keys), c.text);
    }
  }
}

// Keys pressed as the first frame shows, before the window has started text input (which the
// frame loop does only after the frame in which a field took the focus) and before the input
// method has opened: each key's text follows its key, in the order pressed, and Enter comes last.
// Text input then starts late, as it does for a field clicked just before the keys.
TEST_F(Typing, KeysPressedBeforeTextInputStartsArriveWithTheirText) {
  auto opened = open_until_shown(x_, display_, kTitle);
  ASSERT_TRUE(opened) << opened.error();
  auto& [window, xwindow] = *opened;
  ASSERT_NE(xwindow, 0u) << "the window never showed on the X server";
  x_.set_input_focus(display_, xwindow, RevertToParent, CurrentTime);
  x_.sync(display_, False);
  window->present(Scene{}, vesk::Color{0, 0, 0, 1});  // the first frame: the input method opens next
  press({XK_r, XK_u, XK_s, XK_t, XK_Return});

  // What the window hands on, keys down and texts, until Enter has come.
  std::vector<std::string> seen;
  const auto take = [&](std::chrono::milliseconds timeout) {
    std::vector<Event> events;
    WindowSignals signals;
    window->wait(timeout, events, signals);
    for (const Event& e : events) {
      if (const auto* typed = std::get_if<ev::TextInput>(&e.data)) seen.push_back("text " + typed->text);
      if (const auto* down = std::get_if<ev::KeyDown>(&e.data)) {
        const auto* text = std::get_if<std::string>(&down->key.value);
        seen.push_back(down->key.is(NamedKey::Enter) ? std::string("key Enter") : "key " + (text ? *text : "?"));
      }
    }
  };
  for (int i = 0; i < 3000 && (seen.empty() || seen.back() != "key Enter"); ++i) take(std::chrono::milliseconds(10));
  window->set_text_input(Rect::from_origin_size(10, 10, 100, 20));  // the late start
  take(std::chrono::milliseconds(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"key r", "text r", "key u", "text u", "key s", "text s", "key t",
                                            "text t", "key Enter"}));
}

// The window bears its name from the moment it shows, and SDL's own title setting (which names
// the window again after the first frame) gives the same name.
TEST_F(Typing, TheWindowIsNamedAlikeBeforeAndAfterItsFirstFrame) {
  auto opened = open_until_shown(x_, display_, kTitle);
  ASSERT_TRUE(opened) << opened.error();
  auto& [shown, xwindow] = *opened;
  auto& window = *shown;
  ASSERT_NE(xwindow, 0u) << "the window never showed, named, on the X server";
  std::vector<Event> events;
  WindowSignals signals;
  const auto name = property(xwindow, "WM_NAME");
  const auto net_name = property(xwindow, "_NET_WM_NAME");
  EXPECT_EQ(name, (std::pair<std::string, std::string>{"STRING", kTitle}));
  EXPECT_EQ(net_name, (std::pair<std::string, std::string>{"UTF8_STRING", kTitle}));
  window.present(Scene{}, vesk::Color{0, 0, 0, 1});
  window.wait(std::chrono::milliseconds(0), events, signals);  // the first frame is shown: SDL names it
  window.present_again();  // ends with a round trip on SDL's connection: its requests are done
  EXPECT_EQ(property(xwindow, "WM_NAME"), name) << "SDL names the window as it was named";
  EXPECT_EQ(property(xwindow, "_NET_WM_NAME"), net_name);
}

// The atoms SDL asks for while it starts come from one request made ahead for all of them; the
// properties it sets on the window must still name what they mean.
TEST_F(Typing, TheWindowsPropertiesNameTheAtomsTheyMean) {
  auto opened = open_until_shown(x_, display_, kTitle);
  ASSERT_TRUE(opened) << opened.error();
  const ::Window xwindow = opened->second;
  ASSERT_NE(xwindow, 0u) << "the window never showed, named, on the X server";
  // A property that holds atoms, as the atoms' names.
  const auto atom_names = [&](const char* property_name) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (x_.get_window_property(display_, xwindow, x_.intern_atom(display_, property_name, False), 0, 64, False,
                               XA_ATOM, &type, &format, &count, &after, &data) != Success) {
      return names;
    }
    if (data && type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);  // Xlib gives 32-bit items as longs
      for (unsigned long i = 0; i < count; ++i) {
        char* name = x_.get_atom_name(display_, atoms[i]);
        names.emplace_back(name ? name : "?");
        if (name) x_.free(name);
      }
    }
    if (data) x_.free(data);
    return names;
  };
  EXPECT_EQ(atom_names("WM_PROTOCOLS"),
            (std::vector<std::string>{"WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"}));
  EXPECT_EQ(atom_names("_NET_WM_WINDOW_TYPE"), (std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"}));
}

// A window given a minimum size tells the window manager so (the size hints' PMinSize), in the
// window system's pixels; one without gives no minimum.
TEST_F(Typing, TheWindowTellsItsMinimumSize) {
  const auto min_hint = [&](::Window w) -> std::optional<std::pair<long, long>> {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::pair<long, long>> out;
    if (x_.get_window_property(display_, w, XA_WM_NORMAL_HINTS, 0, 18, False, XA_WM_SIZE_HINTS, &type, &format,
                               &count, &after, &data) == Success &&
        data && format == 32 && count >= 7) {
      const auto* hints = reinterpret_cast<const long*>(data);  // flags, x, y, w, h, min w, min h, ...
      constexpr long kMinSizeFlag = 1L << 4;  // Xutil.h's PMinSize
      if (hints[0] & kMinSizeFlag) out = std::pair{hints[5], hints[6]};
    }
    if (data) x_.free(data);
    return out;
  };
  for (const auto& [min_width, min_height] : {std::pair{0u, 0u}, std::pair{420u, 360u}}) {
    SCOPED_TRACE(min_width);
    WindowOptions options;
    options.title = kTitle;
    options.width = 640;
    options.height = 480;
    options.min_width = min_width;
    options.min_height = min_height;
    auto opened = open_window(options);
    ASSERT_TRUE(opened) << opened.error();
    std::vector<Event> events;
    WindowSignals signals;
    ::Window xwindow = 0;
    for (int i = 0; i < 200 && !xwindow; ++i) {
      (*opened)->wait(std::chrono::milliseconds(20), events, signals);
      xwindow = x_.shown_window(display_, kTitle);
    }
    ASSERT_NE(xwindow, 0u) << "the window never showed";
    const auto hint = min_hint(xwindow);
    if (min_width == 0) {
      EXPECT_FALSE(hint) << hint->first << "x" << hint->second;
    } else {
      EXPECT_EQ(hint, (std::pair<long, long>{min_width, min_height}));
    }
  }
}

}  // namespace
}  // namespace vesk_ui
